// The lithophane rule: which pixel a shell point reads, and the wall that
// pixel makes.
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "geometry/picture_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::copyPicture;
using testing_support::doubleBits;
using testing_support::expectRuntimeError;
using testing_support::makePicture;
using testing_support::Rgba;
using testing_support::solidPicture;

constexpr double kPi = 3.141592653589793;
constexpr double kBandTop = 0.7853981633974483;     // pi / 4
constexpr double kBandBottom = 2.356194490192345;   // 3 pi / 4
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kFullTurn = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every pixel of the decoded picture has its own red value, so the wall a
// sample returns names the pixel it read.
RgbaImage indexPicture(int32_t width, int32_t height) {
  return makePicture(width, height, [width](int32_t column, int32_t row) {
    return Rgba{static_cast<uint8_t>(row * width + column), 0, 9,
                static_cast<uint8_t>(column * 31 + row)};
  });
}

Rgba decodedPixel(const RgbaImage& decoded, int32_t column, int32_t row) {
  const uint8_t* p = decoded.pixels.data() + (static_cast<size_t>(row) * decoded.width + column) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The wall rule written out from its definition.
WallSample wallOf(Rgba pixel, const GlobeParams& params) {
  const double b = static_cast<double>(pixel.r + pixel.g + pixel.b) / 765.0;
  const double d = params.thicknessMax - params.thicknessMin;
  return {d * b * 0.5, (1.0 - b) * d + params.thicknessMin};
}

bool referenceInBand(double theta) { return theta >= kBandTop && theta <= kBandBottom; }

int32_t referenceColumn(double phi, double xShift, int32_t width) {
  double a = std::fmod(phi, kFullTurn);
  if (a < 0) a += kFullTurn;
  double b = std::fmod(a + (xShift - 0.5) * kFullTurn, kFullTurn);
  if (b < 0) b += kFullTurn;
  const double u = b / kFullTurn;
  double x = u * width;
  // "The smaller of W - 1 and x": NaN is not smaller, so it gives W - 1.
  if (x < 0) {
    x = 0;
  } else if (!(x < width - 1)) {
    x = width - 1;
  }
  return static_cast<int32_t>(std::floor(x));
}

int32_t referenceRow(double theta, int32_t height) {
  const double v = 1.0 - (theta - kBandTop) / kHalfPi;
  double y = v * height;
  if (y < 0) {
    y = 0;
  } else if (!(y < height - 1)) {
    y = height - 1;
  }
  return static_cast<int32_t>(std::floor(y));
}

bool sameSample(const WallSample& a, const WallSample& b) {
  return doubleBits(a.inset) == doubleBits(b.inset) &&
         doubleBits(a.thickness) == doubleBits(b.thickness);
}

std::string describe(const WallSample& s) {
  return "(inset " + std::to_string(s.inset) + ", thickness " + std::to_string(s.thickness) + ")";
}

// ---------------------------------------------------------------- preparePicture

TEST(PreparePicture, RejectsEveryChannelCountButFour) {
  for (int32_t channels : {0, 1, 2, 3, 5, -4}) {
    SCOPED_TRACE("channels " + std::to_string(channels));
    RgbaImage picture = makePicture(
        2, 2, [](int32_t, int32_t) { return Rgba{1, 2, 3, 4}; }, channels);
    expectRuntimeError([&] { preparePicture(std::move(picture)); },
                       "Expected RGBA image from decoder");
  }
}

TEST(PreparePicture, MirrorsEveryRowMovingWholePixels) {
  for (int32_t width : {1, 3, 4}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const RgbaImage decoded = makePicture(width, 2, [](int32_t column, int32_t row) {
      return Rgba{static_cast<uint8_t>(10 * column + row), static_cast<uint8_t>(100 + column),
                  static_cast<uint8_t>(200 + row), static_cast<uint8_t>(50 + column + row)};
    });
    const RgbaImage prepared = preparePicture(copyPicture(decoded));
    ASSERT_EQ(prepared.width, width);
    ASSERT_EQ(prepared.height, 2);
    EXPECT_EQ(prepared.channels, 4);
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(width) * 2 * 4);
    for (int32_t row = 0; row < 2; ++row) {
      for (int32_t column = 0; column < width; ++column) {
        const Rgba want = decodedPixel(decoded, width - 1 - column, row);
        const Rgba got = decodedPixel(prepared, column, row);
        EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
            << "prepared pixel (" << column << ", " << row << ")";
      }
    }
  }
}

