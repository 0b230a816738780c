// Shaping in font units by HarfBuzz's own OpenType functions and the
// unscaled outlines of FreeType, scaled here by one factor: no hinting and
// no rounding to the pixel grid, so the letters are exactly as tall as asked
// and the same font and text give the same coverage everywhere.
#include "design/text_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>
#if QUORVEL_FRIBIDI
#include <fribidi.h>
#endif

namespace quorvel {

struct FontFace::Impl {
  std::string name;
  std::vector<uint8_t> bytes;  // FreeType and HarfBuzz both read these, not a copy
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;
  double capHeight = 0.0;
  double unitsPerEm = 0.0;

  ~Impl() {
    // In the reverse of their making.
    if (hbFont) hb_font_destroy(hbFont);
    if (hbFace) hb_face_destroy(hbFace);
    if (blob) hb_blob_destroy(blob);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

[[noreturn]] void notAFont(const std::string& name) {
  throw std::runtime_error("The font '" + name + "' is not a font file that can be read (TrueType or OpenType)");
}

// The line's glyphs in font units, pen positions from the line's start.
struct PlacedGlyph {
  uint32_t glyph;
  double x;
  double y;
};
struct ShapedLine {
  std::vector<PlacedGlyph> glyphs;
  double advance = 0.0;
};

// Appends a shaped buffer's glyphs to the line, after those already laid.
void layGlyphs(hb_buffer_t* buffer, ShapedLine& shaped, uint32_t* missing) {
  unsigned int count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
  double pen = shaped.advance;
  shaped.glyphs.reserve(shaped.glyphs.size() + count);
  for (unsigned int i = 0; i < count; ++i) {
    if (info[i].codepoint == 0) ++*missing;
    shaped.glyphs.push_back({info[i].codepoint, pen + position[i].x_offset, static_cast<double>(position[i].y_offset)});
    pen += position[i].x_advance;
  }
  shaped.advance = pen;
}

#if QUORVEL_FRIBIDI
// A stretch of a line at one embedding level, in characters.
struct BidiRun {
  FriBidiStrIndex start;
  FriBidiStrIndex length;
  FriBidiLevel level;
};

// The line's runs in the order they are seen left to right, by the Unicode
// bidirectional algorithm (the line a paragraph, its direction that of its
// first strong letter): "שלום 2027" is the digits, then the Hebrew. Empty
// when the whole line runs left to right, which is then shaped as before.
std::vector<BidiRun> visualRuns(const std::vector<FriBidiChar>& text) {
  const FriBidiStrIndex n = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  fribidi_get_bidi_types(text.data(), n, types.data());
  fribidi_get_bracket_types(text.data(), n, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0) return {};
  std::vector<BidiRun> runs;
  FriBidiLevel highest = 0;
  for (FriBidiStrIndex i = 0; i < n; ++i) {
    if (runs.empty() || runs.back().level != levels[i]) runs.push_back({i, 0, levels[i]});
    ++runs.back().length;
    highest = std::max(highest, levels[i]);
  }
  if (highest == 0) return {};
  // L2: from the highest level down to the lowest odd one, each stretch of
  // runs at that level or above is reversed.
  FriBidiLevel lowestOdd = highest;
  for (const BidiRun& run : runs) {
    if (run.level % 2 == 1) lowestOdd = std::min(lowestOdd, run.level);
  }
  for (FriBidiLevel level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < runs.size() && runs[end].level >= level) ++end;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
  return runs;
}
#endif

ShapedLine shapeLine(const FontFace::Impl& font, const std::string& line, uint32_t* missing) {
  ShapedLine shaped;
  hb_buffer_t* buffer = hb_buffer_create();
#if QUORVEL_FRIBIDI
  // The line's characters (the design reader has checked its UTF-8), each
  // run shaped in its direction with the rest of the line as its context.
  std::vector<FriBidiChar> text(line.size() + 1);
  text.resize(static_cast<size_t>(
      fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, line.data(), static_cast<FriBidiStrIndex>(line.size()), text.data())));
  const std::vector<BidiRun> runs = visualRuns(text);
  for (const BidiRun& run : runs) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned int>(run.start), run.length);
    hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font.hbFont, buffer, nullptr, 0);
    layGlyphs(buffer, shaped, missing);
  }
  if (!runs.empty()) {
    hb_buffer_destroy(buffer);
    return shaped;
  }
