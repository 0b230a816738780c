// Apart from the platform decoder, so that the Linux readers' callers need
// nothing of the imaging component.
#include "image/picture_sink.h"

#include <cstring>
#include <utility>

namespace quorvel {

void PictureSink::begin(uint32_t width, uint32_t height) {
  picture_.width = static_cast<int32_t>(width);
  picture_.height = static_cast<int32_t>(height);
  picture_.channels = 4;
  picture_.pixels = ByteBuffer::zeroed(size_t{width} * 4 * height);
}

void PictureSink::rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) {
  const size_t rowBytes = static_cast<size_t>(picture_.width) * 4;
  uint8_t* out = picture_.pixels.data() + firstRow * rowBytes;
  for (uint32_t i = 0; i < count; ++i, out += rowBytes, rgba += stride) std::memcpy(out, rgba, rowBytes);
}

RgbaImage PictureSink::take() { return std::move(picture_); }

}  // namespace quorvel
