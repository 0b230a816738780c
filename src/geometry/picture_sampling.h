// The lithophane rule: from one pixel's brightness to the wall's inset and
// thickness at a point of the shell.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/types.h"

namespace quorvel {

// Checks the channel count and mirrors every row left to right.
RgbaImage preparePicture(RgbaImage picture);

struct WallSample {
  double inset;      // how far the outer surface lies inside the sphere
  double thickness;  // radial distance from outer to inner surface
};

// The linear rule from a brightness b (0 dark, 1 bright): with d =
// thicknessMax - thicknessMin the wall thins by d b, half of it off each
// surface. Every tone ends here, so all keep that split.
inline WallSample wallOfBrightness(double b, double thicknessMin, double thicknessMax) {
  const double d = thicknessMax - thicknessMin;
  return {d * b * 0.5, (1.0 - b) * d + thicknessMin};
}

// generateSTL's brightness of a pixel: the mean of its three code values,
// alpha unread.
inline double codeBrightness(const uint8_t* rgba) {
  return static_cast<double>(rgba[0] + rgba[1] + rgba[2]) / 765.0;
}

// Linear light of an 8-bit sRGB code value by the exact sRGB curve
// (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055)^2.4), from a table.
double srgbToLinear(uint8_t code);

// Relative luminance Y = 0.2126 R + 0.7152 G + 0.0722 B of the linear
// channels, composited over white: Y a + (1 - a) for alpha a. A transparent
// area of a picture is nearly always background (the surround of a logo or
// of a cut-out figure), and over white it prints as the thinnest wall, so
// the globe glows there rather than showing whatever colour the invisible
// pixels happen to hold. The light is composited, not the code values, so
// that a half-covered pixel passes half its light, as the lamp will show.
double luminanceOverWhite(const uint8_t* rgba);

// A pixel's value under the chosen tone and the wall for a value: the
// brightness for the linear tone, the luminance for the photometric one.
// Values average as they are (light averages; so do code values in
// generateSTL's rule), so area sampling takes the mean of values.
class ToneRule {
 public:
  ToneRule(const GlobeParams& params, const GlobeOptions& options);

  double valueOf(const uint8_t* rgba) const {
    return photometric_ ? luminanceOverWhite(rgba) : codeBrightness(rgba);
  }
  WallSample wallOf(double value) const {
    return wallOfBrightness(photometric_ ? brightnessFor(value) : value, thicknessMin_, thicknessMax_);
  }

  // The photometric tone: the thickness t whose light e^(-k t) is linear in
  // Y, from e^(-k tMin) at Y = 1 down to e^(-k tMax) at Y = 0, as the
  // brightness b' = (tMax - t) / d that the linear rule turns into that t.
  double brightnessFor(double luminance) const;

 private:
  bool photometric_;
  double thicknessMin_;
  double thicknessMax_;
  double k_;       // attenuation per millimetre
  double floor_;   // T_floor = e^(-k (tMax - tMin)): the darkest wall's light share
  bool linearInY_; // no attenuation or no range: b' = Y
};

// The part of x past its floor, in [0, 1); 0 for a value that is not finite.
inline double fraction(double x) {
  if (!std::isfinite(x)) return 0.0;
  return x - std::floor(x);
}

// floor(clamp(x, 0, size - 1)): the pixel a picture coordinate falls in, for
// every sampler. Written so that NaN takes the upper clamp: a NaN must never
// reach the integer conversion.
inline int32_t clampedCell(double x, int32_t size) {
  const double upper = static_cast<double>(size - 1);
  const double clamped = x < 0.0 ? 0.0 : (x < upper ? x : upper);
  return static_cast<int32_t>(std::floor(clamped));
}

// Reads a prepared picture. sampleWall is the whole rule; the pieces it is
// made of are public so the generator can hoist the per-ring and per-segment
// parts out of its grid loop without changing a single value.
class WallSampler {
 public:
  WallSampler(const RgbaImage& prepared, const GlobeParams& params);
  // The pieces that place pixels only, for a picture of this size that is
  // not at hand (atPixel and sampleWall must not be called).
  WallSampler(int32_t width, int32_t height, const GlobeParams& params);

  WallSample sampleWall(double theta, double phi) const;

  static bool inBand(double theta);
  // The longitude's place around the picture, 0 to 1 from its left edge.
  double turnOf(double phi) const;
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
