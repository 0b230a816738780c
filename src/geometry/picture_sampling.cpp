// Brightness to wall thickness: thin where bright, thick where dark, the
// thinning split evenly between the two surfaces.
#include "geometry/picture_sampling.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "geometry/globe_grid.h"

namespace quorvel {
namespace {

// floor(clamp(x, 0, limit)). Written so that NaN takes the upper clamp: a NaN
// must never reach the integer conversion.
int32_t clampedCell(double x, int32_t size) {
  const double upper = static_cast<double>(size - 1);
  const double clamped = x < 0.0 ? 0.0 : (x < upper ? x : upper);
  return static_cast<int32_t>(std::floor(clamped));
}

}  // namespace

RgbaImage preparePicture(RgbaImage picture) {
  if (picture.channels != 4) throw std::runtime_error("Expected RGBA image from decoder");
  const size_t w = picture.width > 0 ? static_cast<size_t>(picture.width) : 0;
  const size_t h = picture.height > 0 ? static_cast<size_t>(picture.height) : 0;
  // Whole pixels move together; the buffer holds exactly w * 4 * h bytes.
  uint8_t* pixels = picture.pixels.data();
  for (size_t row = 0; w > 1 && row < h; ++row) {
    uint8_t* left = pixels + row * w * 4;
    uint8_t* right = left + (w - 1) * 4;
    for (; left < right; left += 4, right -= 4) {
      uint32_t l, r;
      std::memcpy(&l, left, 4);
      std::memcpy(&r, right, 4);
      std::memcpy(left, &r, 4);
      std::memcpy(right, &l, 4);
    }
  }
  return picture;
}

WallSampler::WallSampler(const RgbaImage& prepared, const GlobeParams& params)
    : pixels_(prepared.pixels.data()),
      width_(prepared.width),
      height_(prepared.height),
      thicknessMax_(params.thicknessMax),
      thicknessMin_(params.thicknessMin),
      xShift_(params.xShift) {}

bool WallSampler::inBand(double theta) { return theta >= kBandTop && theta <= kBandBottom; }

int32_t WallSampler::columnFor(double phi) const {
  double a = std::fmod(phi, kTwoPi);
  if (a < 0) a += kTwoPi;
  double b = std::fmod(a + (xShift_ - 0.5) * kTwoPi, kTwoPi);
  if (b < 0) b += kTwoPi;
  const double u = b / kTwoPi;
  return clampedCell(u * width_, width_);
}

int32_t WallSampler::rowFor(double theta) const {
  const double v = 1.0 - (theta - kBandTop) / kBandHeight;
  return clampedCell(v * height_, height_);
}

WallSample WallSampler::atPixel(int32_t column, int32_t row) const {
  const uint8_t* p = pixels_ + (static_cast<size_t>(row) * static_cast<size_t>(width_) +
                                static_cast<size_t>(column)) * 4;
  const double b = static_cast<double>(p[0] + p[1] + p[2]) / 765.0;
  const double d = thicknessMax_ - thicknessMin_;
  return {d * b * 0.5, (1.0 - b) * d + thicknessMin_};
}

WallSample WallSampler::sampleWall(double theta, double phi) const {
  if (!inBand(theta)) return caps();
  return atPixel(columnFor(phi), rowFor(theta));
}

}  // namespace quorvel
