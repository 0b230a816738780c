// Where decoded pixels go: the decoders hand a picture over a band of rows
// at a time, so that whoever takes them keeps only what it needs of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "common/memory.h"
#include "common/types.h"

namespace quorvel {

class PixelSink {
 public:
  virtual ~PixelSink() = default;
  // The picture's size, once, before any pixel buffer exists: a sink that
  // refuses the size (by throwing) ends the decoding there.
  virtual void begin(uint32_t width, uint32_t height) = 0;
  // How many times smaller on each side the sink may take the picture than
  // it is stored, from a decoder that can scale while it decodes (which then
  // scales by at most that, and calls begin with the size it hands over).
  // Asked once, before begin, with the stored size; 1 takes it as stored.
  virtual uint32_t reduction(uint32_t /*width*/, uint32_t /*height*/) { return 1; }
  // Rows firstRow to firstRow + count - 1, straight RGBA8, width * 4 bytes
  // each at `stride`. Every row comes exactly once, top to bottom; the bytes
  // are the decoder's and only valid during the call.
  virtual void rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) = 0;
};

// The largest band of rows a decoder hands over at once (at least one row).
inline constexpr size_t kPixelBandBytes = size_t{4} << 20;

inline uint32_t rowsPerBand(uint32_t width, uint32_t height) {
  const uint64_t rowBytes = uint64_t{width} * 4;
  const uint64_t rows = rowBytes == 0 ? height : kPixelBandBytes / rowBytes;
  return static_cast<uint32_t>(rows < 1 ? 1 : (rows < height ? rows : height));
}

// A picture handed to `sink` band after band from the top: begin, then for
// each band `fill(pixels, firstRow, rows)` writes those rows at `stride` and
// the sink takes them. One band's buffer is all that is held; it comes from
// the kernel's pages, zeroed lazily, so rows a reader never writes (its data
// ended first) cost nothing.
template <typename Fill>
void streamBands(PixelSink& sink, uint32_t width, uint32_t height, size_t stride, Fill&& fill) {
  sink.begin(width, height);
  const uint32_t band = rowsPerBand(width, height);
  const PageArray<uint8_t> pixels = allocatePages<uint8_t>(stride * band);
  if (pixels == nullptr) throw std::bad_alloc();
  for (uint32_t y = 0; y < height; y += band) {
    const uint32_t rows = band < height - y ? band : height - y;
    fill(pixels.get(), y, rows);
    sink.rows(y, rows, pixels.get(), stride);
  }
}

}  // namespace quorvel
