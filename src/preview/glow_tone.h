// Light through the wall to display colour, shared by both views; the web
// page's shader takes the same constants from the module.
#pragma once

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

// Light through the wall to display colour: a warm bulb, exposed so that the
// thinnest wall at normal incidence glows near white, then a soft shoulder
// per channel (1 - e^-x) so that highlights bleach toward white as a lit
// lithophane does.
class GlowTone {
 public:
  GlowTone(const GlobeParams& params, double transmission);
  double attenuation() const { return k_; }  // k, per unit of length
  double transmitted(double path) const;    // e^(-k path)
  Colour colourOf(double light) const;

 private:
  double k_;
  double referenceLight_;
  double stepsPerRatio_;
  std::vector<Colour> table_;
};

}  // namespace quorvel
