// The warnings for what cannot print: strokes thinner than the wall shows,
// with the size that prints them, and text longer than the globe is round.
#include "design/printability.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>

#include "design_fixtures.h"

namespace quorvel {
namespace {

using namespace design_testing;

TEST(StrokeWidth, MeasuresBarsOfKnownWidth) {
  for (int32_t bar : {3, 4, 8, 21}) {
    SCOPED_TRACE("bar of " + std::to_string(bar) + " pixels");
    const int32_t w = 200, h = 120;
    std::vector<uint8_t> coverage(static_cast<size_t>(w) * h, 0);
    // A bar down and one across, both `bar` wide.
    for (int32_t y = 10; y < 110; ++y) {
      for (int32_t x = 30; x < 30 + bar; ++x) coverage[static_cast<size_t>(y) * w + x] = 255;
    }
    for (int32_t y = 60; y < 60 + bar && y < h; ++y) {
      for (int32_t x = 100; x < 190; ++x) coverage[static_cast<size_t>(y) * w + x] = 255;
    }
    EXPECT_NEAR(strokeWidth(coverage, w, h, 0.1), bar * 0.1, 0.05);
  }
  EXPECT_EQ(strokeWidth(std::vector<uint8_t>(100, 0), 10, 10, 0.1), 0.0);
}

TEST(WallCellSize, IsTheRingStepOnTheSphere) {
  GlobeParams params;  // 80 mm across
  EXPECT_NEAR(wallCellSize(params, 1), 3.141592653589793 * 40.0 / 200.0, 1e-12);
  EXPECT_NEAR(wallCellSize(params, 4), 3.141592653589793 * 40.0 / 800.0, 1e-12);
}

class Printability : public testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_NEEDS_FONT();
    files.font("sans", testFont());
  }
  std::vector<std::string> check(const std::string& text, double size, uint32_t detail = 1) {
    Design design;
    Layer layer;
    layer.kind = Layer::Kind::kText;
    layer.text.text = text;
    layer.text.size = size;
    design.layers.push_back(layer);
    GlobeOptions options;
    options.detail = detail;
    return checkPrintability(design, files.files, GlobeParams{}, options, pictureForGlobe).warnings;
  }
  Files files;
};

// Small text is warned about with its stroke and the least size that
// prints; that size itself is not, and a finer wall lets smaller text by.
TEST_F(Printability, ThinStrokesNameTheLayerAndTheSizeThatPrints) {
  const std::vector<std::string> warnings = check("Anna 2027", 4.0);
  ASSERT_EQ(warnings.size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(warnings[0], match,
                               std::regex("'Anna 2027': strokes (0\\.[0-9]+) mm wide; at least ([0-9]+) mm tall prints them")))
      << warnings[0];
  const double stroke = std::stod(match[1]);
  const int least = std::stoi(match[2]);
  // DejaVu Sans's stems are about an eighth of its capitals' height.
  EXPECT_NEAR(stroke, 4.0 / 8.0, 0.15);
  // At detail 1 two cells (1.26 mm) bind, not the printer's 0.8 mm.
  EXPECT_NEAR(least, 4.0 * 2.0 * wallCellSize(GlobeParams{}, 1) / stroke, 1.5);
  EXPECT_TRUE(check("Anna 2027", least).empty());
  EXPECT_EQ(check("Anna 2027", least - 1).size(), 1u);
  // At detail 4 two cells are 0.31 mm: the printer's 0.8 mm is what counts.
  EXPECT_TRUE(check("Anna 2027", 8.0, 4).empty());
  EXPECT_EQ(check("Anna 2027", 5.0, 4).size(), 1u);
}

// The least size is a number beside the warnings, for every text with ink,
// whether its own size prints or not, and names its layer by its place in
// the design file (a dropped layer leaves a gap).
TEST_F(Printability, LeastSizeOfEveryTextWithInkIsANumber) {
  Design design;
  for (const auto& [text, size, source] : {std::tuple<const char*, double, uint32_t>{"Anna 2027", 4.0, 1},
                                           {"Anna 2027", 20.0, 3},
                                           {" ", 10.0, 4}}) {
    Layer layer;
    layer.kind = Layer::Kind::kText;
    layer.text.text = text;
    layer.text.size = size;
    layer.source = source;
    design.layers.push_back(layer);
  }
  const quorvel::Printability found = checkPrintability(design, files.files, GlobeParams{}, GlobeOptions{}, pictureForGlobe);
  ASSERT_EQ(found.warnings.size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(found.warnings[0], match, std::regex("at least ([0-9]+) mm tall"))) << found.warnings[0];
  ASSERT_EQ(found.least.size(), 2u);
  EXPECT_EQ(found.least[0].layer, 1u);
  EXPECT_EQ(found.least[0].kind, Layer::Kind::kText);
  EXPECT_EQ(found.least[0].size, std::stod(match[1]));
  EXPECT_NEAR(found.least[0].stroke, 4.0 / 8.0, 0.15);
  // The same words five times as tall: five times the stroke, the same least.
  EXPECT_EQ(found.least[1].layer, 3u);
  EXPECT_NEAR(found.least[1].stroke, 5.0 * found.least[0].stroke, 0.05);
  EXPECT_NEAR(found.least[1].size, found.least[0].size, 1.0);
}

TEST_F(Printability, TextLongerThanTheGlobeIsRoundIsWarnedAbout) {
  const std::vector<std::string> warnings = check("A long line of words around the globe", 20.0);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(std::regex_match(warnings[0], std::regex("'A long line of words around the globe': [0-9]+ mm long, "
                                                       "longer than the 251 mm around the globe at its height")))
      << warnings[0];
}

TEST_F(Printability, ThinLinesOfAPictureWithTransparency) {
  // Lines 3 pixels wide, 10 apart, on clear: at 20 mm across, 0.6 mm.
  const RgbaImage lines = makePicture(100, 100, [](int32_t x, int32_t) {
    return x % 10 < 3 ? Rgba{0, 0, 0, 255} : Rgba{0, 0, 0, 0};
  });
  files.picture("lines.png", lines);
  Design design;
  Layer layer;
  layer.picture.picture = "lines.png";
  layer.picture.width = 20.0;
  design.layers.push_back(layer);
  const quorvel::Printability found = checkPrintability(design, files.files, GlobeParams{}, GlobeOptions{}, pictureForGlobe);
  ASSERT_EQ(found.warnings.size(), 1u);
  EXPECT_EQ(found.warnings[0], "'lines.png': lines 0.6 mm wide; at least 42 mm wide prints them");
  ASSERT_EQ(found.least.size(), 1u);
  EXPECT_EQ(found.least[0].kind, Layer::Kind::kPicture);
  EXPECT_EQ(found.least[0].size, 42.0);
}

}  // namespace
}  // namespace quorvel
