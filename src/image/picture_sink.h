// The sink that keeps the whole picture, for the callers that want it whole
// rather than a band at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "image/pixel_sink.h"

namespace quorvel {

// Keeps every row: the whole picture, for the callers that want it.
class PictureSink final : public PixelSink {
 public:
  void begin(uint32_t width, uint32_t height) override;
  void rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) override;
  RgbaImage take();

 private:
  RgbaImage picture_;
};

}  // namespace quorvel
