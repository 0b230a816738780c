// Binary STL layout: zero header, little-endian count, 50-byte facets with the
// right-hand normal computed in double and narrowed to float.
#include "output/stl_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::expectRuntimeError;
using testing_support::floatBits;
using testing_support::readFloat;
using testing_support::readU16;
using testing_support::readU32;

size_t facetAt(size_t k) { return 84 + 50 * k; }

Vec3 normalAt(const ByteBuffer& stl, size_t k) {
  const size_t at = facetAt(k);
  return {readFloat(stl, at), readFloat(stl, at + 4), readFloat(stl, at + 8)};
}

// Corner 0, 1 or 2 of facet k, as written.
Vec3 cornerAt(const ByteBuffer& stl, size_t k, size_t corner) {
  const size_t at = facetAt(k) + 12 + 12 * corner;
  return {readFloat(stl, at), readFloat(stl, at + 4), readFloat(stl, at + 8)};
}

void expectFloat(float actual, float expected, const std::string& what) {
  EXPECT_EQ(floatBits(actual), floatBits(expected)) << what << ": " << actual << " vs " << expected;
}

void expectCornersWritten(const ByteBuffer& stl, size_t k, const std::vector<Vec3>& vertices,
                          const Triangle& t) {
  const uint32_t corners[] = {t.a, t.b, t.c};
  for (size_t c = 0; c < 3; ++c) {
    const Vec3 written = cornerAt(stl, k, c);
    const Vec3& v = vertices[corners[c]];
    const std::string where = "facet " + std::to_string(k) + " corner " + std::to_string(c);
    expectFloat(static_cast<float>(written.x), static_cast<float>(v.x), where + " x");
    expectFloat(static_cast<float>(written.y), static_cast<float>(v.y), where + " y");
    expectFloat(static_cast<float>(written.z), static_cast<float>(v.z), where + " z");
  }
}

TEST(WriteBinarySTL, EmptyMeshIs84ZeroBytes) {
  const ByteBuffer stl = writeBinarySTL({{1, 2, 3}}, {});
  ASSERT_EQ(stl.size(), 84u);
  for (size_t i = 0; i < 84; ++i) ASSERT_EQ(stl[i], 0) << "byte " << i;
}

TEST(WriteBinarySTL, HasAZeroHeaderALittleEndianCountAndFiftyBytesAFacet) {
  std::mt19937_64 random(1);
  std::vector<Vec3> vertices(50);
  for (Vec3& v : vertices) v = {static_cast<double>(random() % 100), -1.5, 2.5};
  for (size_t count : {size_t{1}, size_t{3}, size_t{300}}) {
    std::vector<Triangle> triangles(count);
    for (Triangle& t : triangles) {
      t = {static_cast<uint32_t>(random() % 50), static_cast<uint32_t>(random() % 50),
           static_cast<uint32_t>(random() % 50)};
    }
    const ByteBuffer stl = writeBinarySTL(vertices, triangles);
    ASSERT_EQ(stl.size(), 84 + 50 * count);
    EXPECT_EQ(stl.size(), binarySTLSize(count));
    for (size_t i = 0; i < 80; ++i) ASSERT_EQ(stl[i], 0) << "header byte " << i;
    EXPECT_EQ(stl[80], count & 0xFF);
    EXPECT_EQ(stl[81], (count >> 8) & 0xFF);
    EXPECT_EQ(stl[82], 0);
    EXPECT_EQ(stl[83], 0);
    EXPECT_EQ(readU32(stl, 80), count);
    for (size_t k = 0; k < count; ++k) ASSERT_EQ(readU16(stl, facetAt(k) + 48), 0) << "attribute of facet " << k;
  }
  // 70000 is 0x00011170.
  const std::vector<Triangle> many(70000, Triangle{0, 1, 2});
  const ByteBuffer stl = writeBinarySTL(vertices, many);
  ASSERT_EQ(stl.size(), 84u + 50u * 70000u);
  EXPECT_EQ(stl[80], 0x70);
  EXPECT_EQ(stl[81], 0x11);
  EXPECT_EQ(stl[82], 0x01);
  EXPECT_EQ(stl[83], 0x00);
}

struct NormalCase {
  const char* name;
  std::vector<Vec3> vertices;
  Triangle triangle;
  Vec3 normal;
};

void PrintTo(const NormalCase& c, std::ostream* os) { *os << c.name; }

class FacetNormalTest : public ::testing::TestWithParam<NormalCase> {};

