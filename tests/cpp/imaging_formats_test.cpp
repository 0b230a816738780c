// GIF, TIFF, WebP and BMP through decodePngToRgba: each kind of file the
// readers take, made here, against the RGBA worked out independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "format_fixtures.h"
#include "image/picture_decoder.h"

namespace quorvel {
namespace {

using fixtures::Bytes;
using fixtures::Colour;

// The entry point has PNG in its name, yet it is given nothing but the bytes, so the reader has to
// be chosen from the file's own content. A decoding failure arrives as an exception, which gtest
// reports as a failure of that one test.
RgbaImage decode(const Bytes& file) { return decodePngToRgba({file.data(), file.size()}); }

// Both the file and the expected pixels are functions, so encoding runs inside the test body and
// an encoder error is charged to that case. Width and height are what the decoder must report,
// which can differ from the canvas: GifFirstFrameOnly expects 3 x 2 from an 8 x 8 screen.
struct FormatCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  std::function<Bytes()> file;
  std::function<Bytes()> rgba;
  // Zero selects the byte-for-byte comparison. Besides lossy WebP, the associated-alpha TIFF sets
  // it, to 2, because dividing alpha back out can round.
  int tolerance = 0;  // largest channel difference allowed (lossy formats)
};
// gtest finds this overload by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct, since std::function has no printable form.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class Formats : public testing::TestWithParam<FormatCase> {};

// The dimension, channel and size checks are ASSERTs because the loop further down indexes
// `expected` by positions in `actual`. With EXPECT a wrong size would go on to read past the end
// of the shorter buffer.
TEST_P(Formats, DecodeToStraightRgba8) {
  const FormatCase& c = GetParam();
  const RgbaImage image = decode(c.file());
  ASSERT_EQ(image.width, int32_t(c.width));
  ASSERT_EQ(image.height, int32_t(c.height));
  ASSERT_EQ(image.channels, 4);
  const Bytes expected = c.rgba();
  ASSERT_EQ(image.pixels.size(), expected.size());
  const Bytes actual(image.pixels.data(), image.pixels.data() + image.pixels.size());
  if (c.tolerance == 0) {
    EXPECT_EQ(actual, expected);
    return;
  }
  int worst = 0;
  // Both bytes are promoted to int before the subtraction, so 3 - 250 is -247 and counts as 247
  // instead of wrapping to 9. Keeping only the largest difference gives one figure per picture,
  // not one failure per channel.
  for (size_t i = 0; i < actual.size(); ++i) worst = std::max(worst, std::abs(actual[i] - expected[i]));
  EXPECT_LE(worst, c.tolerance);
}

// The three pure colours show which index was looked up, and the fourth has three different
// channels, so swapped red and blue would show there too. The TIFF colour map in TiffPalette
// spells out the same four colours and must change with this table.
const std::vector<Colour> kFour = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{9, 99, 199}}};

// RGBA of palette indices, opaque, but alpha 0 for `transparent`.
Bytes throughPalette(const Bytes& indices, const std::vector<Colour>& palette, int transparent = -1) {
  Bytes rgba;
  for (uint8_t i : indices) {
    // A palette index is 0 to 255, so the default of -1 matches none and every pixel is opaque. A
    // transparent pixel keeps its palette colour: index 2 of kFour becomes 0, 0, 255, 0. Indices
    // must lie inside the palette, as nothing checks them here.
    rgba.insert(rgba.end(), {palette[i][0], palette[i][1], palette[i][2], uint8_t(i == transparent ? 0 : 255)});
  }
  return rgba;
}

// Cases call this once for the file and again for the expectation, so it depends on `pattern`
// returning the same bytes for the same count and seed. `modulo` must not be zero; 256 leaves the
// bytes as they are.
Bytes indices(size_t count, unsigned modulo, uint32_t seed = 3) {
  Bytes out = fixtures::pattern(count, seed);
  for (uint8_t& v : out) v = uint8_t(v % modulo);
  return out;
}

// ---- GIF ----

