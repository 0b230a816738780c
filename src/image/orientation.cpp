// The eight turns and mirrors of a picture, pixel by pixel.
#include <cstring>
#include <stdexcept>
#include <utility>

#include "image/picture_orientation.h"

namespace quorvel {

RgbaImage applyOrientation(RgbaImage picture, int orientation) {
  if (orientation < 2 || orientation > 8) return picture;
  if (picture.channels != 4) throw std::runtime_error("Expected RGBA image from decoder");
  const size_t w = picture.width > 0 ? static_cast<size_t>(picture.width) : 0;
  const size_t h = picture.height > 0 ? static_cast<size_t>(picture.height) : 0;
  const bool swap = orientation >= 5;
  const size_t outW = swap ? h : w;
  const size_t outH = swap ? w : h;
  ByteBuffer out = ByteBuffer::zeroed(w * h * 4);
  const uint8_t* src = picture.pixels.data();
  uint8_t* dst = out.data();
  // Where the picture's pixel of output (x, y) is stored.
  auto sourceOf = [&](size_t x, size_t y, size_t* sx, size_t* sy) {
    switch (orientation) {
      case 2: *sx = w - 1 - x; *sy = y; break;
      case 3: *sx = w - 1 - x; *sy = h - 1 - y; break;
      case 4: *sx = x; *sy = h - 1 - y; break;
      case 5: *sx = y; *sy = x; break;
      case 6: *sx = y; *sy = h - 1 - x; break;
      case 7: *sx = w - 1 - y; *sy = h - 1 - x; break;
      default: *sx = w - 1 - y; *sy = x; break;  // 8
    }
  };
  // In blocks, so that a turn reads and writes nearby rows together.
  constexpr size_t kBlock = 64;
  for (size_t by = 0; by < outH; by += kBlock) {
    for (size_t bx = 0; bx < outW; bx += kBlock) {
      const size_t endY = by + kBlock < outH ? by + kBlock : outH;
      const size_t endX = bx + kBlock < outW ? bx + kBlock : outW;
      for (size_t y = by; y < endY; ++y) {
        for (size_t x = bx; x < endX; ++x) {
          size_t sx = 0, sy = 0;
          sourceOf(x, y, &sx, &sy);
          std::memcpy(dst + (y * outW + x) * 4, src + (sy * w + sx) * 4, 4);
        }
      }
    }
  }
  picture.width = static_cast<int32_t>(outW);
  picture.height = static_cast<int32_t>(outH);
  picture.pixels = std::move(out);
  return picture;
}

}  // namespace quorvel