TEST_P(FacetNormalTest, WritesTheRightHandNormal) {
  const NormalCase& c = GetParam();
  const ByteBuffer stl = writeBinarySTL(c.vertices, {c.triangle});
  ASSERT_EQ(stl.size(), 134u);
  const Vec3 n = normalAt(stl, 0);
  // By value: a zero component may come out as -0.
  EXPECT_EQ(static_cast<float>(n.x), static_cast<float>(c.normal.x)) << "nx";
  EXPECT_EQ(static_cast<float>(n.y), static_cast<float>(c.normal.y)) << "ny";
  EXPECT_EQ(static_cast<float>(n.z), static_cast<float>(c.normal.z)) << "nz";
  expectCornersWritten(stl, 0, c.vertices, c.triangle);
}

const std::vector<Vec3> kUnitCorner = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, FacetNormalTest,
    ::testing::Values(
        NormalCase{"CounterClockwiseFacesUp", kUnitCorner, {0, 1, 2}, {0, 0, 1}},
        NormalCase{"ClockwiseFacesDown", kUnitCorner, {0, 2, 1}, {0, 0, -1}},
        NormalCase{"RotatedCornersSameNormal", kUnitCorner, {1, 2, 0}, {0, 0, 1}},
        NormalCase{"FacesX", kUnitCorner, {0, 2, 3}, {1, 0, 0}},
        NormalCase{"FacesMinusY", kUnitCorner, {0, 1, 3}, {0, -1, 0}},
        NormalCase{"TwoEqualIndicesGiveZero", kUnitCorner, {0, 1, 1}, {0, 0, 0}},
        NormalCase{"TwoEqualPositionsGiveZero", kUnitCorner, {1, 4, 2}, {0, 0, 0}},
        NormalCase{"CollinearGiveZero", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 1, 2}, {0, 0, 0}},
        // |n| = 1e-12 exactly: divided by itself.
        NormalCase{"CrossOfExactlyTheFloorIsUnit", {{0, 0, 0}, {1, 0, 0}, {0, 1e-12, 0}}, {0, 1, 2}, {0, 0, 1}},
        // |n| = 1e-14 < 1e-12: divided by 1e-12, so shorter than unit.
        NormalCase{"TinyCrossIsDividedByTheFloor",
                   {{0, 0, 0}, {1e-7, 0, 0}, {0, 1e-7, 0}},
                   {0, 1, 2},
                   {0, 0, 1e-7 * 1e-7 / 1e-12}},
        NormalCase{"TinyCrossNegative",
                   {{5, 5, 5}, {5, 5 + 1e-7, 5}, {5 + 1e-7, 5, 5}},
                   {0, 1, 2},
                   {0, 0, -((5 + 1e-7) - 5) * ((5 + 1e-7) - 5) / 1e-12}},
        NormalCase{"Oblique3_4",
                   {{0, 0, 0}, {4, 0, -3}, {0, 1, 0}},
                   {0, 1, 2},
                   {0.6, 0, 0.8}}),
    [](const ::testing::TestParamInfo<NormalCase>& info) { return std::string(info.param.name); });

TEST(WriteBinarySTL, NarrowsCoordinatesToTheNearestFloat) {
  const double halfwayDown = 1.0 + std::ldexp(1.0, -24);     // ties to even: 1
  const double halfwayUp = 1.0 + 3 * std::ldexp(1.0, -24);   // ties to even: 1 + 2^-22
  const std::vector<Vec3> vertices = {{0.1, halfwayDown, halfwayUp}, {-2.5, 1e10, 1.0 / 3.0}, {7, 0, 1e-40}};
  const ByteBuffer stl = writeBinarySTL(vertices, {{0, 1, 2}});
  const size_t a = facetAt(0) + 12;
  EXPECT_EQ(stl[a + 0], 0xCD);
  EXPECT_EQ(stl[a + 1], 0xCC);
  EXPECT_EQ(stl[a + 2], 0xCC);
  EXPECT_EQ(stl[a + 3], 0x3D);
  EXPECT_EQ(readU32(stl, a + 4), 0x3F800000u);
  EXPECT_EQ(readU32(stl, a + 8), 0x3F800002u);
  expectCornersWritten(stl, 0, vertices, {0, 1, 2});
}