INSTANTIATE_TEST_SUITE_P(
    Gif, Formats,
    testing::Values(
        FormatCase{"GifGlobalPalette", 5, 3,
                   [] { return fixtures::gif(5, 3, kFour, {fixtures::gifFrame(5, 3, indices(15, 4))}); },
                   [] { return throughPalette(indices(15, 4), kFour); }},
        // 5 x 11 puts rows in all four passes.
        FormatCase{"GifInterlaced", 5, 11,
                   [] {
                     // The indices are given in picture order on both sides, so the reader has to
                     // undo the interlacing. With 11 rows the passes carry rows 0 and 8, then 4,
                     // then 2, 6 and 10, then 1, 3, 5, 7 and 9.
                     fixtures::GifFrame frame = fixtures::gifFrame(5, 11, indices(55, 4));
                     frame.interlaced = true;
                     return fixtures::gif(5, 11, kFour, {frame});
                   },
                   [] { return throughPalette(indices(55, 4), kFour); }},
        FormatCase{"GifTransparentIndex", 4, 2,
                   [] {
                     fixtures::GifFrame frame = fixtures::gifFrame(4, 2, {0, 1, 2, 3, 3, 2, 1, 0});
                     // Index 2 sits at positions 2 and 5, and those two pixels must come back as
                     // blue with alpha 0. A reader that clears transparent pixels to black would
                     // fail here, because the comparison is exact.
                     frame.transparent = 2;
                     return fixtures::gif(4, 2, kFour, {frame});
                   },
                   [] { return throughPalette({0, 1, 2, 3, 3, 2, 1, 0}, kFour, 2); }},
        FormatCase{"GifLocalPaletteWins", 2, 2,
                   [] {
                     fixtures::GifFrame frame = fixtures::gifFrame(2, 2, {0, 1, 1, 0});
                     // Indices 0 and 1 exist in both palettes but mean red and green in the global
                     // one, so the expected 1, 2, 3 and 4, 5, 6 can only come from the local
                     // table.
                     frame.localPalette = {{{1, 2, 3}}, {{4, 5, 6}}};
                     return fixtures::gif(2, 2, kFour, {frame});
                   },
                   [] { return throughPalette({0, 1, 1, 0}, {{{1, 2, 3}}, {{4, 5, 6}}}); }},
        // The first frame alone, at its own size and not the screen's.
        FormatCase{"GifFirstFrameOnly", 3, 2,
                   [] {
                     fixtures::GifFrame first = fixtures::gifFrame(3, 2, {1, 2, 3, 3, 2, 1});
                     first.left = 4;
                     first.top = 1;
                     // The second frame covers the whole screen with index 0, which the first
                     // frame does not use. Any red in the result, or a size of 8 x 8, would mean
                     // that the reader went on to this frame or composed the screen.
                     fixtures::GifFrame second = fixtures::gifFrame(8, 8, Bytes(64, 0));
                     return fixtures::gif(8, 8, kFour, {first, second});
                   },
                   [] { return throughPalette({1, 2, 3, 3, 2, 1}, kFour); }},
        FormatCase{"GifWide256Colours", 300, 2,
                   [] {
                     // Red equals the index, so no two entries are alike, while `i * 7` wraps at a
                     // byte: entry 37 gives 259, stored as 3. The width of 300 is 0x012C, so both
                     // bytes of the 16-bit size field count.
                     std::vector<Colour> palette;
                     for (int i = 0; i < 256; ++i) palette.push_back({{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)}});
                     return fixtures::gif(300, 2, palette, {fixtures::gifFrame(300, 2, indices(600, 256))});
                   },
                   [] {
                     std::vector<Colour> palette;
                     // This must stay the same formula as the palette in the file function above,
                     // since the expectation is worked out from it and not from the file.
                     for (int i = 0; i < 256; ++i) palette.push_back({{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)}});
                     return throughPalette(indices(600, 256), palette);
                   }}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// ---- TIFF ----

fixtures::TiffRecipe rgbTiff(uint16_t compression) {
  fixtures::TiffRecipe s;
  s.width = 7;
  s.height = 5;
  s.compression = compression;
  // The samples do not depend on `compression`, so each codec's case can take its expected pixels
  // from the uncompressed recipe. A case that changes width or height has to replace the samples
  // as well, as these are exactly 7 x 5 pixels of 3 bytes.
  s.samples = fixtures::pattern(7 * 5 * 3, 11);
  return s;
}

