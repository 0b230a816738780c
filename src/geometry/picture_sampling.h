// The lithophane rule: from one pixel's brightness to the wall's inset and
// thickness at a point of the shell.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace quorvel {

// Checks the channel count and mirrors every row left to right.
RgbaImage preparePicture(RgbaImage picture);

struct WallSample {
  double inset;      // how far the outer surface lies inside the sphere
  double thickness;  // radial distance from outer to inner surface
};

// Reads a prepared picture. sampleWall is the whole rule; the pieces it is
// made of are public so the generator can hoist the per-ring and per-segment
// parts out of its grid loop without changing a single value.
class WallSampler {
 public:
  WallSampler(const RgbaImage& prepared, const GlobeParams& params);

  WallSample sampleWall(double theta, double phi) const;

  static bool inBand(double theta);
  int32_t columnFor(double phi) const;
  int32_t rowFor(double theta) const;
  WallSample atPixel(int32_t column, int32_t row) const;
  WallSample caps() const { return {0.0, thicknessMax_}; }

 private:
  const uint8_t* pixels_;
  int32_t width_;
  int32_t height_;
  double thicknessMax_;
  double thicknessMin_;
  double xShift_;
};

}  // namespace quorvel