// Facets follow the triangle array exactly: stored corner order, repeats and
// unused vertices as they are.
TEST(WriteBinarySTL, WritesFacetsInArrayOrderWithStoredCornerOrder) {
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> coordinate(-50, 50);
  std::vector<Vec3> vertices(300);
  for (Vec3& v : vertices) v = {coordinate(random), coordinate(random), coordinate(random)};
  std::vector<Triangle> triangles = {{2, 1, 0}, {0, 1, 2}, {0, 1, 2}, {299, 0, 150}};
  for (int i = 0; i < 500; ++i) {
    triangles.push_back({static_cast<uint32_t>(random() % 200), static_cast<uint32_t>(random() % 200),
                         static_cast<uint32_t>(random() % 200)});
  }
  const ByteBuffer stl = writeBinarySTL(vertices, triangles);
  ASSERT_EQ(stl.size(), 84 + 50 * triangles.size());
  for (size_t k = 0; k < triangles.size(); ++k) {
    expectCornersWritten(stl, k, vertices, triangles[k]);
    const Triangle& t = triangles[k];
    const Vec3 e1 = testing_support::sub(vertices[t.b], vertices[t.a]);
    const Vec3 e2 = testing_support::sub(vertices[t.c], vertices[t.a]);
    const Vec3 cross = testing_support::cross(e1, e2);
    const double length = std::sqrt((cross.x * cross.x + cross.y * cross.y) + cross.z * cross.z);
    const Vec3 n = normalAt(stl, k);
    if (length < 1e-12) continue;
    EXPECT_NEAR(n.x, cross.x / length, 1e-6) << "facet " << k;
    EXPECT_NEAR(n.y, cross.y / length, 1e-6) << "facet " << k;
    EXPECT_NEAR(n.z, cross.z / length, 1e-6) << "facet " << k;
    ASSERT_EQ(readU16(stl, facetAt(k) + 48), 0);
  }
}

TEST(CheckSTLTriangleCount, AllowsExactlyTheThirtyTwoBitRange) {
  EXPECT_NO_THROW(checkSTLTriangleCount(0));
  EXPECT_NO_THROW(checkSTLTriangleCount(4294967295ull));
  expectRuntimeError([] { checkSTLTriangleCount(4294967296ull); }, "Too many triangles for STL");
  expectRuntimeError([] { checkSTLTriangleCount(UINT64_MAX); }, "Too many triangles for STL");
}

// A file with NaN or infinite floats is refused, whichever value would carry
// it: a vertex, or a normal that overflows.
TEST(WriteBinarySTL, RefusesValuesThatAreNotFiniteFloats) {
  const double nan = std::nan("");
  const double inf = INFINITY;
  const std::vector<std::vector<Vec3>> cases = {
      {{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}},       // NaN vertex
      {{0, 0, 0}, {-inf, 0, 0}, {0, 1, 0}},      // infinite vertex
      {{0, 0, 0}, {1, 0, 0}, {0, 1e39, 0}},      // finite double, infinite float
      {{0, 0, 0}, {1e160, 0, 0}, {0, 1e160, 0}}, // cross product overflows: NaN normal
  };
  for (const auto& vertices : cases) {
    expectRuntimeError([&] { writeBinarySTL(vertices, {{0, 1, 2}}); },
                       "Generated mesh has non-finite coordinates");
  }
  // The largest float is still written.
  const std::vector<Vec3> edge = {{0, 0, 0}, {3.4028234663852886e38, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(writeBinarySTL(edge, {{0, 1, 2}}).size(), 134u);
}

// Streamed, the file comes in blocks that join into the very bytes written
// at once; past the first block too, a value that is not finite is refused.
TEST(WriteBinarySTL, StreamedBlocksJoinIntoTheSameFile) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-40.0, 40.0);
  std::vector<Vec3> vertices(3000);
  for (Vec3& v : vertices) v = {coordinate(random), coordinate(random), coordinate(random)};
  for (const size_t count : {size_t{0}, size_t{1}, size_t{20000}, size_t{45001}}) {
    std::vector<Triangle> triangles(count);
    for (size_t i = 0; i < count; ++i) {
      triangles[i] = {static_cast<uint32_t>(i % 3000), static_cast<uint32_t>((i * 7 + 1) % 3000),
                      static_cast<uint32_t>((i * 13 + 2) % 3000)};
    }
    const ByteBuffer whole = writeBinarySTL(vertices, triangles);
    BufferSink sink;
    writeBinarySTL(vertices, triangles, sink);
    const ByteBuffer streamed = sink.take();
    ASSERT_EQ(streamed.size(), whole.size()) << count;
    EXPECT_EQ(std::memcmp(streamed.data(), whole.data(), whole.size()), 0) << count;
    if (count == 45001) {
      vertices[triangles[44000].b].y = std::nan("");
      BufferSink refused;
      expectRuntimeError([&] { writeBinarySTL(vertices, triangles, refused); },
                         "Generated mesh has non-finite coordinates");
    }
  }
}

}  // namespace
}  // namespace quorvel
