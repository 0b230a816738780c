// libFuzzer target: a font from any bytes, and a short text shaped and
// drawn with it. A file that is no font is refused with a message; a font
// that reads draws each text into a raster that holds what it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "common/types.h"
#include "design/text_raster.h"

namespace {

// Kerning pairs and a ligature, right to left and joined scripts, two lines.
const char* const kTexts[] = {
    "AVATAR Wo fi ffi", "Anna 2027", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",      // shalom
    "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85",                                         // salaam
    "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87",  // namaste
    "top\nbottom line",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The last byte picks the text and its size; the rest is the font.
  const uint8_t pick = data[size - 1];
  const quorvel::ByteView bytes{data, size - 1};
  try {
    const quorvel::FontFace face(bytes, "fuzz.ttf");
    if (!(face.capHeightUnits() > 0) || !(face.unitsPerEm() > 0)) std::abort();
    const std::string text = kTexts[pick % (sizeof kTexts / sizeof *kTexts)];
    const double capHeight = 2.0 + (pick >> 4);
    const quorvel::TextRaster raster = quorvel::rasterizeText(face, text, capHeight, 0.25, 0.5);
    if (raster.width < 0 || raster.height < 0 ||
        raster.coverage.size() != static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height) ||
        static_cast<uint64_t>(raster.coverage.size()) > quorvel::kMaxTextPixels) {
      std::abort();
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()).empty()) std::abort();
  }
  return 0;
}
