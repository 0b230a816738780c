// The vertex pool: welding by grid cell, dense first-use numbering, stored
// positions that never move.
#include "mesh/mesh_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::doubleBits;

void expectSamePosition(const Vec3& actual, const Vec3& expected) {
  EXPECT_EQ(doubleBits(actual.x), doubleBits(expected.x)) << actual.x << " vs " << expected.x;
  EXPECT_EQ(doubleBits(actual.y), doubleBits(expected.y)) << actual.y << " vs " << expected.y;
  EXPECT_EQ(doubleBits(actual.z), doubleBits(expected.z)) << actual.z << " vs " << expected.z;
}

TEST(MeshBuilder, NumbersNewCellsDenselyInOrderOfFirstUse) {
  MeshBuilder builder;
  EXPECT_TRUE(builder.vertices().empty());
  EXPECT_EQ(builder.addVertex({1, 2, 3}), 0u);
  EXPECT_EQ(builder.addVertex({4, 5, 6}), 1u);
  EXPECT_EQ(builder.addVertex({1, 2, 3}), 0u);  // already welded
  EXPECT_EQ(builder.addVertex({-1, -2, -3}), 2u);
  EXPECT_EQ(builder.addVertex({4, 5, 6}), 1u);
  ASSERT_EQ(builder.vertices().size(), 3u);
  expectSamePosition(builder.vertices()[0], {1, 2, 3});
  expectSamePosition(builder.vertices()[1], {4, 5, 6});
  expectSamePosition(builder.vertices()[2], {-1, -2, -3});
}

TEST(MeshBuilder, WeldedPositionNeverMovesTheStoredOne) {
  MeshBuilder builder;
  EXPECT_EQ(builder.addVertex({1, 2, 3}), 0u);
  EXPECT_EQ(builder.addVertex({1 + 3e-7, 2, 3}), 0u);
  EXPECT_EQ(builder.addVertex({1 - 4e-7, 2 + 4e-7, 3 - 4e-7}), 0u);
  ASSERT_EQ(builder.vertices().size(), 1u);
  expectSamePosition(builder.vertices()[0], {1, 2, 3});

  // Whichever position comes first is the one kept, unsnapped.
  MeshBuilder other;
  other.addVertex({1 + 3e-7, 2, 3});
  other.addVertex({1, 2, 3});
  ASSERT_EQ(other.vertices().size(), 1u);
  expectSamePosition(other.vertices()[0], {1 + 3e-7, 2, 3});
}

struct WeldCase {
  const char* name;
  Vec3 first;
  Vec3 second;
  bool welds;
};

void PrintTo(const WeldCase& c, std::ostream* os) { *os << c.name; }

class WeldCellTest : public ::testing::TestWithParam<WeldCase> {};

TEST_P(WeldCellTest, WeldsExactlyWithinOneCell) {
  const WeldCase& c = GetParam();
  MeshBuilder builder;
  const uint32_t a = builder.addVertex(c.first);
  const uint32_t b = builder.addVertex(c.second);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, c.welds ? 0u : 1u);
  EXPECT_EQ(builder.vertices().size(), c.welds ? 1u : 2u);
  expectSamePosition(builder.vertices()[0], c.first);
}

const double kNaN = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Cells, WeldCellTest,
    ::testing::Values(
        WeldCase{"WithinACell", {1, 2, 3}, {1 + 3e-7, 2, 3}, true},
        // 2e-8 apart but on either side of the boundary at 5e-7.
        WeldCase{"AcrossABoundary", {4.9e-7, 0, 0}, {5.1e-7, 0, 0}, false},
        WeldCase{"HalfRoundsAwayFromZero", {5e-7, 0, 0}, {0, 0, 0}, false},
        WeldCase{"MinusHalfRoundsAwayFromZero", {-5e-7, 0, 0}, {0, 0, 0}, false},
        WeldCase{"PlusAndMinusHalfDiffer", {5e-7, 0, 0}, {-5e-7, 0, 0}, false},
        WeldCase{"HalfJoinsTheCellAbove", {5e-7, 0, 0}, {1e-6, 0, 0}, true},
        WeldCase{"OneAndAHalfIsTwo", {1.5e-6, 0, 0}, {2e-6, 0, 0}, true},
        WeldCase{"TwoAndAHalfIsThree", {2.5e-6, 0, 0}, {3e-6, 0, 0}, true},
        WeldCase{"TwoAndAHalfIsNotTwo", {2.5e-6, 0, 0}, {2e-6, 0, 0}, false},
        // 0.0001245 / 1e-6 is exactly 124.5.
        WeldCase{"DivisionJoinsTheCellAbove", {0.0001245, 0, 0}, {0.000125, 0, 0}, true},
        WeldCase{"DivisionLeavesTheCellBelow", {0.0001245, 0, 0}, {0.000124, 0, 0}, false},
        WeldCase{"NegativeZeroIsZero", {-0.0, -0.0, -0.0}, {0, 0, 0}, true},
        WeldCase{"DifferInYOnly", {7, 1e-6, 9}, {7, 2e-6, 9}, false},
        WeldCase{"DifferInZOnly", {7, 8, 9}, {7, 8, 9 + 1e-6}, false},
        WeldCase{"NaNIsTheZeroCell", {kNaN, 1, 2}, {4e-7, 1, 2}, true},
        WeldCase{"NaNIsNotCellOne", {kNaN, 1, 2}, {1e-6, 1, 2}, false},
        WeldCase{"NaNInEveryCoordinate", {kNaN, kNaN, kNaN}, {0, -0.0, 3e-7}, true},
        WeldCase{"InfinityIsTheZeroCell", {0, HUGE_VAL, 0}, {0, 0, 0}, true},
        WeldCase{"OutOfRangeIsTheZeroCell", {1e200, -1e200, 0}, {0, 0, 0}, true}),
    [](const ::testing::TestParamInfo<WeldCase>& info) { return std::string(info.param.name); });

