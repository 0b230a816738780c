// Text drawn from a font's bytes: capitals as tall as asked, ink where the
// letters are, kerning, right to left, and a plain refusal of what is not a font.
#include "design/text_raster.h"

#include <gtest/gtest.h>

#include <string>

#include "design_fixtures.h"

namespace quorvel {
namespace {

using namespace design_testing;
using testing_support::expectRuntimeError;

struct Ink {
  int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
  bool any() const { return right >= 0; }
};

Ink inkOf(const TextRaster& r, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  Ink ink;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      if (r.at(x, y) < 128) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}
Ink inkOf(const TextRaster& r) { return inkOf(r, 0, r.width, 0, r.height); }

class TextRasterTest : public testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_NEEDS_FONT();
    bytes_ = testFont();
    font_ = std::make_unique<FontFace>(ByteView{bytes_.data(), bytes_.size()}, "sans");
  }
  std::vector<uint8_t> bytes_;
  std::unique_ptr<FontFace> font_;
};

TEST_F(TextRasterTest, CapitalsAreAsTallAsTheSizeAndStandAboutTheAnchor) {
  for (double size : {4.0, 10.0, 23.5}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const double pixel = size / 200.0;
    const TextRaster r = rasterizeText(*font_, "H", size, pixel, 0.0);
    const Ink ink = inkOf(r);
    ASSERT_TRUE(ink.any());
    EXPECT_NEAR((ink.bottom - ink.top + 1) * pixel, size, 2 * pixel);
    // The anchor is at half the capital height and in the middle across.
    EXPECT_NEAR((ink.top + ink.bottom + 1) * 0.5, r.anchorY, 1.5);
    EXPECT_NEAR((ink.left + ink.right + 1) * 0.5, r.anchorX, 1.5);
  }
}

TEST_F(TextRasterTest, InkIsWhereTheLetterIs) {
  // An L: its stem down the left, its foot along the bottom, nothing at the
  // top right.
  const TextRaster r = rasterizeText(*font_, "L", 10.0, 0.05, 0.0);
  const Ink ink = inkOf(r);
  const int32_t w = ink.right - ink.left + 1, h = ink.bottom - ink.top + 1;
  EXPECT_TRUE(inkOf(r, ink.left, ink.left + w / 5, ink.top, ink.top + h / 5).any());
  EXPECT_TRUE(inkOf(r, ink.right - w / 5, ink.right + 1, ink.bottom - h / 10, ink.bottom + 1).any());
  EXPECT_FALSE(inkOf(r, ink.left + w / 2, ink.right + 1, ink.top, ink.top + h / 2).any());
}

TEST_F(TextRasterTest, PairsAreKernedAndLinesStack) {
  const double a = rasterizeText(*font_, "A", 10.0, 0.1, 0.0).advance;
  const double v = rasterizeText(*font_, "V", 10.0, 0.1, 0.0).advance;
  EXPECT_LT(rasterizeText(*font_, "AV", 10.0, 0.1, 0.0).advance, a + v - 0.2);
  const TextRaster two = rasterizeText(*font_, "H\nH", 10.0, 0.1, 0.0);
  const Ink ink = inkOf(two);
  EXPECT_GT((ink.bottom - ink.top + 1) * 0.1, 2 * 10.0);
  // The anchor halfway between the first capitals' top and the last baseline.
  EXPECT_NEAR((ink.top + ink.bottom + 1) * 0.5, two.anchorY, 1.5);
}

// Hebrew runs right to left: of "אי", the alef (full height) comes out on
// the right and the small yod, high up, on the left.
TEST_F(TextRasterTest, RightToLeftTextReadsFromTheRight) {
  const TextRaster r = rasterizeText(*font_, "\xD7\x90\xD7\x99", 10.0, 0.05, 0.0);
  ASSERT_EQ(r.missingGlyphs, 0u);
  const Ink ink = inkOf(r);
  const int32_t middle = (ink.left + ink.right) / 2;
  const int32_t low = ink.top + (ink.bottom - ink.top) * 3 / 4;
  EXPECT_TRUE(inkOf(r, middle, ink.right + 1, low, ink.bottom + 1).any()) << "the alef's foot, on the right";
  EXPECT_FALSE(inkOf(r, ink.left, ink.left + (middle - ink.left) / 2, low, ink.bottom + 1).any())
      << "nothing low on the left, where the yod hangs high";
}

// A line that mixes directions is laid in its visual order: the runs by
// the bidirectional algorithm (the line's direction its first strong
// letter's), each run as it is laid alone. Digits in a Hebrew or Arabic
// line read left to right, left of the words before them; a Hebrew word in
// a Latin line reads from its right.
TEST_F(TextRasterTest, AMixedLineIsLaidInVisualOrder) {
  if (!reordersBidi()) GTEST_SKIP() << "this build has no FriBidi (libfribidi-dev)";
  const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", marhaba = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
  struct Case {
    std::string line;
    std::vector<std::string> seen;  // its parts left to right, each laid alone
  };
  for (const Case& c : {Case{shalom + " 2027", {"2027", " ", shalom}}, Case{marhaba + " 2027", {"2027", " ", marhaba}},
                        Case{"Tel " + shalom, {"Tel ", shalom}}, Case{shalom + " (12)", {"(12)", " ", shalom}}}) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(rasterizeText(*font_, c.line, 10.0, 0.1, 0.0).missingGlyphs, 0u);
    std::vector<uint32_t> expected;
    for (const std::string& part : c.seen) {
      const std::vector<uint32_t> glyphs = lineGlyphs(*font_, part);
      expected.insert(expected.end(), glyphs.begin(), glyphs.end());
    }
    EXPECT_EQ(lineGlyphs(*font_, c.line), expected);
  }
}

TEST_F(TextRasterTest, CountsCharactersTheFontLacks) {
  // Private-use characters: no font of Debian's has them.
  EXPECT_EQ(rasterizeText(*font_, "A\xEE\x80\x80\xEE\x80\x81", 10.0, 0.1, 0.0).missingGlyphs, 2u);
}

TEST(FontFace, RefusesWhatIsNotAFont) {
  const std::string message = "The font 'mine.ttf' is not a font file that can be read (TrueType or OpenType)";
  const std::vector<uint8_t> png = [] {
    const ByteBuffer b = encodePng(testing_support::solidPicture(2, 2, {1, 2, 3, 255}));
    return std::vector<uint8_t>(b.data(), b.data() + b.size());
  }();
  std::vector<uint8_t> cut = testFont();
  cut.resize(cut.size() > 600 ? 600 : cut.size());  // a font's head without its glyphs
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, png, std::vector<uint8_t>(4096, 0), cut}) {
    expectRuntimeError([&] { FontFace(ByteView{bytes.data(), bytes.size()}, "mine.ttf"); }, message);
  }
}

}  // namespace
}  // namespace quorvel
