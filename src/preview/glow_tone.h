// Light through the wall to display colour, shared by both views; the web
// page's shader takes the same constants from the module.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "common/types.h"

namespace quorvel {

// A warm bulb of about 2700 K; the exposure puts the thinnest wall at
// kWhiteExposure on the red channel, where 1 - e^-x is near its shoulder.
inline constexpr float kBulbRed = 1.0f;
inline constexpr float kBulbGreen = 0.62f;
inline constexpr float kBulbBlue = 0.30f;
inline constexpr double kWhiteExposure = 3.0;

struct Colour {
  float r, g, b;
};

// A colour lamp's filament as the light leaves it: its attenuation per unit
// of length and its chromaticity, the linear colour divided by its
// luminance, so that the luminance of what it lets through is the share of
// light alone (white is 1, 1, 1).
struct FilamentGlow {
  double k;
  Colour chroma;
};
FilamentGlow filamentGlow(const Filament& filament);

// Light through the wall to display colour: a warm bulb, exposed so that the
// thinnest wall at normal incidence glows near white, then a soft shoulder
// per channel (1 - e^-x) so that highlights bleach toward white as a lit
// lithophane does.
class GlowTone {
 public:
  GlowTone(const GlobeParams& params, double transmission);
  // A colour lamp's: the thinnest wall of its most transmissive filament
  // glows near white, as the one filament's thinnest wall does, so a lamp
  // of white and colours shows its white as the one-filament preview would.
  GlowTone(const GlobeParams& params, const std::vector<Filament>& filaments);
  double attenuation() const { return k_; }  // k, per unit of length
  double transmitted(double path) const;    // e^(-k path)
  Colour colourOf(double light) const;

  // A colour lamp's (the second constructor's): the light through `path`
  // of filament `f`, then its display colour, each channel of the bulb
  // times the filament's chromaticity taking the shoulder alone.
  double transmitted(size_t f, double path) const {
    return path > 0.0 ? std::exp(-glows_[f].k * path) : 1.0;
  }
  Colour colourOf(size_t f, double light) const;

 private:
  float shoulder(double x) const;

  double k_;
  double referenceLight_;
  double stepsPerRatio_;
  std::vector<Colour> table_;
  // Colour: per filament, kWhiteExposure times the bulb times the
  // chromaticity over the reference light; 1 - e^-x in steps of x.
  std::vector<FilamentGlow> glows_;
  std::vector<Colour> exposure_;
  std::vector<float> shoulder_;
};

}  // namespace quorvel