Bytes rgbToRgba(const Bytes& rgb) {
  Bytes rgba;
  // Three bytes are read per step, so the length must be a multiple of 3; a leftover byte or two
  // would make the last step read past the end.
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

// Premultiplied samples whose straight values are exactly recoverable:
// colours that are multiples of 255 / alpha are avoided by using alpha 255
// or 0 besides one alpha of 51 (255 / 5) with colours that are multiples of 5.
Bytes straightWithAlpha() {
  // The last three values of each group but the second survive premultiplying unchanged, because
  // their alpha is 255 or everything is 0. The pixel with alpha 0 has to be black here: its colour
  // is lost in the file and could not be recovered.
  return {10, 20, 30, 255, 250, 5, 100, 51, 0, 0, 0, 0, 200, 150, 100, 255};
}
Bytes premultiplied(const Bytes& straight) {
  Bytes out = straight;
  for (size_t i = 0; i < out.size(); i += 4) {
    // Adding 127 before dividing rounds to the nearest value. For alpha 51, 250 gives 12877 / 255
    // = 50, 5 gives 1 and 100 gives 20. Alpha itself is not touched and stays as copied from
    // `straight`.
    for (int c = 0; c < 3; ++c) out[i + c] = uint8_t((straight[i + c] * straight[i + 3] + 127) / 255);
  }
  return out;
}

// The function at the end of the suite turns each case's `name` into the test's name, so names
// must be unique within the suite and made of letters and digits only; gtest refuses others when
// it registers the tests.
INSTANTIATE_TEST_SUITE_P(
    Tiff, Formats,
    testing::Values(
        FormatCase{"TiffRgbUncompressed", 7, 5, [] { return fixtures::tiff(rgbTiff(COMPRESSION_NONE)); },
                   [] { return rgbToRgba(rgbTiff(COMPRESSION_NONE).samples); }},
        FormatCase{"TiffRgbLzw", 7, 5, [] { return fixtures::tiff(rgbTiff(COMPRESSION_LZW)); },
                   [] { return rgbToRgba(rgbTiff(COMPRESSION_NONE).samples); }},
        FormatCase{"TiffRgbDeflate", 7, 5, [] { return fixtures::tiff(rgbTiff(COMPRESSION_ADOBE_DEFLATE)); },
                   [] { return rgbToRgba(rgbTiff(COMPRESSION_NONE).samples); }},
        FormatCase{"TiffRgbPackBits", 7, 5, [] { return fixtures::tiff(rgbTiff(COMPRESSION_PACKBITS)); },
                   [] { return rgbToRgba(rgbTiff(COMPRESSION_NONE).samples); }},
        FormatCase{"TiffTiled", 20, 18,
                   [] {
                     fixtures::TiffRecipe s = rgbTiff(COMPRESSION_LZW);
                     s.width = 20;
                     s.height = 18;
                     // A 20 x 18 picture needs two tiles across and two down. The right-hand tiles
                     // contribute only 4 columns and the lower ones only 2 rows, so the reader
                     // must cut off the rest of each tile instead of copying it into the picture.
                     s.tileSide = 16;
                     s.samples = fixtures::pattern(20 * 18 * 3, 5);
                     return fixtures::tiff(s);
                   },
                   [] { return rgbToRgba(fixtures::pattern(20 * 18 * 3, 5)); }},
        // Stored bottom row first: turned the right way up.
        FormatCase{"TiffBottomUp", 2, 2,
                   [] {
                     fixtures::TiffRecipe s = rgbTiff(COMPRESSION_NONE);
                     s.width = 2;
                     s.height = 2;
                     // The first stored row, 1 to 6, is the bottom of the picture and so comes
                     // last in the expectation. The order of pixels within a row does not change.
                     s.orientation = ORIENTATION_BOTLEFT;
                     s.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
                     return fixtures::tiff(s);
                   },
                   [] { return rgbToRgba({7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}); }},
        // Stored right to left (and bottom up): mirrored after the read.
        FormatCase{"TiffTopRight", 3, 2,
                   [] {
                     fixtures::TiffRecipe s = rgbTiff(COMPRESSION_NONE);
                     s.width = 3;
                     s.height = 2;
                     // Only the columns turn round: the stored row 1, 2, 3 must come out as 3, 2,
                     // 1, while the first stored row stays on top. Three columns also cover the
                     // odd width, where the middle pixel keeps its place.
                     s.orientation = ORIENTATION_TOPRIGHT;
                     s.samples = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
                     return fixtures::tiff(s);
                   },
                   [] { return rgbToRgba({3, 3, 3, 2, 2, 2, 1, 1, 1, 6, 6, 6, 5, 5, 5, 4, 4, 4}); }},
        FormatCase{"TiffBottomRightTiled", 18, 17,
                   [] {
                     fixtures::TiffRecipe s = rgbTiff(COMPRESSION_LZW);
                     s.width = 18;
                     s.height = 17;
                     // At 18 x 17 the edge tiles hold just 2 columns and 1 row of picture.
                     // Together with the half turn this checks that cropping is done in stored
                     // coordinates, before the picture is turned.
                     s.tileSide = 16;
                     s.orientation = ORIENTATION_BOTRIGHT;
                     s.samples = fixtures::pattern(18 * 17 * 3, 21);
                     return fixtures::tiff(s);
                   },
                   [] {
                     const Bytes stored = fixtures::pattern(18 * 17 * 3, 21);
                     Bytes turned(stored.size());
                     for (size_t y = 0; y < 17; ++y) {
                       for (size_t x = 0; x < 18; ++x) {
                         // A half turn takes pixel (x, y) from (17 - x, 16 - y). The first output
                         // pixel therefore comes from stored pixel 16 * 18 + 17 = 305, at byte
                         // 915, which is the last of the 306 pixels.
                         std::memcpy(&turned[(y * 18 + x) * 3], &stored[((16 - y) * 18 + (17 - x)) * 3], 3);
                       }
                     }
                     return rgbToRgba(turned);
                   }},
        FormatCase{"TiffUnassociatedAlphaStaysStraight", 4, 1,
                   [] {
                     fixtures::TiffRecipe s = rgbTiff(COMPRESSION_NONE);
                     s.width = 4;
                     s.height = 1;
                     s.samplesPerPixel = 4;
                     s.extraSample = EXTRASAMPLE_UNASSALPHA;
                     // The second and third pixels would not survive a trip through premultiplied
                     // form: 7 at alpha 3 rounds to 0, and 90, 91, 92 at alpha 0 vanish. As the
                     // comparison is exact, the samples must pass through untouched.
                     s.samples = {10, 20, 30, 255, 250, 7, 100, 3, 90, 91, 92, 0, 200, 150, 101, 128};
                     return fixtures::tiff(s);
                   },
                   [] { return Bytes{10, 20, 30, 255, 250, 7, 100, 3, 90, 91, 92, 0, 200, 150, 101, 128}; }},
        FormatCase{"TiffAssociatedAlphaIsDividedOut", 4, 1,
                   [] {
                     fixtures::TiffRecipe s = rgbTiff(COMPRESSION_NONE);
                     s.width = 4;
                     s.height = 1;
                     s.samplesPerPixel = 4;
                     s.extraSample = EXTRASAMPLE_ASSOCALPHA;
                     // The second pixel is stored as 50, 1, 20 with alpha 51, and the reader must
                     // scale it by 255 / 51 = 5 to get back 250, 5, 100. Returning the stored
                     // values as they are would miss by 200, far beyond the tolerance of 2.
                     s.samples = premultiplied(straightWithAlpha());
                     return fixtures::tiff(s);
                   },
                   straightWithAlpha, 2},
        FormatCase{"TiffGray16", 3, 1,
                   [] {
                     fixtures::TiffRecipe s;
                     s.width = 3;
                     s.height = 1;
                     s.samplesPerPixel = 1;
                     s.bitsPerSample = 16;
                     s.photometric = PHOTOMETRIC_MINISBLACK;
                     // Both bytes of each sample are equal, so keeping the high byte and dividing
                     // by 257 agree: 0x8080 becomes 128 either way. The values are copied in host
                     // byte order.
                     const uint16_t v[3] = {0x0000, 0x8080, 0xFFFF};
                     s.samples.resize(6);
                     std::memcpy(s.samples.data(), v, 6);
                     return fixtures::tiff(s);
                   },
                   [] { return Bytes{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}; }},
        FormatCase{"TiffBilevelMinIsWhite", 10, 1,
                   [] {
                     fixtures::TiffRecipe s;
                     s.width = 10;
                     s.height = 1;
                     s.samplesPerPixel = 1;
                     s.bitsPerSample = 1;
                     s.photometric = PHOTOMETRIC_MINISWHITE;
                     // Pixels are taken from the top bit down, and the tenth lies in the second
                     // byte, whose low six bits are padding. Under this photometric a set bit is
                     // black, which the expectation repeats with `bit ? 0 : 255`.
                     s.samples = {0b10110000, 0b01000000};
                     return fixtures::tiff(s);
                   },
                   [] {
                     Bytes rgba;
                     for (int bit : {1, 0, 1, 1, 0, 0, 0, 0, 0, 1}) {
                       const uint8_t v = bit ? 0 : 255;
                       rgba.insert(rgba.end(), {v, v, v, 255});
                     }
                     return rgba;
                   }},
        FormatCase{"TiffPalette", 4, 1,
                   [] {
                     fixtures::TiffRecipe s;
                     s.width = 4;
                     s.height = 1;
                     s.samplesPerPixel = 1;
                     s.bitsPerSample = 2;
                     s.photometric = PHOTOMETRIC_PALETTE;
                     s.samples = {0b00011011};
                     // A TIFF colour map lists all reds, then all greens, then all blues, in 16
                     // bits. Entry 3 is thus 0x0909, 0x6363, 0xC7C7, which reduces to 9, 99, 199.
                     // The sample byte above packs the indices 0, 1, 2, 3 from the top bits down.
                     s.colourMap = {0xFFFF, 0, 0, 0x0909, 0, 0xFFFF, 0, 0x6363, 0, 0, 0xFFFF, 0xC7C7};
                     return fixtures::tiff(s);
                   },
                   [] { return throughPalette({0, 1, 2, 3}, kFour); }},
        FormatCase{"TiffSeparatePlanes", 3, 2,
                   [] {
                     fixtures::TiffRecipe s = rgbTiff(COMPRESSION_NONE);
                     s.width = 3;
                     s.height = 2;
                     // The total sample count is the same as for interleaved pixels, so a reader
                     // that ignored this setting would not run short; it would return 1, 2, 3 as
                     // the first pixel in place of 1, 11, 21.
                     s.planar = PLANARCONFIG_SEPARATE;
                     // Scanlines are per plane: 2 red rows, 2 green, 2 blue.
                     s.samples = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
                     return fixtures::tiff(s);
                   },
                   [] {
                     return Bytes{1, 11, 21, 255, 2, 12, 22, 255, 3, 13, 23, 255,
                                  4, 14, 24, 255, 5, 15, 25, 255, 6, 16, 26, 255};
                   }},
        FormatCase{"TiffFirstPageOnly", 7, 5,
                   [] {
                     fixtures::TiffRecipe s = rgbTiff(COMPRESSION_NONE);
                     s.secondPage = true;
                     return fixtures::tiff(s);
                   },
                   [] { return rgbToRgba(rgbTiff(COMPRESSION_NONE).samples); }}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// ---- WebP ----

Bytes smoothRgba(uint32_t width, uint32_t height, bool withAlpha) {
  Bytes rgba;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // At the 32 x 16 used below nothing wraps: red reaches 248, green 190, and alpha falls to
      // 131. A 33rd column would wrap red from 248 to 0, and lossy coding would blur that edge
      // beyond the tolerance.
      rgba.insert(rgba.end(), {uint8_t(x * 8), uint8_t(40 + y * 10), 128, uint8_t(withAlpha ? 255 - x * 4 : 255)});
    }
  }
  return rgba;
}

// The lossless case is exact although its alpha bytes come from the pattern as well, so colours
// must be returned straight and not multiplied by alpha. The lossy cases allow a difference of 10,
// or 16 with alpha.
INSTANTIATE_TEST_SUITE_P(
    Webp, Formats,
    testing::Values(
        FormatCase{"WebpLossless", 9, 6, [] { return fixtures::webpLossless(9, 6, fixtures::pattern(9 * 6 * 4, 2)); },
                   [] { return fixtures::pattern(9 * 6 * 4, 2); }},
        FormatCase{"WebpLossyOpaque", 32, 16,
                   [] { return fixtures::webpLossy(32, 16, smoothRgba(32, 16, false), false); },
                   [] { return smoothRgba(32, 16, false); }, 10},
        FormatCase{"WebpLossyWithAlpha", 32, 16,
                   [] { return fixtures::webpLossy(32, 16, smoothRgba(32, 16, true), true); },
                   [] { return smoothRgba(32, 16, true); }, 16},
        // The first frame alone, at its own size and not the canvas's.
        FormatCase{"WebpAnimationFirstFrame", 4, 2,
                   [] {
                     // The first frame is 4 x 2 at offset 2, 2 on a 10 x 6 canvas. WebP stores
                     // frame offsets halved, so they have to be even. The second frame fills the
                     // canvas with 77 in every byte and would be plain to see in the result.
                     return fixtures::webpAnimation(
                         10, 6,
                         {{2, 2, 4, 2, fixtures::pattern(4 * 2 * 4, 9)}, {0, 0, 10, 6, Bytes(10 * 6 * 4, 77)}});
                   },
                   [] { return fixtures::pattern(4 * 2 * 4, 9); }}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// ---- BMP ----

const std::vector<Colour> kSixteen = [] {
  std::vector<Colour> p;
  // No channel wraps for 16 entries: the last one is 240, 15, 75. Red alone tells the entries
  // apart, so a wrong nibble gives a wrong colour.
  for (int i = 0; i < 16; ++i) p.push_back({{uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)}});
  return p;
}();

// Rows of `values` stored bottom-up unless topDown.
fixtures::BmpRecipe palettedBmp(uint32_t width, uint32_t height, unsigned bits, const Bytes& values,
                              const std::vector<Colour>& palette, bool topDown = false) {
  fixtures::BmpRecipe s;
  s.width = int32_t(width);
  // A negative height is how BMP marks rows stored top first. The loop below has to follow the
  // same flag, otherwise header and rows would disagree and the picture would come out upside
  // down.
  s.height = topDown ? -int32_t(height) : int32_t(height);
  s.bitsPerPixel = uint16_t(bits);
  s.palette = palette;
  s.colourCount = uint32_t(palette.size());
  std::vector<uint32_t> rows;
  for (uint32_t r = 0; r < height; ++r) {
    // `r` counts stored rows and `y` picture rows. For a bottom-up file of height 3 the first
    // stored row is y = 2, so `values` can be given top row first in either case.
    const uint32_t y = topDown ? r : height - 1 - r;
    for (uint32_t x = 0; x < width; ++x) rows.push_back(values[size_t{y} * width + x]);
  }
  s.pixels = fixtures::bmpRows(rows, width, height, bits);
  return s;
}

// The same row order as in palettedBmp, but each value is a complete pixel of `bits` bits and
// there is no palette. `topFirst` must hold width * height values that fit in that many bits.
fixtures::BmpRecipe directBmp(uint32_t width, uint32_t height, unsigned bits, const std::vector<uint32_t>& topFirst,
                            bool topDown = false) {
  fixtures::BmpRecipe s;
  s.width = int32_t(width);
  s.height = topDown ? -int32_t(height) : int32_t(height);
  s.bitsPerPixel = uint16_t(bits);
  std::vector<uint32_t> rows;
  for (uint32_t r = 0; r < height; ++r) {
    const uint32_t y = topDown ? r : height - 1 - r;
    for (uint32_t x = 0; x < width; ++x) rows.push_back(topFirst[size_t{y} * width + x]);
  }
  s.pixels = fixtures::bmpRows(rows, width, height, bits);
  return s;
}

// 3 x 2 pixels as 0xAARRGGBB, top row first.
const std::vector<uint32_t> kArgb = {0xFF102030, 0x80FF0000, 0x0000FF00, 0xFF0000FF, 0x40FFFFFF, 0xFF000000};

Bytes rgbaOf(const std::vector<uint32_t>& argb, bool keepAlpha) {
  Bytes out;
  for (uint32_t v : argb) {
    // With keepAlpha, 0x80FF0000 becomes 255, 0, 0, 128, and 0x0000FF00 keeps its green at alpha
    // 0. Without it the top byte is ignored and each pixel is opaque, as expected of 24-bit and
    // plain 32-bit files.
    out.insert(out.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(keepAlpha ? v >> 24 : 255)});
  }
  return out;
}

std::vector<uint32_t> to24(const std::vector<uint32_t>& argb) {
  std::vector<uint32_t> out;
  for (uint32_t v : argb) out.push_back(v & 0xFFFFFF);
  return out;
}

// 5-bit channels chosen so that v * 255 / 31 is exact: 0, 31 and the 5-bit
// values of the table below.
uint8_t five(unsigned v) { return uint8_t((v * 255 + 15) / 31); }
// Half the divisor is added first, so the result is rounded to the nearest: 40 gives 10231 / 63 =
// 162. The reader has to round too, as repeating the top bits would turn the 5-bit value 7 into
// 57, where `five` gives 58.
uint8_t six(unsigned v) { return uint8_t((v * 255 + 31) / 63); }

// BMP pads each stored row to a multiple of 4 bytes, and the narrow widths make that matter: 11
// pixels at 1 bit fill 2 bytes, 5 at 4 bits fill 3, and 3 at 24 bits fill 9.
INSTANTIATE_TEST_SUITE_P(
    Bmp, Formats,
    testing::Values(
        FormatCase{"Bmp1Bit", 11, 3,
                   [] { return fixtures::bmp(palettedBmp(11, 3, 1, indices(33, 2), {{{0, 0, 0}}, {{250, 251, 252}}})); },
                   [] { return throughPalette(indices(33, 2), {{{0, 0, 0}}, {{250, 251, 252}}}); }},
        FormatCase{"Bmp4Bit", 5, 3, [] { return fixtures::bmp(palettedBmp(5, 3, 4, indices(15, 16), kSixteen)); },
                   [] { return throughPalette(indices(15, 16), kSixteen); }},
        // Only four of 256 colours declared; the palette is that short.
        FormatCase{"Bmp8BitShortPalette", 6, 2, [] { return fixtures::bmp(palettedBmp(6, 2, 8, indices(12, 4), kFour)); },
                   [] { return throughPalette(indices(12, 4), kFour); }},
        FormatCase{"Bmp8BitTopDown", 6, 2,
                   [] { return fixtures::bmp(palettedBmp(6, 2, 8, indices(12, 4), kFour, true)); },
                   [] { return throughPalette(indices(12, 4), kFour); }},
        FormatCase{"Bmp8BitCoreHeader", 3, 2,
                   [] {
                     fixtures::BmpRecipe s = palettedBmp(3, 2, 8, {0, 1, 2, 3, 2, 1}, kFour);
                     // A 12-byte header is the old core header, which has 16-bit dimensions and
                     // palette entries of 3 bytes instead of 4. Reading the palette at the wrong
                     // entry size would shift each colour after the first.
                     s.infoBytes = 12;
                     return fixtures::bmp(s);
                   },
                   [] { return throughPalette({0, 1, 2, 3, 2, 1}, kFour); }},
        FormatCase{"Bmp24BitBottomUp", 3, 2, [] { return fixtures::bmp(directBmp(3, 2, 24, to24(kArgb))); },
                   [] { return rgbaOf(kArgb, false); }},
        FormatCase{"Bmp24BitTopDown", 3, 2, [] { return fixtures::bmp(directBmp(3, 2, 24, to24(kArgb), true)); },
                   [] { return rgbaOf(kArgb, false); }},
        // The fourth byte of plain 32-bit pixels is unused: opaque.
        FormatCase{"Bmp32BitIgnoresFourthByte", 3, 2, [] { return fixtures::bmp(directBmp(3, 2, 32, kArgb)); },
                   [] { return rgbaOf(kArgb, false); }},
        FormatCase{"Bmp32BitV5Alpha", 3, 2,
                   [] {
                     fixtures::BmpRecipe s = directBmp(3, 2, 32, kArgb);
                     s.infoBytes = 124;
                     s.compression = 3;
                     // The pixels are the same as in Bmp32BitIgnoresFourthByte; only the fourth
                     // mask declares the top byte to be alpha, and so the expectation keeps it.
                     s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
                     return fixtures::bmp(s);
                   },
                   [] { return rgbaOf(kArgb, true); }},
        FormatCase{"Bmp32BitAlphaBitfieldsAfterHeader", 3, 2,
                   [] {
                     // Bytes A, B, G, R in memory order: masks say where.
                     std::vector<uint32_t> moved;
                     // Each pixel is rotated so that alpha is in the low byte: 0x80FF0000 becomes
                     // 0xFF000080. The masks below describe this layout, so a reader that assumed
                     // the usual channel positions would return wrong colours.
                     for (uint32_t v : kArgb) moved.push_back((v & 0xFFFFFF) << 8 | v >> 24);
                     fixtures::BmpRecipe s = directBmp(3, 2, 32, moved);
                     s.compression = 6;
                     s.masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
                     return fixtures::bmp(s);
                   },
                   [] { return rgbaOf(kArgb, true); }},
        FormatCase{"Bmp16Bit555", 3, 1,
                   [] { return fixtures::bmp(directBmp(3, 1, 16, {0x7FFF, 31u << 10 | 10u << 5 | 1u, 0x0000})); },
                   [] { return Bytes{255, 255, 255, 255, 255, five(10), five(1), 255, 0, 0, 0, 255}; }},
        FormatCase{"Bmp16Bit565Bitfields", 2, 1,
                   [] {
                     fixtures::BmpRecipe s = directBmp(2, 1, 16, {0xFFFF, 7u << 11 | 40u << 5 | 3u});
                     s.compression = 3;
                     // No alpha mask is given, so the result is opaque. The second pixel packs 7,
                     // 40 and 3 and must come out as 58, 162, 25.
                     s.masks = {0xF800, 0x07E0, 0x001F};
                     return fixtures::bmp(s);
                   },
                   [] { return Bytes{255, 255, 255, 255, five(7), six(40), five(3), 255}; }},
        // Bottom row: a run of three 1s, a literal 2 3 0 (padded; what lies
        // past the row is dropped), end of row. Then a delta of one right
        // and one up leaves the middle row empty; a run of two 2s on the
        // top row; end of picture. Skipped pixels stay transparent black.
        FormatCase{"BmpRle8", 4, 3,
                   [] {
                     fixtures::BmpRecipe s;
                     s.width = 4;
                     s.height = 3;
                     s.bitsPerPixel = 8;
                     s.compression = 1;
                     s.palette = kFour;
                     s.colourCount = 4;
                     // After the end of the bottom row the position is column 0 of the middle row.
                     // The delta moves it to column 1 of the top row, so the run of two fills
                     // columns 1 and 2 and leaves both corners untouched.
                     s.pixels = {3, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1};
                     return fixtures::bmp(s);
                   },
                   [] {
                     const Bytes none = {0, 0, 0, 0};
                     const Bytes two = {0, 0, 255, 255};
                     Bytes rgba;
                     for (const Bytes* p : {&none, &two, &two, &none}) rgba.insert(rgba.end(), p->begin(), p->end());
                     for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), none.begin(), none.end());
                     const Bytes bottom = throughPalette({1, 1, 1, 2}, kFour);
                     rgba.insert(rgba.end(), bottom.begin(), bottom.end());
                     return rgba;
                   }},
        FormatCase{"BmpRle4", 6, 1,
                   [] {
                     fixtures::BmpRecipe s;
                     s.width = 6;
                     s.height = 1;
                     s.bitsPerPixel = 4;
                     s.compression = 2;
                     s.palette = kSixteen;
                     s.colourCount = 16;
                     // A run of three alternating 1 and 2, a literal 4 5 6
                     // (two bytes, even already), end of picture.
                     s.pixels = {3, 0x12, 0, 3, 0x45, 0x60, 0, 1};
                     return fixtures::bmp(s);
                   },
                   [] { return throughPalette({1, 2, 1, 4, 5, 6}, kSixteen); }}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