#endif
  hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), 0, static_cast<int>(line.size()));
  // Direction, script and language from the text itself: Hebrew and Arabic
  // run right to left, and HarfBuzz hands their glyphs back left to right.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font.hbFont, buffer, nullptr, 0);
  layGlyphs(buffer, shaped, missing);
  hb_buffer_destroy(buffer);
  return shaped;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back() += c;
    }
  }
  return lines;
}

struct SpanTarget {
  uint8_t* coverage;
  int32_t width;
  int32_t height;
};

// FreeType's rows count up from the bottom; overlapping glyphs (joined
// scripts, tight kerning) keep the larger coverage.
void addSpans(int y, int count, const FT_Span* spans, void* user) {
  const SpanTarget& target = *static_cast<const SpanTarget*>(user);
  if (y < 0 || y >= target.height) return;
  uint8_t* row = target.coverage + static_cast<size_t>(target.height - 1 - y) * static_cast<size_t>(target.width);
  for (int i = 0; i < count; ++i) {
    const int from = std::max(0, static_cast<int>(spans[i].x));
    const int to = std::min(target.width, static_cast<int>(spans[i].x) + static_cast<int>(spans[i].len));
    for (int x = from; x < to; ++x) row[x] = std::max(row[x], spans[i].coverage);
  }
}

}  // namespace

FontFace::FontFace(ByteView bytes, const std::string& name) : impl_(std::make_unique<Impl>()) {
  Impl& f = *impl_;
  f.name = name;
  f.bytes.assign(bytes.data, bytes.data + bytes.size);
  if (f.bytes.empty()) notAFont(name);
  if (FT_Init_FreeType(&f.library) != 0) throw std::runtime_error("The text engine could not start");
  if (FT_New_Memory_Face(f.library, f.bytes.data(), static_cast<FT_Long>(f.bytes.size()), 0, &f.face) != 0) {
    notAFont(name);
  }
  // Bitmap-only fonts have no outlines to scale.
  if (!FT_IS_SCALABLE(f.face) || f.face->units_per_EM == 0 || f.face->num_glyphs <= 0) notAFont(name);
  f.unitsPerEm = f.face->units_per_EM;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->version >= 2 && os2->sCapHeight > 0) f.capHeight = os2->sCapHeight;
  if (!(f.capHeight > 0.0)) {
    const FT_UInt h = FT_Get_Char_Index(f.face, 'H');
    if (h != 0 && FT_Load_Glyph(f.face, h, FT_LOAD_NO_SCALE) == 0 && f.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_BBox box;
      FT_Outline_Get_CBox(&f.face->glyph->outline, &box);
      if (box.yMax > 0) f.capHeight = static_cast<double>(box.yMax);
    }
  }
  // A font with no capital H (a script of its own): seven tenths of its em,
  // about where Latin capitals stand.
  if (!(f.capHeight > 0.0)) f.capHeight = 0.7 * f.unitsPerEm;
  f.blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes.data()), static_cast<unsigned int>(f.bytes.size()),
                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  f.hbFace = hb_face_create(f.blob, 0);
  f.hbFont = hb_font_create(f.hbFace);
  // Positions in font units, as the outlines are.
  hb_font_set_scale(f.hbFont, static_cast<int>(f.unitsPerEm), static_cast<int>(f.unitsPerEm));
}

FontFace::~FontFace() = default;
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;

const std::string& FontFace::name() const { return impl_->name; }
double FontFace::capHeightUnits() const { return impl_->capHeight; }
double FontFace::unitsPerEm() const { return impl_->unitsPerEm; }

