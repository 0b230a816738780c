// The lithophane rule: which pixel a shell point reads, and the wall that
// pixel makes.
#include "geometry/picture_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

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

// Every pixel of the decoded picture has its own red value, so no two pixels
// make the same wall.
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

// Column and row are checked through the public pieces, and the wall through
// the pixel they name: every pixel of the index picture makes its own wall.
TEST_P(SampleWallPixelTest, ReadsTheExpectedPixel) {
  const PixelCase& c = GetParam();
  const RgbaImage prepared = preparePicture(indexPicture(c.width, c.height));
  GlobeParams params;
  params.xShift = c.xShift;
  const WallSampler sampler(prepared, params);
  const WallSample got = sampler.sampleWall(c.theta, c.phi);

  if (c.column < 0) {
    EXPECT_FALSE(WallSampler::inBand(c.theta));
    EXPECT_EQ(got.inset, 0.0);
    EXPECT_EQ(got.thickness, 2.4);
    return;
  }
  EXPECT_TRUE(WallSampler::inBand(c.theta));
  EXPECT_EQ(sampler.columnFor(c.phi), c.column);
  EXPECT_EQ(sampler.rowFor(c.theta), c.row);
  EXPECT_TRUE(sameSample(got, sampler.atPixel(c.column, c.row)))
      << "expected mirrored pixel (" << c.column << ", " << c.row << ") "
      << describe(sampler.atPixel(c.column, c.row)) << ", got " << describe(got);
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

// ---------------------------------------------------------------- worked walls

// A 4 x 3 grey ramp: decoded pixel (c, r) is grey 17k in every channel with
// k = 1 + c + 4r, so b = 51k / 765 = k / 15 and, with the default walls
// (tMax 2.4, tMin 0.6), inset = 1.8 (k / 15) / 2 = 0.06k and
// thickness = (1 - k / 15) 1.8 + 0.6 = 2.4 - 0.12k. Mirroring puts decoded
// column 3 - c at column c, so mirrored pixel (c, r) has k = 4 + 4r - c.
RgbaImage greyRamp() {
  return makePicture(4, 3, [](int32_t column, int32_t row) {
    const uint8_t grey = static_cast<uint8_t>(17 * (1 + column + 4 * row));
    return Rgba{grey, grey, grey, 255};
  });
}

struct WorkedCase {
  const char* name;
  double xShift;
  double theta;
  double phi;
  int32_t column;  // of the mirrored picture
  int32_t row;
  double inset;
  double thickness;
};

void PrintTo(const WorkedCase& c, std::ostream* os) { *os << c.name; }

class WorkedWallTest : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedWallTest, GivesTheHandWorkedPixelAndWall) {
  const WorkedCase& c = GetParam();
  const RgbaImage prepared = preparePicture(greyRamp());
  GlobeParams params;
  params.xShift = c.xShift;
  const WallSampler sampler(prepared, params);
  const WallSample got = sampler.sampleWall(c.theta, c.phi);
  EXPECT_TRUE(WallSampler::inBand(c.theta));
  EXPECT_EQ(sampler.columnFor(c.phi), c.column);
  EXPECT_EQ(sampler.rowFor(c.theta), c.row);
  EXPECT_NEAR(got.inset, c.inset, 1e-12);
  EXPECT_NEAR(got.thickness, c.thickness, 1e-12);
}

