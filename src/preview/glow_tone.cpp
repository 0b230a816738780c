// The glow's tone table: e^-x per channel of the bulb, looked up by the light
// relative to the thinnest wall's.
#include "preview/glow_tone.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

constexpr Colour kBulb{kBulbRed, kBulbGreen, kBulbBlue};
// Light up to four times the reference still has its own colour (only where
// the wall is thinner than thicknessMin, with odd parameters).
constexpr double kMaxRatio = 4.0;
constexpr size_t kToneSteps = 4096;

}  // namespace

GlowTone::GlowTone(const GlobeParams& params, double transmission)
    : k_(-std::log(transmission)) {
  const double thinnest = std::max(0.0, std::min(params.thicknessMin, params.thicknessMax));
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

}  // namespace quorvel
