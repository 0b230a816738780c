// Grid snapping: the one rule by which positions are compared, so every
// rounding decision is pinned here.
#include "mesh/quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "mesh/mesh_builder.h"
#include "mesh/triangle_filter.h"

namespace quorvel {
namespace {

struct QuantizeCase {
  const char* name;
  double value;
  double step;
  int64_t expected;
};

void PrintTo(const QuantizeCase& c, std::ostream* os) { *os << c.name; }

class QuantizeTest : public ::testing::TestWithParam<QuantizeCase> {};

TEST_P(QuantizeTest, RoundsTheQuotient) {
  const QuantizeCase& c = GetParam();
  EXPECT_EQ(quantize(c.value, c.step), c.expected)
      << c.name << ": " << c.value << " / " << c.step << " = " << c.value / c.step;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    WeldStep, QuantizeTest,
    ::testing::Values(
        // 0.0001245 / 1e-6 is exactly 124.5; times 1e6 it would be 124.49999999999999.
        QuantizeCase{"DividesNotMultiplies", 0.0001245, kWeldStep, 125},
        QuantizeCase{"DividesNotMultipliesNegative", -0.0001245, kWeldStep, -125},
        // 7.5 by division, 7.499999999999999 by multiplication.
        QuantizeCase{"DividesNotMultipliesSmall", 7.499999999999999e-06, kWeldStep, 8},
        QuantizeCase{"HalfUp", 5e-7, kWeldStep, 1},
        QuantizeCase{"HalfDown", -5e-7, kWeldStep, -1},
        QuantizeCase{"OneAndAHalf", 1.5e-6, kWeldStep, 2},
        QuantizeCase{"TwoAndAHalf", 2.5e-6, kWeldStep, 3},
        QuantizeCase{"JustBelowHalf", 4.9e-7, kWeldStep, 0},
        QuantizeCase{"JustAboveHalf", 5.1e-7, kWeldStep, 1},
        QuantizeCase{"Zero", 0.0, kWeldStep, 0},
        QuantizeCase{"NegativeZero", -0.0, kWeldStep, 0},
        QuantizeCase{"NaN", kNaN, kWeldStep, 0},
        QuantizeCase{"PlusInfinity", kInf, kWeldStep, 0},
        QuantizeCase{"MinusInfinity", -kInf, kWeldStep, 0},
        QuantizeCase{"QuotientTooLarge", 1e14, kWeldStep, 0},
        QuantizeCase{"QuotientTooSmall", -1e14, kWeldStep, 0},
        QuantizeCase{"LargeInRange", 1e12, kWeldStep, 1000000000000000000}),
    [](const ::testing::TestParamInfo<QuantizeCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    RepeatKeyStep, QuantizeTest,
    ::testing::Values(
        QuantizeCase{"SmallNegativeIsZero", -0.00004, kRepeatKeyStep, 0},
        QuantizeCase{"HalfUp", 0.00005, kRepeatKeyStep, 1},
        QuantizeCase{"HalfDown", -0.00005, kRepeatKeyStep, -1},
        QuantizeCase{"TwoAndAHalf", 0.00025, kRepeatKeyStep, 3},
        // The quotient is 1.4999999999999998.
        QuantizeCase{"NotQuiteOneAndAHalf", 0.00015, kRepeatKeyStep, 1},
        QuantizeCase{"ManyDigits", 12.3456789, kRepeatKeyStep, 123457},
        // 24.499999999999996 by division, 24.5 by multiplication.
        QuantizeCase{"DividesNotMultiplies", 0.00245, kRepeatKeyStep, 24},
        QuantizeCase{"DividesNotMultipliesNegative", -0.00245, kRepeatKeyStep, -24},
        QuantizeCase{"SameCellAsOne", 1.00004, kRepeatKeyStep, 10000},
        QuantizeCase{"NextCellAfterOne", 1.00005, kRepeatKeyStep, 10001},
        QuantizeCase{"OneAndAHalf", 1.5, kRepeatKeyStep, 15000},
        QuantizeCase{"MinusTwo", -2.0, kRepeatKeyStep, -20000}),
    [](const ::testing::TestParamInfo<QuantizeCase>& info) { return std::string(info.param.name); });

// Step 1 puts the int64 range boundaries and the rounding of large odd
// integers within reach; a floor(q + 0.5) rounding fails several of these.
INSTANTIATE_TEST_SUITE_P(
    UnitStep, QuantizeTest,
    ::testing::Values(
        QuantizeCase{"LargestBelowHalf", 0.49999999999999994, 1.0, 0},
        QuantizeCase{"LargestBelowHalfNegative", -0.49999999999999994, 1.0, 0},
        QuantizeCase{"HalfAwayFromZero", 2.5, 1.0, 3},
        QuantizeCase{"MinusHalfAwayFromZero", -2.5, 1.0, -3},
        QuantizeCase{"OddBeyondFractions", 4503599627370497.0, 1.0, 4503599627370497},
        QuantizeCase{"OddBeyondFractionsNegative", -4503599627370497.0, 1.0, -4503599627370497},
        QuantizeCase{"HalfBelowTwoToThe52", 4503599627370495.5, 1.0, 4503599627370496},
        QuantizeCase{"MinimumInt64", -9223372036854775808.0, 1.0, std::numeric_limits<int64_t>::min()},
        QuantizeCase{"TwoToThe63IsOutOfRange", 9223372036854775808.0, 1.0, 0},
        QuantizeCase{"LargestBelowTwoToThe63", 9223372036854774784.0, 1.0, 9223372036854774784},
        QuantizeCase{"BelowMinimumInt64", -9223372036854777856.0, 1.0, 0}),
    [](const ::testing::TestParamInfo<QuantizeCase>& info) { return std::string(info.param.name); });

// Against the C library's llround over the whole in-range domain: random
// magnitudes, exact halves and their floating-point neighbours.
TEST(QuantizeAgainstLlround, AgreesOnRandomAndHalfwayQuotients) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 62);
  std::uniform_int_distribution<int64_t> integer(-(int64_t{1} << 40), int64_t{1} << 40);
  const double steps[] = {kWeldStep, kRepeatKeyStep, 1.0, 0.25};
  for (int i = 0; i < 200000; ++i) {
    const double step = steps[i % 4];
    double q;
    switch (i % 3) {
      case 0:
        q = std::ldexp(mantissa(random), exponent(random));
        break;
      case 1:
        q = static_cast<double>(integer(random)) + 0.5;
        break;
      default:
        q = std::nextafter(static_cast<double>(integer(random)) + 0.5,
                           (i & 8) != 0 ? 1e300 : -1e300);
        break;
    }
    const double v = q * step;
    const double quotient = v / step;
    if (!(quotient > -9.2e18 && quotient < 9.2e18)) continue;
    ASSERT_EQ(quantize(v, step), std::llround(quotient)) << "v = " << v << ", step = " << step;
  }
}

TEST(WeldKey, QuantisesEachCoordinateAtTheWeldStep) {
  const WeldKey k = weldKeyOf({0.0001245, -5e-7, 12.3456789});
  EXPECT_EQ(k.qx, 125);
  EXPECT_EQ(k.qy, -1);
  EXPECT_EQ(k.qz, 12345679);

  const WeldKey nonFinite = weldKeyOf({std::nan(""), kInf, -0.0});
  EXPECT_EQ(nonFinite.qx, 0);
  EXPECT_EQ(nonFinite.qy, 0);
  EXPECT_EQ(nonFinite.qz, 0);
}

}  // namespace
}  // namespace quorvel
