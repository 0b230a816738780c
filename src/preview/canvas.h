// Pixels of the preview's pictures: opaque RGBA8 from float colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "preview/glow_tone.h"

namespace quorvel {

inline uint8_t toByte(float value) {
  const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;  // NaN gives 0
  return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

inline RgbaImage blankImage(int32_t width, int32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.channels = 4;
  image.pixels = ByteBuffer::zeroed(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  return image;
}

inline void putPixel(uint8_t* at, const Colour& c) {
  at[0] = toByte(c.r);
  at[1] = toByte(c.g);
  at[2] = toByte(c.b);
  at[3] = 255;
}

}  // namespace quorvel
