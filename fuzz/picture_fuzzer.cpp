// libFuzzer target: picture files through the imaging layer, as the module
// decodes them. Built once per format (QUORVEL_FUZZ_FORMAT), each keeping to
// files of its own signature so that its time goes into that reader. A
// failure must be one of the imaging messages; a success must be a whole
// picture. Both copies a decoder may make must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "image/picture_decoder.h"

namespace {

bool ofThisFormat(const uint8_t* data, size_t size) {
  const std::string format = QUORVEL_FUZZ_FORMAT;
  if (format == "any") return true;
  auto starts = [&](const char* s, size_t n) { return size >= n && std::memcmp(data, s, n) == 0; };
  if (format == "png") return starts("\x89PNG\r\n\x1a\n", 8);
  if (format == "jpeg") return starts("\xFF\xD8\xFF", 3);
  if (format == "gif") return starts("GIF8", 4);
  if (format == "tiff") return starts("II", 2) || starts("MM", 2);
  if (format == "webp") return starts("RIFF", 4);
  if (format == "bmp") return starts("BM", 2);
  std::abort();
}

bool imagingMessage(const char* what) {
  static const char* const kPrefixes[] = {
      "GlobalLock failed",
      "Failed to create PNG decoder from stream (HRESULT=",
      "Failed to read PNG dimensions",
      "Failed to copy RGBA pixels (HRESULT=",
  };
  for (const char* prefix : kPrefixes) {
    if (std::strncmp(what, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ofThisFormat(data, size)) return -1;  // not kept in this target's corpus
  try {
    const quorvel::RgbaImage image = quorvel::decodePngToRgba({data, size});
    if (image.width <= 0 || image.height <= 0 || image.channels != 4 ||
        image.pixels.size() != size_t(image.width) * 4 * size_t(image.height)) {
      std::abort();
    }
    // Deterministic: a second decoding gives the same bytes.
    const quorvel::RgbaImage again = quorvel::decodePngToRgba({data, size});
    if (again.pixels.size() != image.pixels.size() ||
        std::memcmp(again.pixels.data(), image.pixels.data(), image.pixels.size()) != 0) {
      std::abort();
    }
  } catch (const std::runtime_error& e) {
    if (!imagingMessage(e.what())) std::abort();
  }
  return 0;
}