// The closing sample of a circle (angle 2pi, sine about -2e-15) must weld with
// the first one.
TEST(MeshBuilder, ClosedRingOf801SamplesGives800Vertices) {
  MeshBuilder builder;
  std::vector<uint32_t> ring;
  for (uint32_t j = 0; j <= 800; ++j) {
    const double phi = (static_cast<double>(j) / 800.0) * 6.283185307179586;
    ring.push_back(builder.addVertex({std::cos(phi) * 8.7, std::sin(phi) * 8.7, -39.0}));
  }
  EXPECT_EQ(builder.vertices().size(), 800u);
  for (uint32_t j = 0; j < 800; ++j) EXPECT_EQ(ring[j], j);
  EXPECT_EQ(ring[800], ring[0]);
  expectSamePosition(builder.vertices()[0], {8.7, 0.0, -39.0});
}

// Reference: a std::map from the three quantised integers to the first index.
class ReferencePool {
 public:
  uint32_t add(const Vec3& p, std::vector<Vec3>& stored) {
    const auto key = std::make_tuple(cell(p.x), cell(p.y), cell(p.z));
    auto [it, inserted] = index_.emplace(key, static_cast<uint32_t>(stored.size()));
    if (inserted) stored.push_back(p);
    return it->second;
  }

 private:
  static int64_t cell(double v) {
    const double q = v / 1e-6;
    if (!(q >= -9223372036854775808.0 && q < 9223372036854775808.0)) return 0;
    return std::llround(q);
  }
  std::map<std::tuple<int64_t, int64_t, int64_t>, uint32_t> index_;
};

// Enough distinct cells to grow the table many times, with repeats of every
// kind mixed in: exact repeats, in-cell jitter, neighbours across a boundary,
// the zero cell, non-finite coordinates, and keys whose low bits coincide so
// that they crowd into the same slots at every table size.
TEST(MeshBuilder, AgreesWithAnOrderedMapOnManyPositions) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> wide(-50.0, 50.0);
  std::uniform_int_distribution<int64_t> smallCell(-300, 300);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vec3> added;
  added.reserve(400000);

  for (int i = 0; i < 150000; ++i) added.push_back({wide(random), wide(random), wide(random)});
  for (int i = 0; i < 60000; ++i) {
    // Cells near the origin, at and around the half-way points.
    const double offsets[] = {0.0, 0.5, -0.5, 0.49999999, 0.50000001, 0.3};
    auto nearCell = [&]() {
      return (static_cast<double>(smallCell(random)) + offsets[random() % 6]) * 1e-6;
    };
    added.push_back({nearCell(), nearCell(), nearCell()});
  }
  for (int64_t m = 0; m < 3000; ++m) {
    // qz = m * 2^20 (and qx, qy = 0): equal low 20 bits in all three keys.
    added.push_back({0.0, 0.0, static_cast<double>(m << 20) * 1e-6});
  }
  added.push_back({0, 0, 0});
  added.push_back({std::nan(""), 0, 0});
  added.push_back({HUGE_VAL, -HUGE_VAL, 1e300});
  // Repeats of earlier positions, exact or moved by far less than a cell.
  const size_t firstPass = added.size();
  for (int i = 0; i < 150000; ++i) {
    Vec3 p = added[random() % firstPass];
    if (i % 2 == 0) p.x += (unit(random) - 0.5) * 1e-12;
    added.push_back(p);
  }
  std::shuffle(added.begin() + static_cast<long>(firstPass), added.end(), random);

  MeshBuilder builder;
  ReferencePool reference;
  std::vector<Vec3> referenceStored;
  for (size_t i = 0; i < added.size(); ++i) {
    const uint32_t expected = reference.add(added[i], referenceStored);
    const uint32_t actual = builder.addVertex(added[i]);
    ASSERT_EQ(actual, expected) << "position " << i << " (" << added[i].x << ", " << added[i].y
                                << ", " << added[i].z << ")";
  }
  ASSERT_EQ(builder.vertices().size(), referenceStored.size());
  EXPECT_GT(referenceStored.size(), 200000u);
  for (size_t i = 0; i < referenceStored.size(); ++i) {
    const Vec3& a = builder.vertices()[i];
    const Vec3& e = referenceStored[i];
    // NaN coordinates compare by bit pattern.
    ASSERT_TRUE(doubleBits(a.x) == doubleBits(e.x) && doubleBits(a.y) == doubleBits(e.y) &&
                doubleBits(a.z) == doubleBits(e.z))
        << "vertex " << i;
  }
}

}  // namespace
}  // namespace quorvel
