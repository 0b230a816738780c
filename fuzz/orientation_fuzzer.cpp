// libFuzzer target: the EXIF orientation mark of any file, found by walking
// its JPEG segments, PNG chunks, RIFF chunks or TIFF directory and read with
// libexif. The answer must be 1 to 8, and the turn it names, undone by its
// inverse, must give a picture back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/picture_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int orientation = quorvel::exifOrientation({data, size});
  if (orientation < 1 || orientation > 8) std::abort();

  // A small picture of the file's first bytes, 1 to 8 pixels a side.
  const int32_t width = size > 0 ? 1 + data[0] % 8 : 3;
  const int32_t height = size > 1 ? 1 + data[1] % 8 : 2;
  quorvel::RgbaImage picture{width, height, 4, quorvel::ByteBuffer::zeroed(size_t(width) * height * 4)};
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = size != 0 ? data[i % size] : uint8_t(i);
  quorvel::ByteBuffer original;
  original.append(picture.pixels.data(), picture.pixels.size());
  static constexpr int kInverse[9] = {1, 1, 2, 3, 4, 5, 8, 7, 6};
  quorvel::RgbaImage turned = quorvel::applyOrientation(std::move(picture), orientation);
  quorvel::RgbaImage back = quorvel::applyOrientation(std::move(turned), kInverse[orientation]);
  if (back.width != width || back.height != height || back.pixels.size() != original.size() ||
      std::memcmp(back.pixels.data(), original.data(), original.size()) != 0) {
    std::abort();
  }
  return 0;
}