TEST(PreparePicture, ThePicturesOwnSizeWinsOverTheScripts) {
  const RgbaImage decoded = indexPicture(3, 2);
  const RgbaImage matching = preparePicture(copyPicture(decoded));
  const std::pair<int32_t, int32_t> scriptSizes[] = {{100, 7}, {0, 0}, {-5, 2}, {3, 9}, {2, 3}};
  for (const auto& [width, height] : scriptSizes) {
    SCOPED_TRACE("script size " + std::to_string(width) + "x" + std::to_string(height));
    const RgbaImage prepared = preparePicture(copyPicture(decoded));
    EXPECT_EQ(prepared.width, 3);
    EXPECT_EQ(prepared.height, 2);
    ASSERT_EQ(prepared.pixels.size(), matching.pixels.size());
    EXPECT_EQ(0, std::memcmp(prepared.pixels.data(), matching.pixels.data(), matching.pixels.size()));
  }
}

// ---------------------------------------------------------------- which pixel

struct PixelCase {
  const char* name;
  int32_t width;
  int32_t height;
  double xShift;
  double theta;
  double phi;
  int32_t column;  // of the mirrored picture; -1 for a polar cap
  int32_t row;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class SampleWallPixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(SampleWallPixelTest, ReadsTheExpectedPixel) {
  const PixelCase& c = GetParam();
  const RgbaImage decoded = indexPicture(c.width, c.height);
  const RgbaImage prepared = preparePicture(copyPicture(decoded));
  GlobeParams params;
  params.xShift = c.xShift;
  const WallSampler sampler(prepared, params);
  const WallSample got = sampler.sampleWall(c.theta, c.phi);

  WallSample want{0.0, params.thicknessMax};
  if (c.column >= 0) want = wallOf(decodedPixel(decoded, c.width - 1 - c.column, c.row), params);

  std::string actualPixel = "no pixel";
  for (int32_t row = 0; row < c.height; ++row) {
    for (int32_t column = 0; column < c.width; ++column) {
      if (sameSample(got, wallOf(decodedPixel(decoded, c.width - 1 - column, row), params))) {
        actualPixel = "mirrored pixel (" + std::to_string(column) + ", " + std::to_string(row) + ")";
      }
    }
  }
  EXPECT_TRUE(sameSample(got, want))
      << "expected " << (c.column >= 0 ? "mirrored pixel (" + std::to_string(c.column) + ", " +
                                             std::to_string(c.row) + ")"
                                       : std::string("the cap wall"))
      << " " << describe(want) << ", got " << describe(got) << " = " << actualPixel;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleWallPixelTest,
    ::testing::Values(
        PixelCase{"BandTopReadsTheLastRow", 16, 8, 0.5, kBandTop, 1.0, 2, 7},
        PixelCase{"BandBottomReadsRowZero", 16, 8, 0.5, kBandBottom, 1.0, 2, 0},
        PixelCase{"EquatorReadsTheMiddleRow", 16, 8, 0.5, kHalfPi, 1.0, 2, 4},
        PixelCase{"EquatorOddHeightFloors", 5, 5, 0.5, kHalfPi, 1.0, 0, 2},
        PixelCase{"JustAboveTheBandIsCap", 16, 8, 0.5, std::nextafter(kBandTop, 0.0), 1.0, -1, 0},
        PixelCase{"JustBelowTheBandIsCap", 16, 8, 0.5, std::nextafter(kBandBottom, 4.0), 1.0, -1, 0},
        PixelCase{"TopPoleIsCap", 16, 8, 0.5, 0.0, 0.0, -1, 0},
        PixelCase{"BottomPoleIsCap", 16, 8, 0.5, kPi, 0.0, -1, 0},
        PixelCase{"NegativeThetaIsCap", 16, 8, 0.5, -1.0, 0.0, -1, 0},
        PixelCase{"NaNThetaIsCap", 16, 8, 0.5, kNaN, 0.0, -1, 0},
        // xShift 0.5: no turn, longitude 0 reads the decoded picture's last column.
        PixelCase{"NoTurnLongitudeZero", 16, 8, 0.5, kHalfPi, 0.0, 0, 4},
        PixelCase{"NoTurnHalfTurn", 16, 8, 0.5, kHalfPi, kPi, 8, 4},
        PixelCase{"NoTurnFullTurnWrapsToZero", 16, 8, 0.5, kHalfPi, kFullTurn, 0, 4},
        PixelCase{"NoTurnJustBelowFullTurn", 16, 8, 0.5, kHalfPi, std::nextafter(kFullTurn, 0.0), 15, 4},
        PixelCase{"NoTurnSmallNegativeLongitude", 16, 8, 0.5, kHalfPi, -1e-9, 15, 4},
        PixelCase{"NoTurnNegativeZeroLongitude", 16, 8, 0.5, kHalfPi, -0.0, 0, 4},
        PixelCase{"NoTurnSeveralTurns", 16, 8, 0.5, kHalfPi, 3 * kFullTurn + 1.0, 2, 4},
        PixelCase{"HalfTurnFromZeroShift", 16, 8, 0.0, kHalfPi, 0.0, 8, 4},
        PixelCase{"HalfTurnFromShiftOne", 16, 8, 1.0, kHalfPi, 0.0, 8, 4},
        PixelCase{"HalfTurnOddWidthFloors", 5, 3, 0.0, kHalfPi, 0.0, 2, 1},
        PixelCase{"QuarterTurn", 16, 8, 0.75, kHalfPi, 0.0, 4, 4},
        PixelCase{"NaNLongitudeTakesTheLastColumn", 16, 8, 0.5, kHalfPi, kNaN, 15, 4},
        PixelCase{"InfiniteLongitudeTakesTheLastColumn", 16, 8, 0.5, kHalfPi, kInf, 15, 4},
        PixelCase{"NaNShiftTakesTheLastColumn", 16, 8, kNaN, kHalfPi, 0.0, 15, 4},
        PixelCase{"OnePixelPictureBandTop", 1, 1, 0.5, kBandTop, 2.0, 0, 0},
        PixelCase{"OnePixelPictureBandBottom", 1, 1, 0.3, kBandBottom, 6.0, 0, 0},
        PixelCase{"OnePixelPictureNaNLongitude", 1, 1, 0.5, 1.0, kNaN, 0, 0}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- wall values

struct WallCase {
  const char* name;
  Rgba pixel;
  double thicknessMax;
  double thicknessMin;
  double inset;
  double thickness;
};

void PrintTo(const WallCase& c, std::ostream* os) { *os << c.name; }

class SampleWallValueTest : public ::testing::TestWithParam<WallCase> {};

TEST_P(SampleWallValueTest, BrightnessSetsInsetAndThickness) {
  const WallCase& c = GetParam();
  const RgbaImage prepared = preparePicture(solidPicture(1, 1, c.pixel));
  GlobeParams params;
  params.thicknessMax = c.thicknessMax;
  params.thicknessMin = c.thicknessMin;
  const WallSampler sampler(prepared, params);
  for (double theta : {kBandTop, 1.0, kHalfPi, 2.0, kBandBottom}) {
    for (double phi : {0.0, 1.0, 3.0, 6.0}) {
      const WallSample s = sampler.sampleWall(theta, phi);
      EXPECT_NEAR(s.inset, c.inset, 1e-5) << "theta " << theta << ", phi " << phi;
      EXPECT_NEAR(s.thickness, c.thickness, 1e-5) << "theta " << theta << ", phi " << phi;
      EXPECT_TRUE(sameSample(s, wallOf(c.pixel, params)))
          << "not the exact rule: " << describe(s) << " vs " << describe(wallOf(c.pixel, params));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleWallValueTest,
    ::testing::Values(
        WallCase{"White", {255, 255, 255, 255}, 2.4, 0.6, 0.9, 0.6},
        WallCase{"TransparentWhiteIsWhite", {255, 255, 255, 0}, 2.4, 0.6, 0.9, 0.6},
        WallCase{"Black", {0, 0, 0, 255}, 2.4, 0.6, 0.0, 2.4},
        WallCase{"TransparentBlackIsBlack", {0, 0, 0, 0}, 2.4, 0.6, 0.0, 2.4},
        WallCase{"Grey128", {128, 128, 128, 255}, 2.4, 0.6, 0.451765, 1.496471},
        WallCase{"PureRedIsOneThird", {255, 0, 0, 255}, 2.4, 0.6, 0.3, 1.8},
        WallCase{"ChannelsAreSummed", {0, 51, 204, 17}, 2.4, 0.6, 0.3, 1.8},
        WallCase{"OtherThicknesses", {255, 255, 255, 255}, 5.0, 1.0, 2.0, 1.0},
        // d < 0: a bright pixel thickens the wall and pushes the outer surface out.
        WallCase{"MinAboveMaxWhite", {255, 255, 255, 255}, 1.0, 3.0, -1.0, 3.0},
        WallCase{"MinAboveMaxBlack", {0, 0, 0, 255}, 1.0, 3.0, 0.0, 1.0}),
    [](const ::testing::TestParamInfo<WallCase>& info) { return std::string(info.param.name); });

TEST(SampleWall, CapsCarryTheFullWallOnTheSphere) {
  const RgbaImage prepared = preparePicture(solidPicture(4, 4, {255, 255, 255, 255}));
  GlobeParams params;
  params.thicknessMax = 3.3;
  params.thicknessMin = 0.2;
  const WallSampler sampler(prepared, params);
  EXPECT_EQ(sampler.caps().inset, 0.0);
  EXPECT_EQ(sampler.caps().thickness, 3.3);
  for (double theta : {0.0, 0.3, std::nextafter(kBandTop, 0.0), std::nextafter(kBandBottom, 4.0),
                       3.0, kPi}) {
    const WallSample s = sampler.sampleWall(theta, 1.0);
    EXPECT_EQ(s.inset, 0.0) << "theta " << theta;
    EXPECT_EQ(s.thickness, 3.3) << "theta " << theta;
  }
}

// ---------------------------------------------------------------- the pieces

// The public pieces must make up sampleWall exactly, and each must follow the
// rule, over a dense sweep of angles and a range of turns and picture sizes.
TEST(WallSamplerPieces, AgreeWithSampleWallAndTheRuleOnADenseSweep) {
  std::vector<double> thetas = {kBandTop, kBandBottom, kHalfPi, std::nextafter(kBandTop, 0.0),
                                std::nextafter(kBandTop, 4.0), std::nextafter(kBandBottom, 0.0),
                                std::nextafter(kBandBottom, 4.0), 0.0, kPi, kNaN, kInf, -kInf};
  for (int i = 0; i <= 200; ++i) thetas.push_back(kPi * (static_cast<double>(i) / 200.0));
  for (int i = 0; i < 600; ++i) thetas.push_back(-0.2 + (kPi + 0.4) * i / 599.0);

  std::vector<double> phis = {0.0, -0.0, kFullTurn, std::nextafter(kFullTurn, 0.0),
                              std::nextafter(kFullTurn, 7.0), -kFullTurn, 1e-300, -1e-300,
                              kNaN, kInf, -kInf, 1e17};
  for (int j = 0; j <= 800; ++j) phis.push_back((static_cast<double>(j) / 800.0) * kFullTurn);
  for (int j = 0; j < 400; ++j) phis.push_back(-7.0 + 21.0 * j / 399.0);

  const std::pair<int32_t, int32_t> sizes[] = {{16, 8}, {7, 5}, {1, 1}, {1, 9}, {13, 1}};
  for (const auto& [width, height] : sizes) {
    const RgbaImage decoded = indexPicture(width, height);
    const RgbaImage prepared = preparePicture(copyPicture(decoded));
    for (double xShift : {0.5, 0.0, 1.0, 0.3, 0.75, -0.25, 2.6}) {
      SCOPED_TRACE("picture " + std::to_string(width) + "x" + std::to_string(height) +
                   ", xShift " + std::to_string(xShift));
      GlobeParams params;
      params.xShift = xShift;
      const WallSampler sampler(prepared, params);

      for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
          ASSERT_TRUE(sameSample(sampler.atPixel(column, row),
                                 wallOf(decodedPixel(decoded, width - 1 - column, row), params)))
              << "atPixel(" << column << ", " << row << ")";
        }
      }
      for (double phi : phis) {
        const int32_t column = sampler.columnFor(phi);
        ASSERT_EQ(column, referenceColumn(phi, xShift, width)) << "columnFor(" << phi << ")";
      }
      for (double theta : thetas) {
        ASSERT_EQ(WallSampler::inBand(theta), referenceInBand(theta)) << "inBand(" << theta << ")";
        if (referenceInBand(theta)) {
          ASSERT_EQ(sampler.rowFor(theta), referenceRow(theta, height)) << "rowFor(" << theta << ")";
        }
        for (size_t k = 0; k < phis.size(); k += (k < 12 ? 1 : 7)) {  // every special, then a subset
          const double phi = phis[k];
          const WallSample composed =
              WallSampler::inBand(theta) ? sampler.atPixel(sampler.columnFor(phi), sampler.rowFor(theta))
                                         : sampler.caps();
          ASSERT_TRUE(sameSample(sampler.sampleWall(theta, phi), composed))
              << "sampleWall(" << theta << ", " << phi << ")";
        }
      }
    }
  }
}

TEST(WallSamplerPieces, NaNAnglesStayInsideThePicture) {
  const RgbaImage prepared = preparePicture(indexPicture(16, 8));
  const WallSampler sampler(prepared, GlobeParams{});
  EXPECT_EQ(sampler.columnFor(kNaN), 15);
  EXPECT_EQ(sampler.columnFor(kInf), 15);
  EXPECT_EQ(sampler.columnFor(-kInf), 15);
  const int32_t row = sampler.rowFor(kNaN);
  EXPECT_TRUE(row >= 0 && row < 8) << "rowFor(NaN) = " << row;
  EXPECT_FALSE(WallSampler::inBand(kNaN));
}

}  // namespace
}  // namespace quorvel
