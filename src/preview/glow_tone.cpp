// The glow's tone table: e^-x per channel of the bulb, looked up by the light
// relative to the thinnest wall's.
#include "preview/glow_tone.h"

#include <algorithm>
#include <cmath>

#include "geometry/picture_sampling.h"

namespace quorvel {
namespace {

constexpr Colour kBulb{kBulbRed, kBulbGreen, kBulbBlue};
// Light up to four times the reference still has its own colour (only where
// the wall is thinner than thicknessMin, with odd parameters).
constexpr double kMaxRatio = 4.0;
constexpr size_t kToneSteps = 4096;
// The colour shoulder 1 - e^-x in steps of 1 / 1024 up to x = 16, where it
// is within 1e-7 of 1: a saturated filament's strongest channel lies far
// past the one filament's table.
constexpr double kShoulderStepsPerUnit = 1024.0;
constexpr size_t kShoulderSteps = 16 * 1024 + 1;

double thinnestWall(const GlobeParams& params) {
  return std::max(0.0, std::min(params.thicknessMin, params.thicknessMax));
}

}  // namespace

// A black filament has no chromaticity; it is taken as grey, its darkness
// being its transmission's.
FilamentGlow filamentGlow(const Filament& filament) {
  const double r = srgbToLinear(filament.red);
  const double g = srgbToLinear(filament.green);
  const double b = srgbToLinear(filament.blue);
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  FilamentGlow glow;
  glow.k = -std::log(filament.transmission);
  glow.chroma = y > 1e-6 ? Colour{static_cast<float>(r / y), static_cast<float>(g / y), static_cast<float>(b / y)}
                         : Colour{1.0f, 1.0f, 1.0f};
  return glow;
}

GlowTone::GlowTone(const GlobeParams& params, double transmission)
    : k_(-std::log(transmission)) {
  const double thinnest = thinnestWall(params);
  referenceLight_ = transmitted(thinnest);
  stepsPerRatio_ = static_cast<double>(kToneSteps - 1) / kMaxRatio;
  table_.resize(kToneSteps);
  for (size_t i = 0; i < kToneSteps; ++i) {
    const double x = kWhiteExposure * (static_cast<double>(i) / stepsPerRatio_);
    table_[i] = {static_cast<float>(1.0 - std::exp(-x * kBulb.r)),
                 static_cast<float>(1.0 - std::exp(-x * kBulb.g)),
                 static_cast<float>(1.0 - std::exp(-x * kBulb.b))};
  }
}

// No wall lets everything through; k is infinite for a transmission of 0,
// and 0 * infinity must not happen.
double GlowTone::transmitted(double path) const {
  return path > 0.0 ? std::exp(-k_ * path) : 1.0;
}

Colour GlowTone::colourOf(double light) const {
  if (!(referenceLight_ > 0.0)) return table_[0];
  const double step = light / referenceLight_ * stepsPerRatio_ + 0.5;
  if (!(step > 0.0)) return table_[0];
  return table_[step < static_cast<double>(kToneSteps - 1) ? static_cast<size_t>(step)
                                                           : kToneSteps - 1];
}

GlowTone::GlowTone(const GlobeParams& params, const std::vector<Filament>& filaments)
    : GlowTone(params, filaments.empty() ? 0.5 : filaments[0].transmission) {
  const double thinnest = thinnestWall(params);
  double reference = 0.0;
  for (const Filament& filament : filaments) {
    glows_.push_back(filamentGlow(filament));
    reference = std::max(reference, std::exp(-glows_.back().k * thinnest));
  }
  const double scale = reference > 0.0 ? kWhiteExposure / reference : 0.0;
  for (const FilamentGlow& glow : glows_) {
    exposure_.push_back({static_cast<float>(scale * kBulb.r * glow.chroma.r),
                         static_cast<float>(scale * kBulb.g * glow.chroma.g),
                         static_cast<float>(scale * kBulb.b * glow.chroma.b)});
  }
  shoulder_.resize(kShoulderSteps);
  for (size_t i = 0; i < kShoulderSteps; ++i) {
    shoulder_[i] = static_cast<float>(1.0 - std::exp(-static_cast<double>(i) / kShoulderStepsPerUnit));
  }
}

float GlowTone::shoulder(double x) const {
  const double step = x * kShoulderStepsPerUnit + 0.5;
  if (!(step > 0.0)) return shoulder_[0];
  return shoulder_[step < static_cast<double>(kShoulderSteps - 1) ? static_cast<size_t>(step) : kShoulderSteps - 1];
}

Colour GlowTone::colourOf(size_t f, double light) const {
  const Colour& e = exposure_[f];
  return {shoulder(e.r * light), shoulder(e.g * light), shoulder(e.b * light)};
}

}  // namespace quorvel
