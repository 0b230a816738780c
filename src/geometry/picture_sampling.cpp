// Brightness to wall thickness: thin where bright, thick where dark, the
// thinning split evenly between the two surfaces.
#include "geometry/picture_sampling.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/srgb_light.h"
#include "geometry/globe_grid.h"

namespace quorvel {

double srgbToLinear(uint8_t code) { return kSrgbLight[code]; }

double luminanceOverWhite(const uint8_t* rgba) {
  const double y = 0.2126 * srgbToLinear(rgba[0]) + 0.7152 * srgbToLinear(rgba[1]) +
                   0.0722 * srgbToLinear(rgba[2]);
  if (rgba[3] == 255) return y;
  const double a = rgba[3] / 255.0;
  return y * a + (1.0 - a);
}

ToneRule::ToneRule(const GlobeParams& params, const GlobeOptions& options)
    : photometric_(options.tone == Tone::kPhotometric),
      thicknessMin_(params.thicknessMin),
      thicknessMax_(params.thicknessMax),
      k_(-std::log(options.transmission)),
      floor_(std::exp(-k_ * (params.thicknessMax - params.thicknessMin))),
      // With no attenuation every wall passes all the light, and with no
      // range there is one thickness: the light cannot follow Y, so the
      // thickness does.
      linearInY_(!(k_ > 0.0) || params.thicknessMax == params.thicknessMin) {}

double ToneRule::brightnessFor(double luminance) const {
  const double y = luminance < 0.0 ? 0.0 : (luminance > 1.0 ? 1.0 : luminance);
  if (linearInY_) return y;
  const double t = thicknessMin_ - std::log(floor_ + (1.0 - floor_) * y) / k_;
  const double b = (thicknessMax_ - t) / (thicknessMax_ - thicknessMin_);
  // Only rounding can take b past its ends.
  return b < 0.0 ? 0.0 : (b > 1.0 ? 1.0 : b);
}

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

WallSampler::WallSampler(int32_t width, int32_t height, const GlobeParams& params)
    : pixels_(nullptr),
      width_(width),
      height_(height),
      thicknessMax_(params.thicknessMax),
      thicknessMin_(params.thicknessMin),
      xShift_(params.xShift) {}

bool WallSampler::inBand(double theta) { return theta >= kBandTop && theta <= kBandBottom; }

double WallSampler::turnOf(double phi) const {
  double a = std::fmod(phi, kTwoPi);
  if (a < 0) a += kTwoPi;
  double b = std::fmod(a + (xShift_ - 0.5) * kTwoPi, kTwoPi);
  if (b < 0) b += kTwoPi;
  return b / kTwoPi;
}

int32_t WallSampler::columnFor(double phi) const { return clampedCell(turnOf(phi) * width_, width_); }

int32_t WallSampler::rowFor(double theta) const {
  const double v = 1.0 - (theta - kBandTop) / kBandHeight;
  return clampedCell(v * height_, height_);
}

WallSample WallSampler::atPixel(int32_t column, int32_t row) const {
  const uint8_t* p = pixels_ + (static_cast<size_t>(row) * static_cast<size_t>(width_) +
                                static_cast<size_t>(column)) * 4;
  return wallOfBrightness(codeBrightness(p), thicknessMin_, thicknessMax_);
}

WallSample WallSampler::sampleWall(double theta, double phi) const {
  if (!inBand(theta)) return caps();
  return atPixel(columnFor(phi), rowFor(theta));
}

}  // namespace quorvel
