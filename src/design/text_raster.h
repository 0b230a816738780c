// Text to a coverage raster in millimetres: HarfBuzz shapes each line
// (kerning, ligatures, right to left and joined scripts), FreeType draws the
// outlines, both from the font file's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/types.h"

namespace quorvel {

// A font read from its file's bytes, which it copies. Throws
// std::runtime_error "The font <name> is not a font file that can be read
// (TrueType or OpenType)" for anything else.
class FontFace {
 public:
  FontFace(ByteView bytes, const std::string& name);
  ~FontFace();
  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;

  const std::string& name() const;
  // The height of a capital letter in font units: the font's own figure
  // (OS/2 sCapHeight) when it gives one, else the top of its 'H'.
  double capHeightUnits() const;
  double unitsPerEm() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Coverage of the drawn text, 0 to 255, rows top first. The anchor is the
// point a layer's placement puts on the globe: the middle of the block
// across, and halfway between the first line's capital tops and the last
// line's baseline down.
struct TextRaster {
  int32_t width = 0;
  int32_t height = 0;
  double pixel = 0.0;    // mm per pixel, both ways
  double anchorX = 0.0;  // in pixels from the raster's top-left corner, x right
  double anchorY = 0.0;  // and y down
  double advance = 0.0;  // mm: the longest line's advance
  uint32_t missingGlyphs = 0;  // characters the font has no glyph for
  std::vector<uint8_t> coverage;

  uint8_t at(int32_t column, int32_t row) const {
    return coverage[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
  }
};

// The text drawn with capital letters `capHeight` mm tall, at `pixel` mm
// per pixel, with `margin` mm of empty raster around the ink (room for an
// outline). Lines ('\n') are each centred and stand the font's line
// spacing apart. Throws std::runtime_error when the raster would pass
// kMaxTextPixels.
TextRaster rasterizeText(const FontFace& font, const std::string& text, double capHeight, double pixel,
                         double margin);

inline constexpr uint64_t kMaxTextPixels = uint64_t{1} << 26;

// The glyphs of one line as they are laid, left to right: a line that
// mixes directions ("שלום 2027") in the visual order of the Unicode
// bidirectional algorithm (GNU FriBidi) where the build has it
// (reordersBidi), each run of one direction shaped by HarfBuzz.
std::vector<uint32_t> lineGlyphs(const FontFace& font, const std::string& line);
bool reordersBidi();

}  // namespace quorvel
