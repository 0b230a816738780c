// The triangle filter: bore, degenerate and repeated triangles out, the rest
// unchanged and in order. Repeats are defined through text keys; a literal
// text-key filter below is the reference the real one must match exactly.
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "mesh/triangle_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

// ---------------------------------------------------------------- reference

int64_t keyCell(double v) {
  const double q = v / 1e-4;
  if (!(q >= -9223372036854775808.0 && q < 9223372036854775808.0)) return 0;
  return std::llround(q);
}

std::string vertexKey(const Vec3& p) {
  return std::to_string(keyCell(p.x)) + "," + std::to_string(keyCell(p.y)) + "," +
         std::to_string(keyCell(p.z));
}

std::string triangleKey(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  std::array<std::string, 3> keys = {vertexKey(p0), vertexKey(p1), vertexKey(p2)};
  std::sort(keys.begin(), keys.end());  // byte-wise
  return keys[0] + "|" + keys[1] + "|" + keys[2];
}

struct ReferenceResult {
  std::vector<Triangle> kept;
  size_t bore = 0;
  size_t degenerate = 0;
  size_t repeats = 0;
};

ReferenceResult referenceFilter(const std::vector<Vec3>& vertices,
                                const std::vector<Triangle>& triangles, const GlobeParams& params) {
  ReferenceResult result;
  const double d = params.cylinderOuter * 0.5 - params.cylinderThickness;
  const double boreRadius = d > 0.1 ? d : 0.1;
  const double limit = boreRadius - 0.1;
  std::unordered_set<std::string> seenKeys;
  for (const Triangle& t : triangles) {
    const Vec3& p0 = vertices[t.a];
    const Vec3& p1 = vertices[t.b];
    const Vec3& p2 = vertices[t.c];
    const double rMax = std::max({std::hypot(p0.x, p0.y), std::hypot(p1.x, p1.y), std::hypot(p2.x, p2.y)});
    const double zMax = std::max({p0.z, p1.z, p2.z});
    if (rMax < limit && zMax <= 0) {
      ++result.bore;
      continue;
    }
    const Vec3 u{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec3 v{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const double nx = u.y * v.z - u.z * v.y;
    const double ny = u.z * v.x - u.x * v.z;
    const double nz = u.x * v.y - u.y * v.x;
    if (std::sqrt((ny * ny + nx * nx) + nz * nz) < 1e-6) {
      ++result.degenerate;
      continue;
    }
    if (seenKeys.insert(triangleKey(p0, p1, p2)).second) {
      result.kept.push_back(t);
    } else {
      ++result.repeats;
    }
  }
  return result;
}

std::string str(const Triangle& t) {
  return "(" + std::to_string(t.a) + ", " + std::to_string(t.b) + ", " + std::to_string(t.c) + ")";
}

void expectSameTriangles(const std::vector<Triangle>& actual, const std::vector<Triangle>& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << "number of kept triangles";
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(actual[i].a == expected[i].a && actual[i].b == expected[i].b &&
                actual[i].c == expected[i].c)
        << "kept triangle " << i << ": expected " << str(expected[i]) << ", got " << str(actual[i]);
  }
}

// The reference is only as good as its keys: known key texts.
TEST(TriangleFilterReference, BuildsTheKnownKeyTexts) {
  EXPECT_EQ(vertexKey({1.5, -2, 0.00004}), "15000,-20000,0");
  EXPECT_EQ(vertexKey({-0.00004, 0.00005, -0.00005}), "0,1,-1");
  EXPECT_EQ(vertexKey({0.00025, 0.00015, 12.3456789}), "3,1,123457");
  EXPECT_EQ(triangleKey({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), "0,0,0|0,10000,0|10000,0,0");
  EXPECT_EQ(triangleKey({1.5, -2, 0}, {-0.25, 3, -1}, {0.0002, 0.0001, 0}),
            "-2500,30000,-10000|15000,-20000,0|2,1,0");
}

// ---------------------------------------------------------------- fixed cases

struct FilterCase {
  const char* name;
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  std::vector<size_t> kept;  // positions in `triangles` that survive
  double cylinderOuter = 17.4;
  double cylinderThickness = 2.0;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class TriangleFilterCaseTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TriangleFilterCaseTest, KeepsExactlyTheExpectedTriangles) {
  const FilterCase& c = GetParam();
  GlobeParams params;
  params.cylinderOuter = c.cylinderOuter;
  params.cylinderThickness = c.cylinderThickness;
  std::vector<Triangle> expected;
  for (size_t i : c.kept) expected.push_back(c.triangles[i]);
  const std::vector<Triangle> input = c.triangles;
  expectSameTriangles(filterTriangles(c.vertices, c.triangles, boreFilterLimit(globeDimensions(params))), expected);
  // The input is read only.
  expectSameTriangles(c.triangles, input);
  // The literal reference agrees with the table.
  expectSameTriangles(referenceFilter(c.vertices, c.triangles, params).kept, expected);
}

const double kBelowLimit = std::nextafter(6.6, 0.0);
const double kBelowMicro = std::nextafter(1e-6, 0.0);

// Well away from the bore: x >= 20, z = 1.
const std::vector<Vec3> kPlain = {
    {20, 0, 1},  // 0
    {21, 0, 1},  // 1
    {20, 1, 1},  // 2
    {25, 3, 1},  // 3
    {20, 0, 1},  // 4: same position as 0, another index
};

// Inside the bore radius, below the equator.
const std::vector<Vec3> kBore = {
    {1, 0, -1},            // 0
    {0, 1, -1},            // 1
    {0, 0, -2},            // 2
    {6.6, 0, -1},          // 3: exactly at the limit
    {kBelowLimit, 0, -1},  // 4
    {1, 0, 1e-9},          // 5: just above z = 0
    {1, 0, 0},             // 6: exactly z = 0
    {1, 0, -0.0},          // 7
    {4.7, 4.7, -1},        // 8: each coordinate inside, distance 6.65
    {0, -6.6, -1},         // 9
    {1, 0, 1},             // 10
    {0, 1, 1},             // 11
    {0, 0, 2},             // 12
    {1e-3, 0, -1},         // 13
    {0, 1e-3, -1},         // 14
    {-1e-3, -1e-3, -1.5},  // 15
    {10, 0, -1},           // 16
    {0, 10, -1},           // 17
};

INSTANTIATE_TEST_SUITE_P(
    Repeats, TriangleFilterCaseTest,
    ::testing::Values(
        FilterCase{"EmptyInput", kPlain, {}, {}},
        FilterCase{"ExactRepeatKeepsTheFirst", kPlain, {{0, 1, 2}, {0, 1, 3}, {0, 1, 2}}, {0, 1}},
        FilterCase{"ReversedWindingIsARepeat", kPlain, {{0, 1, 2}, {0, 2, 1}}, {0}},
        FilterCase{"RotatedCornersAreARepeat", kPlain, {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}, {0}},
        FilterCase{"TheFirstWindingSurvives", kPlain, {{2, 1, 0}, {0, 1, 2}, {1, 0, 2}}, {0}},
        FilterCase{"OtherIndicesSamePositions", kPlain, {{0, 1, 2}, {4, 1, 2}, {2, 4, 1}}, {0}},
        FilterCase{"SameKeyCellIsARepeat",
                   {{1, 0, 5}, {1.00004, 0, 5}, {2, 1, 5}, {1, 2, 5}},
                   {{0, 2, 3}, {1, 2, 3}},
                   {0}},
        FilterCase{"NextKeyCellIsNotARepeat",
                   {{1, 0, 5}, {1.00005, 0, 5}, {2, 1, 5}, {1, 2, 5}},
                   {{0, 2, 3}, {1, 2, 3}},
                   {0, 1}},
        FilterCase{"NegativeCoordinatesSameCell",
                   {{-10, -20, 5}, {-10.00004, -20.00004, 5}, {-11, -20, 5}, {-10, -21, 5}},
                   {{0, 2, 3}, {3, 2, 1}},
                   {0}},
        FilterCase{"NegativeCoordinatesNextCell",
                   {{-10, -20, 5}, {-10.00005, -20, 5}, {-11, -20, 5}, {-10, -21, 5}},
                   {{0, 2, 3}, {3, 2, 1}},
                   {0, 1}},
        // -0.00005 / 1e-4 is exactly -0.5: key -1, not 0.
        FilterCase{"MinusHalfCellIsNotZero",
                   {{-0.00005, 20, 5}, {0, 20, 5}, {1, 21, 5}, {0, 22, 5}},
                   {{0, 2, 3}, {1, 2, 3}},
                   {0, 1}},
        // -0.00004 gives key 0, the same as 0.
        FilterCase{"SmallNegativeIsZero",
                   {{-0.00004, 20, 5}, {0, 20, 5}, {1, 21, 5}, {0, 22, 5}},
                   {{0, 2, 3}, {1, 2, 3}},
                   {0}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Degenerate, TriangleFilterCaseTest,
    ::testing::Values(
        // Two equal corners: dropped, and its key must not hide the later
        // triangle whose third corner differs only below the key resolution.
        FilterCase{"RepeatedIndexLeavesNoKey",
                   {{10, 0, 1}, {11, 0, 1}, {10.00003, 0.00003, 1}},
                   {{0, 0, 1}, {0, 1, 2}},
                   {1}},
        FilterCase{"CollinearLeavesNoKey",
                   {{10, 0, 1}, {11, 0, 1}, {12, 0, 1}, {12, 0.00004, 1}},
                   {{0, 1, 2}, {0, 1, 3}},
                   {1}},
        FilterCase{"SamePositionTwoIndices", kPlain, {{0, 4, 1}, {0, 1, 2}}, {1}},
        // |u x v| = 1 * 1e-6 exactly.
        FilterCase{"CrossLengthExactlyOneMillionthIsKept",
                   {{20, 0, 1}, {21, 0, 1}, {20, 1e-6, 1}},
                   {{0, 1, 2}},
                   {0}},
        FilterCase{"CrossLengthJustBelowIsDropped",
                   {{20, 0, 1}, {21, 0, 1}, {20, kBelowMicro, 1}},
                   {{0, 1, 2}},
                   {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Bore, TriangleFilterCaseTest,
    ::testing::Values(
        FilterCase{"InsideAndBelowIsDropped", kBore, {{0, 1, 2}}, {}},
        FilterCase{"CornerExactlyAtTheLimitIsKept", kBore, {{3, 1, 2}}, {0}},
        FilterCase{"CornerJustInsideTheLimitIsDropped", kBore, {{4, 1, 2}}, {}},
        FilterCase{"CornerAtTheLimitOnTheYAxisIsKept", kBore, {{0, 9, 2}}, {0}},
        FilterCase{"DistanceNotCoordinatesDecides", kBore, {{8, 1, 2}}, {0}},
        FilterCase{"CornerJustAboveZeroIsKept", kBore, {{5, 1, 2}}, {0}},
        FilterCase{"HighestCornerAtZeroIsDropped", kBore, {{6, 1, 2}}, {}},
        FilterCase{"HighestCornerAtNegativeZeroIsDropped", kBore, {{7, 1, 2}}, {}},
        FilterCase{"UpperHalfIsKept", kBore, {{10, 11, 12}}, {0}},
        FilterCase{"DroppedBoreTriangleLeavesNoKey", kBore, {{6, 1, 2}, {5, 1, 2}}, {1}},
        // cylinderOuter / 2 - cylinderThickness <= 0.1: the limit is 0.
        FilterCase{"NoLimitWhenTheWallFillsTheNeck", kBore, {{0, 1, 2}, {13, 14, 15}}, {0, 1}, 17.4, 8.65},
        FilterCase{"NoLimitJustBelowTheFloor", kBore, {{13, 14, 15}}, {0}, 17.4, 8.6},
        FilterCase{"LimitFollowsTheParameters", kBore, {{16, 17, 2}}, {}, 40.0, 2.0},
        FilterCase{"DefaultLimitKeepsAWiderTriangle", kBore, {{16, 17, 2}}, {0}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- randomised

// Meshes made to hit every rule at once: clusters near the bore limits and
// far from them, coordinates on a 1e-4 grid at and around half cells (many
// negative), twins of vertices that differ below, at and above the key
// resolution, repeats in every corner order, repeated indices, collinear and
// near-threshold triangles.
struct RandomMesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
};

RandomMesh makeRandomMesh(uint64_t seed) {
  std::mt19937_64 random(seed);
  auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
  const Vec3 centres[] = {{0, 0, -1},  {0, 0, 0},     {6.6, 0, -0.5}, {0, -6.6, -2},
                          {20, -3, 5}, {-7, -0.5, -2}, {-0.003, 0.002, 0}, {4.7, 4.7, -1}};
  const double fractions[] = {0.0, 0.5, -0.5, 0.4999999, 0.5000001, 0.25, -0.75};
  const double twinShifts[] = {0.0, 1e-9, -1e-9, 3e-5, -3e-5, 5e-5, -5e-5, 6e-5, 1.2e-4};

  RandomMesh mesh;
  std::vector<std::vector<uint32_t>> clusters(std::size(centres));
  auto add = [&](size_t cluster, const Vec3& p) {
    clusters[cluster].push_back(static_cast<uint32_t>(mesh.vertices.size()));
    mesh.vertices.push_back(p);
    return clusters[cluster].back();
  };
  auto gridOffset = [&]() {
    return (static_cast<double>(static_cast<int>(pick(81)) - 40) + fractions[pick(7)]) * 1e-4;
  };
  for (size_t cluster = 0; cluster < std::size(centres); ++cluster) {
    const Vec3& c = centres[cluster];
    for (int i = 0; i < 60; ++i) add(cluster, {c.x + gridOffset(), c.y + gridOffset(), c.z + gridOffset()});
    for (int i = 0; i < 40; ++i) {
      Vec3 p = mesh.vertices[clusters[cluster][pick(60)]];
      double* coordinate = i % 3 == 0 ? &p.x : i % 3 == 1 ? &p.y : &p.z;
      *coordinate += twinShifts[pick(std::size(twinShifts))];
      add(cluster, p);
    }
  }

  const int kTriangles = 4000;
  for (int i = 0; i < kTriangles; ++i) {
    const size_t cluster = pick(std::size(centres));
    const std::vector<uint32_t>& pool = clusters[cluster];
    const size_t kind = pick(20);
    if (kind < 10 || mesh.triangles.empty()) {
      mesh.triangles.push_back({pool[pick(100)], pool[pick(100)], pool[pick(100)]});
    } else if (kind < 11) {
      const uint32_t a = pool[pick(100)], b = pool[pick(100)];
      mesh.triangles.push_back(i % 2 ? Triangle{a, a, b} : Triangle{b, a, a});
    } else if (kind < 12) {
      // Collinear through a computed midpoint.
      const Vec3 p = mesh.vertices[pool[pick(100)]], q = mesh.vertices[pool[pick(100)]];
      const uint32_t pi = add(cluster, p);
      const uint32_t m = add(cluster, {(p.x + q.x) * 0.5, (p.y + q.y) * 0.5, (p.z + q.z) * 0.5});
      const uint32_t qi = add(cluster, q);
      mesh.triangles.push_back({pi, m, qi});
    } else if (kind < 14) {
      // Cross product close to the 1e-6 threshold.
      const Vec3 p = mesh.vertices[pool[pick(100)]];
      const double s = 0.9 + 0.2 * std::uniform_real_distribution<double>(0, 1)(random);
      const uint32_t a = add(cluster, p);
      const uint32_t b = add(cluster, {p.x + 1e-3, p.y, p.z});
      const uint32_t c = add(cluster, {p.x, p.y + 1e-3 * s, p.z});
      mesh.triangles.push_back({a, b, c});
    } else {
      // A repeat of an earlier triangle: any corner order, corners possibly
      // swapped for twins or other vertices that share their position.
      Triangle t = mesh.triangles[pick(mesh.triangles.size())];
      std::array<uint32_t, 3> corners = {t.a, t.b, t.c};
      std::shuffle(corners.begin(), corners.end(), random);
      for (uint32_t& corner : corners) {
        if (pick(3) == 0) {
          Vec3 p = mesh.vertices[corner];
          p.x += twinShifts[pick(std::size(twinShifts))];
          corner = static_cast<uint32_t>(mesh.vertices.size());
          mesh.vertices.push_back(p);
        }
      }
      mesh.triangles.push_back({corners[0], corners[1], corners[2]});
    }
  }
  return mesh;
}

TEST(TriangleFilterAgainstTextKeys, MatchesOnRandomisedMeshes) {
  size_t bore = 0, degenerate = 0, repeats = 0, kept = 0;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RandomMesh mesh = makeRandomMesh(seed);
    std::mt19937_64 random(seed * 977);
    GlobeParams params;
    switch (seed % 4) {
      case 0:
        break;  // defaults: limit 6.6
      case 1:
        params.cylinderThickness = 8.65;  // limit 0
        break;
      default:
        params.cylinderOuter = std::uniform_real_distribution<double>(5, 30)(random);
        params.cylinderThickness = std::uniform_real_distribution<double>(-2, 10)(random);
        params.diameter = std::uniform_real_distribution<double>(1, 200)(random);
        params.thicknessMax = std::uniform_real_distribution<double>(0, 5)(random);
        params.ledgeOuter = std::uniform_real_distribution<double>(0, 50)(random);
        break;
    }
    const ReferenceResult expected = referenceFilter(mesh.vertices, mesh.triangles, params);
    expectSameTriangles(filterTriangles(mesh.vertices, mesh.triangles, boreFilterLimit(globeDimensions(params))), expected.kept);
    bore += expected.bore;
    degenerate += expected.degenerate;
    repeats += expected.repeats;
    kept += expected.kept.size();
  }
  // The meshes really exercise every rule.
  EXPECT_GT(bore, 1000u);
  EXPECT_GT(degenerate, 1000u);
  EXPECT_GT(repeats, 1000u);
  EXPECT_GT(kept, 10000u);
}

}  // namespace
}  // namespace quorvel