TextRaster rasterizeText(const FontFace& font, const std::string& text, double capHeight, double pixel,
                         double margin) {
  const FontFace::Impl& f = font.impl();
  if (!(capHeight > 0.0) || !(pixel > 0.0) || !(margin >= 0.0)) {
    throw std::runtime_error("Text needs a size and a pixel above 0");
  }
  TextRaster raster;
  raster.pixel = pixel;
  const double scale = capHeight / f.capHeight / pixel;  // pixels per font unit
  const double lineHeight = f.face->height > 0 ? f.face->height : 1.2 * f.unitsPerEm;

  // The glyphs in font units about the anchor, y up.
  const std::vector<std::string> lines = linesOf(text);
  const double anchorUp = (f.capHeight - static_cast<double>(lines.size() - 1) * lineHeight) * 0.5;
  std::vector<PlacedGlyph> glyphs;
  for (size_t i = 0; i < lines.size(); ++i) {
    ShapedLine line = shapeLine(f, lines[i], &raster.missingGlyphs);
    raster.advance = std::max(raster.advance, line.advance * capHeight / f.capHeight);
    const double baseline = -static_cast<double>(i) * lineHeight - anchorUp;
    for (const PlacedGlyph& g : line.glyphs) glyphs.push_back({g.glyph, g.x - line.advance * 0.5, g.y + baseline});
  }

  // Each glyph's outline in pixels about the anchor, through `visit`.
  auto eachOutline = [&](auto&& visit) {
    for (const PlacedGlyph& g : glyphs) {
      if (FT_Load_Glyph(f.face, g.glyph, FT_LOAD_NO_SCALE) != 0) continue;
      if (f.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
      visit(f.face->glyph->outline, g);
    }
  };
  double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
  bool any = false;
  eachOutline([&](const FT_Outline& outline, const PlacedGlyph& g) {
    for (short p = 0; p < outline.n_points; ++p) {
      const double x = (outline.points[p].x + g.x) * scale;
      const double y = (outline.points[p].y + g.y) * scale;
      if (!any) {
        left = right = x;
        bottom = top = y;
        any = true;
      }
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
  });
  const double m = margin / pixel + 1.0;
  const double originX = std::floor(left - m);
  const double originY = std::floor(bottom - m);
  const double w = std::ceil(right + m) - originX;
  const double h = std::ceil(top + m) - originY;
  if (!(w * h <= static_cast<double>(kMaxTextPixels))) {
    throw std::runtime_error("The text is too large to draw: " + std::to_string(static_cast<long long>(w * pixel)) +
                             " mm by " + std::to_string(static_cast<long long>(h * pixel)) + " mm");
  }
  raster.width = static_cast<int32_t>(w);
  raster.height = static_cast<int32_t>(h);
  raster.anchorX = -originX;
  raster.anchorY = originY + h;
  raster.coverage.assign(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height), 0);

  SpanTarget target{raster.coverage.data(), raster.width, raster.height};
  eachOutline([&](FT_Outline& outline, const PlacedGlyph& g) {
    // To 26.6 pixels from the raster's bottom-left corner, in place: the
    // glyph slot is loaded afresh for every glyph.
    for (short p = 0; p < outline.n_points; ++p) {
      outline.points[p].x = std::lround(((outline.points[p].x + g.x) * scale - originX) * 64.0);
      outline.points[p].y = std::lround(((outline.points[p].y + g.y) * scale - originY) * 64.0);
    }
    FT_Raster_Params params;
    std::memset(&params, 0, sizeof params);
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = addSpans;
    params.user = &target;
    params.clip_box = {0, 0, raster.width, raster.height};
    FT_Outline_Render(f.library, &outline, &params);
  });
  return raster;
}

std::vector<uint32_t> lineGlyphs(const FontFace& font, const std::string& line) {
  uint32_t missing = 0;
  std::vector<uint32_t> glyphs;
  for (const PlacedGlyph& g : shapeLine(font.impl(), line, &missing).glyphs) glyphs.push_back(g.glyph);
  return glyphs;
}

bool reordersBidi() {
#if QUORVEL_FRIBIDI
  return true;
#else
  return false;
#endif
}

}  // namespace quorvel