// Where the rounding decides. u = ((phi mod 2pi) + (xShift - 0.5) 2pi) mod 2pi
// / 2pi, column = floor(u 4) clamped to 3; v = 1 - (theta - pi/4) / (pi/2),
// row = floor(v 3) clamped to 2. The caps are in the table above.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedWallTest,
    ::testing::Values(
        // u = 0, column 0; v = 0.5, 1.5 floors to row 1; k = 8.
        WorkedCase{"EquatorAtLongitudeZero", 0.5, kHalfPi, 0.0, 0, 1, 0.48, 1.44},
        // 2pi mod 2pi = 0: the seam belongs to column 0; k = 8.
        WorkedCase{"FullTurnIsLongitudeZero", 0.5, kHalfPi, kFullTurn, 0, 1, 0.48, 1.44},
        // u = 1 - 1.4e-16, u 4 just under 4: column 3; k = 5.
        WorkedCase{"JustShortOfAFullTurnIsTheLastColumn", 0.5, kHalfPi, std::nextafter(kFullTurn, 0.0),
                   3, 1, 0.30, 1.80},
        // -1e-300 mod 2pi is -1e-300; adding 2pi rounds to 2pi, which the
        // second mod takes to 0: column 0, not 3; k = 8.
        WorkedCase{"TinyNegativeLongitudeRoundsOntoTheSeam", 0.5, kHalfPi, -1e-300, 0, 1, 0.48, 1.44},
        // pi + pi = 2pi exactly, mod 2pi = 0: column 0; k = 8.
        WorkedCase{"ShiftOneTurnsLongitudePiOntoTheSeam", 1.0, kHalfPi, kPi, 0, 1, 0.48, 1.44},
        // -pi mod 2pi = -pi, + 2pi = pi, u = 0.5, u 4 = 2 exactly: column 2; k = 6.
        WorkedCase{"ShiftZeroTurnsHalfWay", 0.0, kHalfPi, 0.0, 2, 1, 0.36, 1.68},
        // A shift of 2pi mod 2pi = 0: column 0; k = 8.
        WorkedCase{"ShiftOneAndAHalfIsAWholeTurn", 1.5, kHalfPi, 0.0, 0, 1, 0.48, 1.44},
        // -2pi mod 2pi = -0, not below 0, so u = -0: column 0; k = 8.
        WorkedCase{"ShiftMinusAHalfIsAWholeTurnBack", -0.5, kHalfPi, 0.0, 0, 1, 0.48, 1.44},
        // u = 0.25 exactly, u 4 = 1 floors to 1, not 0; k = 7.
        WorkedCase{"QuarterShiftLandsOnAColumnEdge", 0.75, kHalfPi, 0.0, 1, 1, 0.42, 1.56},
        // (xShift - 0.5) 2pi = -2^-54 2pi = -3.5e-16, under half the spacing
        // of doubles at 2pi (4.4e-16): -3.5e-16 + 2pi is 2pi, u = 1, u 4 = 4,
        // clamped to column 3; k = 5.
        WorkedCase{"ShiftAHairUnderAHalfIsClampedToTheLastColumn", std::nextafter(0.5, 0.0), kHalfPi,
                   0.0, 3, 1, 0.30, 1.80},
        // NaN fails both clamp tests and takes the upper one: column 3; k = 5.
        WorkedCase{"NaNLongitudeTakesTheLastColumn", 0.5, kHalfPi, kNaN, 3, 1, 0.30, 1.80},
        // v = 1, v 3 = 3, clamped to row 2; u = 0, column 0; k = 12.
        WorkedCase{"BandTopIsClampedToTheLastRow", 0.5, kBandTop, 0.0, 0, 2, 0.72, 0.96},
        // 3pi/4 - pi/4 is pi/2 exactly, v = 0: row 0; u = 0.5, column 2; k = 2.
        WorkedCase{"BandBottomReadsRowZero", 0.5, kBandBottom, kPi, 2, 0, 0.12, 2.16}),
    [](const ::testing::TestParamInfo<WorkedCase>& info) { return std::string(info.param.name); });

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
      EXPECT_NEAR(s.inset, c.inset, 1e-12) << "theta " << theta << ", phi " << phi;
      EXPECT_NEAR(s.thickness, c.thickness, 1e-12) << "theta " << theta << ", phi " << phi;
    }
  }
}

// b = (r + g + b) / 765, d = tMax - tMin: inset = d b / 2, thickness = (1 - b) d + tMin.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleWallValueTest,
    ::testing::Values(
        WallCase{"White", {255, 255, 255, 255}, 2.4, 0.6, 0.9, 0.6},  // b = 1
        WallCase{"TransparentWhiteIsWhite", {255, 255, 255, 0}, 2.4, 0.6, 0.9, 0.6},
        WallCase{"Black", {0, 0, 0, 255}, 2.4, 0.6, 0.0, 2.4},  // b = 0
        WallCase{"TransparentBlackIsBlack", {0, 0, 0, 0}, 2.4, 0.6, 0.0, 2.4},
        // b = 384 / 765: inset 0.9 b = 345.6 / 765, thickness 2.4 - 1.8 b = 2.4 - 691.2 / 765.
        WallCase{"Grey128", {128, 128, 128, 255}, 2.4, 0.6, 0.45176470588235294, 1.4964705882352941},
        WallCase{"PureRedIsOneThird", {255, 0, 0, 255}, 2.4, 0.6, 0.3, 1.8},  // b = 1/3
        WallCase{"ChannelsAreSummed", {0, 51, 204, 17}, 2.4, 0.6, 0.3, 1.8},  // 255 / 765 again
        WallCase{"OtherThicknesses", {255, 255, 255, 255}, 5.0, 1.0, 2.0, 1.0},  // d = 4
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

// NaN and the infinities fail both clamp tests and take the upper one, so no
// angle reads outside the picture.
TEST(WallSamplerPieces, NaNAnglesStayInsideThePicture) {
  const RgbaImage prepared = preparePicture(indexPicture(16, 8));
  const WallSampler sampler(prepared, GlobeParams{});
  EXPECT_EQ(sampler.columnFor(kNaN), 15);
  EXPECT_EQ(sampler.columnFor(kInf), 15);
  EXPECT_EQ(sampler.columnFor(-kInf), 15);
  EXPECT_EQ(sampler.rowFor(kNaN), 7);
  EXPECT_FALSE(WallSampler::inBand(kNaN));
}

}  // namespace
}  // namespace quorvel
