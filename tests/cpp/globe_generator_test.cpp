// The whole solid: dimensions, counts, shell positions, closure, orientation
// and the STL bytes. Whole globes are costly (600k triangles each), so the
// default one is built once and shared.
#include "geometry/globe_generator.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mesh/manifold_check.h"
#include "mesh/triangle_filter.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::copyPicture;
using testing_support::expectRuntimeError;
using testing_support::hasRepeatedIndex;
using testing_support::makePicture;
using testing_support::orientedEdgeFaults;
using testing_support::readFloat;
using testing_support::readU32;
using testing_support::Rgba;
using testing_support::signedVolume;
using testing_support::solidPicture;
using testing_support::triangleNormal;

constexpr double kPi = 3.141592653589793;
constexpr double kFullTurn = 6.283185307179586;

RgbaImage randomPicture(uint64_t seed) {
  std::mt19937_64 random(seed);
  return makePicture(16, 8, [&](int32_t, int32_t) {
    return Rgba{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
  });
}

std::vector<Triangle> withoutRepeatedIndices(const std::vector<Triangle>& triangles) {
  std::vector<Triangle> kept;
  for (const Triangle& t : triangles) {
    if (!hasRepeatedIndex(t)) kept.push_back(t);
  }
  return kept;
}

bool sameTriangles(const std::vector<Triangle>& a, const std::vector<Triangle>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].a != b[i].a || a[i].b != b[i].b || a[i].c != b[i].c) return false;
  }
  return true;
}

bool sameBytes(const ByteBuffer& a, const ByteBuffer& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Outer vertex of grid point (ring, segment) for rings 1 to 185, where nothing
// welds: ring 0 is two vertices, then every sample adds its outer and inner
// point in that order.
uint32_t outerIndex(uint32_t ring, uint32_t segment) { return 2 + (ring - 1) * 1600 + 2 * segment; }

double length(const Vec3& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

struct BuiltGlobe {
  GlobeMesh mesh;
  std::vector<Triangle> filtered;
};

BuiltGlobe buildAndFilter(RgbaImage picture, const GlobeParams& params) {
  BuiltGlobe globe{buildGlobeMesh(preparePicture(std::move(picture)), params), {}};
  globe.filtered = filterTriangles(globe.mesh.vertices, globe.mesh.triangles, boreFilterLimit(globeDimensions(params)));
  return globe;
}

const RgbaImage& defaultPicture() {
  static const RgbaImage picture = randomPicture(42);
  return picture;
}

const BuiltGlobe& defaultGlobe() {
  static const BuiltGlobe globe = buildAndFilter(copyPicture(defaultPicture()), GlobeParams{});
  return globe;
}

// ---------------------------------------------------------------- dimensions

// Shell 80 / 2, neck 17.4 / 2, bore 8.7 - 2, ledge 20 / 2; the neck's top
// where a circle of radius 8.7 meets the sphere, -sqrt(1600 - 75.69), then 4
// of neck and 2.4 (thicknessMax) of ledge below it.
TEST(GlobeDimensions, DefaultParameters) {
  const GlobeDimensions d = globeDimensions(GlobeParams{});
  EXPECT_EQ(d.shellRadius, 40.0);
  EXPECT_EQ(d.neckRadius, 8.7);
  EXPECT_NEAR(d.boreRadius, 6.7, 1e-12);
  EXPECT_EQ(d.ledgeRadius, 10.0);
  EXPECT_NEAR(d.neckTopZ, -39.04241283527441, 1e-12);
  EXPECT_NEAR(d.neckBottomZ, -43.04241283527441, 1e-12);
  EXPECT_NEAR(d.ledgeBottomZ, -45.44241283527441, 1e-12);
}

TEST(GlobeDimensions, BoreRadiusHasAFloorOfOneTenth) {
  for (double thickness : {8.65, 8.6, 20.0}) {
    GlobeParams params;
    params.cylinderThickness = thickness;
    EXPECT_EQ(globeDimensions(params).boreRadius, 0.1) << "cylinderThickness " << thickness;
  }
  GlobeParams params;
  params.cylinderThickness = 8.5;  // 0.2 remains
  EXPECT_NEAR(globeDimensions(params).boreRadius, 0.2, 1e-12);
}

TEST(GlobeDimensions, NeckAtLeastAsWideAsTheSphereStartsAtTheEquator) {
  for (double outer : {80.0, 100.0}) {
    GlobeParams params;
    params.cylinderOuter = outer;
    params.cylinderHeight = 3.0;
    params.thicknessMax = 1.5;
    const GlobeDimensions d = globeDimensions(params);
    EXPECT_EQ(d.neckTopZ, 0.0) << "cylinderOuter " << outer;
    EXPECT_EQ(d.neckBottomZ, -3.0);
    EXPECT_EQ(d.ledgeBottomZ, -4.5);
  }
}

// ---------------------------------------------------------------- default globe

TEST(DefaultGlobe, HasTheExpectedCounts) {
  const GlobeMesh& mesh = defaultGlobe().mesh;
  EXPECT_EQ(mesh.neckRing, 186u);
  EXPECT_EQ(mesh.vertices.size(), 325603u);
  EXPECT_EQ(mesh.triangles.size(), 3200u * mesh.neckRing + 12800u);
  EXPECT_EQ(mesh.triangles.size(), 608000u);
  EXPECT_EQ(defaultGlobe().filtered.size(), 604800u);
}

// The 3,200 degenerate triangles are exactly those with two equal corners
// (pole fan and the coincident inner band); nothing else is degenerate, so
// the filter must drop exactly those and nothing else, keeping the order.
TEST(DefaultGlobe, FilterDropsExactlyTheDegenerateTriangles) {
  const GlobeMesh& mesh = defaultGlobe().mesh;
  size_t repeated = 0, degenerate = 0;
  for (const Triangle& t : mesh.triangles) {
    const Vec3 n = triangleNormal(mesh.vertices, t);
    const bool isDegenerate = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) < 1e-6;
    repeated += hasRepeatedIndex(t);
    degenerate += isDegenerate;
    ASSERT_EQ(isDegenerate, hasRepeatedIndex(t));
  }
  EXPECT_EQ(repeated, 3200u);
  EXPECT_EQ(degenerate, 3200u);
  EXPECT_TRUE(sameTriangles(defaultGlobe().filtered, withoutRepeatedIndices(mesh.triangles)));
}

TEST(DefaultGlobe, IsClosedAndFacesOutward) {
  const BuiltGlobe& globe = defaultGlobe();
  EXPECT_NO_THROW(validateManifold(globe.mesh.vertices, globe.filtered));
  EXPECT_EQ(orientedEdgeFaults(globe.filtered), "");
  const double volume = signedVolume(globe.mesh.vertices, globe.filtered);
  // Positive means counter-clockwise seen from outside; a thin shell of up to
  // 2.4 under a sphere of radius 40, plus neck and ledge.
  EXPECT_GT(volume, 0.0);
  EXPECT_LT(volume, 4.0 / 3.0 * kPi * (40.0 * 40.0 * 40.0 - 37.6 * 37.6 * 37.6) + 2000.0);
  EXPECT_GT(volume, 4.0 / 3.0 * kPi * (39.1 * 39.1 * 39.1 - 38.5 * 38.5 * 38.5));
}

TEST(DefaultGlobe, SpansFromTheTopPoleToTheLedgeFloor) {
  const BuiltGlobe& globe = defaultGlobe();
  double zMin = 1e9, zMax = -1e9, rMax = 0;
  for (const Triangle& t : globe.filtered) {
    for (uint32_t i : {t.a, t.b, t.c}) {
      const Vec3& p = globe.mesh.vertices[i];
      zMin = std::min(zMin, p.z);
      zMax = std::max(zMax, p.z);
      rMax = std::max(rMax, std::hypot(p.x, p.y));
    }
  }
  EXPECT_NEAR(zMin, -45.44241283527441, 1e-12);  // the ledge floor
  EXPECT_EQ(zMax, 40.0);
  EXPECT_LE(rMax, 40.0 + 1e-12) << "distance from the axis";
}

bool near(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) < 1e-12 && std::fabs(a.y - b.y) < 1e-12 && std::fabs(a.z - b.z) < 1e-12;
}

std::string str(const Vec3& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

// Four triangles per band and segment, outer pair then inner pair, from the
// top pole down; the last band leads onto the neck's exact top circles.
TEST(DefaultGlobe, LaysTheShellBandsOutInGridOrder) {
  const GlobeMesh& mesh = defaultGlobe().mesh;
  const GlobeDimensions d = globeDimensions(GlobeParams{});
  auto outer = [](uint32_t ring, uint32_t segment) { return ring == 0 ? 0u : outerIndex(ring, segment); };
  auto inner = [&](uint32_t ring, uint32_t segment) { return outer(ring, segment) + 1; };
  for (uint32_t r : {0u, 1u, 50u, 120u, 184u}) {
    for (uint32_t j : {0u, 1u, 400u, 799u}) {
      const uint32_t jn = (j + 1) % 800;
      const Triangle* t = &mesh.triangles[4 * (r * 800 + j)];
      const std::string where = "band " + std::to_string(r) + " segment " + std::to_string(j);
      EXPECT_TRUE(t[0].a == outer(r, j) && t[0].b == outer(r + 1, j) && t[0].c == outer(r, jn)) << where;
      EXPECT_TRUE(t[1].a == outer(r, jn) && t[1].b == outer(r + 1, j) && t[1].c == outer(r + 1, jn)) << where;
      EXPECT_TRUE(t[2].a == inner(r, j) && t[2].b == inner(r, jn) && t[2].c == inner(r + 1, j)) << where;
      EXPECT_TRUE(t[3].a == inner(r, jn) && t[3].b == inner(r + 1, jn) && t[3].c == inner(r + 1, j)) << where;
    }
  }
  for (uint32_t j : {0u, 1u, 400u, 799u}) {
    const uint32_t jn = (j + 1) % 800;
    const Triangle* t = &mesh.triangles[4 * (185 * 800 + j)];
    const double phi = (static_cast<double>(j) / 800.0) * kFullTurn;
    const Vec3 neckPoint{std::cos(phi) * d.neckRadius, std::sin(phi) * d.neckRadius, d.neckTopZ};
    const Vec3 borePoint{std::cos(phi) * d.boreRadius, std::sin(phi) * d.boreRadius, d.neckTopZ};
    EXPECT_TRUE(t[0].a == outer(185, j) && t[0].c == outer(185, jn)) << "last band, segment " << j;
    EXPECT_TRUE(near(mesh.vertices[t[0].b], neckPoint)) << "segment " << j << ": " << str(mesh.vertices[t[0].b]);
    EXPECT_TRUE(t[2].a == inner(185, j) && t[2].b == inner(185, jn)) << "last band, segment " << j;
    EXPECT_TRUE(near(mesh.vertices[t[2].c], borePoint)) << "segment " << j << ": " << str(mesh.vertices[t[2].c]);
  }
}

// After the shell: neck wall, ledge upper face, ledge rim, then the two
// annuli of the ledge's lower face, each starting at longitude 0.
TEST(DefaultGlobe, BuildsNeckAndLedgeAfterTheShellInOrder) {
  const GlobeMesh& mesh = defaultGlobe().mesh;
  const GlobeDimensions d = globeDimensions(GlobeParams{});
  const double c1 = std::cos(kFullTurn / 800.0), s1 = std::sin(kFullTurn / 800.0);
  auto at = [&](double radius, double z, bool second) {
    return second ? Vec3{c1 * radius, s1 * radius, z} : Vec3{radius, 0.0, z};
  };
  struct Section {
    const char* name;
    size_t first;
    Vec3 a, b, c;
  };
  const size_t shell = 3200 * 186;
  const Section sections[] = {
      {"neck wall", shell, at(8.7, d.neckTopZ, false), at(8.7, d.neckBottomZ, true), at(8.7, d.neckTopZ, true)},
      {"ledge upper face", shell + 3200, at(8.7, d.neckBottomZ, false), at(10, d.neckBottomZ, true),
       at(8.7, d.neckBottomZ, true)},
      {"ledge rim", shell + 6400, at(10, d.neckBottomZ, false), at(10, d.ledgeBottomZ, true),
       at(10, d.neckBottomZ, true)},
      {"lower face, inner annulus", shell + 9600, at(8.7, d.ledgeBottomZ, false),
       at(d.boreRadius, d.ledgeBottomZ, false), at(8.7, d.ledgeBottomZ, true)},
      {"lower face, outer annulus", shell + 11200, at(10, d.ledgeBottomZ, false), at(8.7, d.ledgeBottomZ, false),
       at(10, d.ledgeBottomZ, true)},
  };
  for (const Section& s : sections) {
    const Triangle& t = mesh.triangles[s.first];
    EXPECT_TRUE(near(mesh.vertices[t.a], s.a) && near(mesh.vertices[t.b], s.b) && near(mesh.vertices[t.c], s.c))
        << s.name << ": " << str(mesh.vertices[t.a]) << " " << str(mesh.vertices[t.b]) << " "
        << str(mesh.vertices[t.c]);
  }
}

// ---------------------------------------------------------------- worked points

// Decoded 2 x 2: top row black, white; bottom row grey 85, grey 170. Mirrored,
// column 0 is white over grey 170 and column 1 black over grey 85. With the
// default walls (tMax 2.4, tMin 0.6, b = grey / 255) the outer and inner radii
// 40 - 0.9 b and 40 - 0.9 b - (2.4 - 1.8 b) are: black 40 and 37.6, grey 85
// 39.7 and 37.9, grey 170 39.4 and 38.2, white 39.1 and 38.5; the caps keep
// black's.
RgbaImage quadrantPicture() {
  return makePicture(2, 2, [](int32_t column, int32_t row) {
    const uint8_t greys[2][2] = {{0, 255}, {85, 170}};
    const uint8_t g = greys[row][column];
    return Rgba{g, g, g, 255};
  });
}

const BuiltGlobe& quadrantGlobe() {
  static const BuiltGlobe globe = buildAndFilter(quadrantPicture(), GlobeParams{});
  return globe;
}

constexpr int64_t kAnyKeptCorner = -1;

struct WorkedPoint {
  const char* name;
  int64_t index;  // where the builder holds it, or kAnyKeptCorner
  Vec3 at;
  double tolerance;
};

// Ring i lies at theta = pi i / 200 and segment j at phi = 2 pi j / 800. In
// the band a point reads column floor(2 phi / 2pi) and row
// floor(2 (1 - (theta - pi/4) / (pi/2))), both clamped to 1; sqrt(1/2)
// r = r / sqrt(2). Grid points of rings 1 to 185 sit at outerIndex, the
// inner one right after.
TEST(QuadrantGlobe, PutsTheWorkedPointsWhereTheyBelong) {
  const BuiltGlobe& globe = quadrantGlobe();
  const std::vector<Vec3>& v = globe.mesh.vertices;
  std::vector<bool> kept(v.size(), false);
  for (const Triangle& t : globe.filtered) kept[t.a] = kept[t.b] = kept[t.c] = true;

  const double neckTopZ = -39.04241283527441;   // -sqrt(40^2 - 8.7^2)
  const double neckBottomZ = -43.04241283527441;  // 4 lower
  const double ledgeFloorZ = -45.44241283527441;  // another 2.4 lower
  const WorkedPoint points[] = {
      // Ring 0, the top pole: the cap wall on the axis, welded to two vertices.
      {"top pole, outer", 0, {0.0, 0.0, 40.0}, 0.0},
      {"top pole, inner", 1, {0.0, 0.0, 37.6}, 0.0},
      // theta = 0.245 pi, just above the band: cap radii 40 and 37.6.
      {"ring 49 segment 0, outer", outerIndex(49, 0), {27.836511863692573, 0.0, 28.725051910527553}, 1e-9},
      {"ring 49 segment 0, inner", outerIndex(49, 0) + 1, {26.166321151871019, 0.0, 27.001548795895900}, 1e-9},
      // theta = pi/4 exactly: in the band, row 2 clamped to 1; column 0: grey 170.
      {"ring 50 segment 0, outer", outerIndex(50, 0), {27.860007178749972, 0.0, 27.860007178749972}, 1e-9},
      {"ring 50 segment 0, inner", outerIndex(50, 0) + 1, {27.011479041326115, 0.0, 27.011479041326115}, 1e-9},
      // theta = pi/2, phi = pi/2: row floor(1) = 1, column floor(0.5) = 0: grey 170.
      {"ring 100 segment 200, outer", outerIndex(100, 200), {0.0, 39.4, 0.0}, 1e-9},
      {"ring 100 segment 200, inner", outerIndex(100, 200) + 1, {0.0, 38.2, 0.0}, 1e-9},
      // phi = pi: column floor(1) = 1 exactly: grey 85.
      {"ring 100 segment 400, outer", outerIndex(100, 400), {-39.7, 0.0, 0.0}, 1e-9},
      {"ring 100 segment 400, inner", outerIndex(100, 400) + 1, {-37.9, 0.0, 0.0}, 1e-9},
      // theta = 3pi/4 exactly: still in the band, row 0; column 0: white.
      {"ring 150 segment 0, outer", outerIndex(150, 0), {27.647875144394008, 0.0, -27.647875144394008}, 1e-9},
      {"ring 150 segment 0, inner", outerIndex(150, 0) + 1, {27.223611075682080, 0.0, -27.223611075682080}, 1e-9},
      // phi = 3pi/2: column floor(1.5) = 1: black.
      {"ring 150 segment 600, outer", outerIndex(150, 600), {0.0, -28.284271247461901, -28.284271247461901}, 1e-9},
      {"ring 150 segment 600, inner", outerIndex(150, 600) + 1, {0.0, -26.587214972614187, -26.587214972614187}, 1e-9},
      // theta = 0.755 pi, just below the band: cap radii again.
      {"ring 151 segment 0, outer", outerIndex(151, 0), {27.836511863692573, 0.0, -28.725051910527553}, 1e-9},
      {"ring 151 segment 0, inner", outerIndex(151, 0) + 1, {26.166321151871019, 0.0, -27.001548795895900}, 1e-9},
      // The neck's top circles (radius 8.7, bore 6.7), its foot and the ledge.
      {"neck top, segment 0", kAnyKeptCorner, {8.7, 0.0, neckTopZ}, 1e-9},
      {"neck top, segment 200", kAnyKeptCorner, {0.0, 8.7, neckTopZ}, 1e-9},
      {"bore at the neck top", kAnyKeptCorner, {6.7, 0.0, neckTopZ}, 1e-9},
      {"ledge top rim", kAnyKeptCorner, {10.0, 0.0, neckBottomZ}, 1e-9},
      {"ledge floor rim", kAnyKeptCorner, {10.0, 0.0, ledgeFloorZ}, 1e-9},
      {"bore at the ledge floor", kAnyKeptCorner, {6.7, 0.0, ledgeFloorZ}, 1e-9},
  };
  auto within = [](const Vec3& p, const Vec3& q, double tolerance) {
    return std::fabs(p.x - q.x) <= tolerance && std::fabs(p.y - q.y) <= tolerance &&
           std::fabs(p.z - q.z) <= tolerance;
  };
  for (const WorkedPoint& point : points) {
    if (point.index != kAnyKeptCorner) {
      const Vec3& got = v[static_cast<size_t>(point.index)];
      EXPECT_TRUE(kept[static_cast<size_t>(point.index)]) << point.name << " is not used";
      EXPECT_TRUE(within(got, point.at, point.tolerance))
          << point.name << ": " << str(got) << ", expected " << str(point.at);
      continue;
    }
    bool found = false;
    for (size_t i = 0; i < v.size() && !found; ++i) found = kept[i] && within(v[i], point.at, point.tolerance);
    EXPECT_TRUE(found) << point.name << ": no kept corner at " << str(point.at);
  }
}

// With no sphere at all every ring lies at z = 0, as does the neck's top:
// all distances tie and the first ring wins, leaving no shell band.
TEST(NeckRing, TiesGoToTheSmallerRing) {
  GlobeParams params;
  params.diameter = 0.0;
  const GlobeMesh mesh = buildGlobeMesh(preparePicture(solidPicture(16, 8, {0, 0, 0, 255})), params);
  EXPECT_EQ(mesh.neckRing, 0u);
  EXPECT_EQ(mesh.triangles.size(), 12800u);
}

// ---------------------------------------------------------------- STL output

// 84 + 50 * 604,800 bytes. The first facet kept is the pole fan's second
// triangle at segment 0, (pole, ring 1 segment 0, ring 1 segment 1): the first,
// (pole, ring 1, pole), repeats the pole and is dropped. Ring 1 is cap, radius
// 40 at theta = pi / 200, so its corners are (40 sin(pi/200), 0,
// 40 cos(pi/200)) and the same turned by 2pi / 800.
TEST(GenerateGlobe, WritesTheFilteredMeshAsBinarySTL) {
  const ByteBuffer stl = globeSTL(copyPicture(defaultPicture()), GlobeParams{});
  ASSERT_EQ(stl.size(), 30240084u);
  EXPECT_EQ(readU32(stl, 80), 604800u);
  const double firstFacet[9] = {0.0, 0.0, 40.0,
                                0.62829269247282703, 0.0, 39.995065299266424,
                                0.62827331444642976, 0.0049345485357831730, 39.995065299266424};
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_FLOAT_EQ(readFloat(stl, 96 + 4 * k), static_cast<float>(firstFacet[k])) << "corner value " << k;
  }

  // topHoleDiameter is accepted and ignored.
  GlobeParams params;
  params.topHoleDiameter = 25.0;
  const ByteBuffer other = globeSTL(copyPicture(defaultPicture()), params);
  EXPECT_TRUE(sameBytes(stl, other)) << "topHoleDiameter changed the output";
}

TEST(GenerateGlobe, RejectsAPictureThatIsNotFourChannel) {
  RgbaImage picture = randomPicture(1);
  picture.channels = 3;
  expectRuntimeError([&] { globeSTL(std::move(picture), GlobeParams{}); },
                     "Expected RGBA image from decoder");
}

// ---------------------------------------------------------------- other shapes

TEST(FlattenedGlobe, HasTheExpectedCountsAndIsClosed) {
  GlobeParams params;
  params.flattenBottom = true;
  const BuiltGlobe globe = buildAndFilter(copyPicture(defaultPicture()), params);
  EXPECT_EQ(globe.mesh.neckRing, 183u);
  EXPECT_EQ(globe.mesh.triangles.size(), 598400u);
  EXPECT_TRUE(sameTriangles(globe.filtered, withoutRepeatedIndices(globe.mesh.triangles)));
  EXPECT_EQ(globe.filtered.size(), 598400u - 3200u);
  EXPECT_NO_THROW(validateManifold(globe.mesh.vertices, globe.filtered));
  EXPECT_EQ(orientedEdgeFaults(globe.filtered), "");
  EXPECT_GT(signedVolume(globe.mesh.vertices, globe.filtered), 0.0);

  // Rings up to s = i / 200 = 0.6 keep theta = pi s; later ones move toward
  // the bottom pole: theta = pi (s + k (1 - s) / 4), k the square of the
  // smoothstep (3 - 2w) w^2, w = (s - 0.6) / 0.4. Worked as exact fractions:
  // ring 121, w = 1/80, k = 0.00046484375^2: s + k (1 - s) / 4 = 31719425118719 / 52428800000000;
  // ring 150, w = 3/8, k = 0.31640625^2: 792993 / 1048576;
  // ring 182, w = 31/40, k = 0.87090625^2: 379726130449 / 409600000000.
  struct RingLatitude {
    uint32_t ring;
    double theta;
  };
  const RingLatitude latitudes[] = {{100, 1.5707963267948966},  // pi / 2
                                    {120, 1.8849555921538759},  // 0.6 pi, the last one unmoved
                                    {121, 1.9006636224567254},
                                    {150, 2.3758516150933560},
                                    {182, 2.9124629438346140}};
  const std::vector<Vec3>& v = globe.mesh.vertices;
  for (const RingLatitude& r : latitudes) {
    const Vec3& o = v[outerIndex(r.ring, 0)];
    EXPECT_NEAR(std::atan2(std::hypot(o.x, o.y), o.z), r.theta, 1e-12) << "ring " << r.ring;
  }
}

// Radii of the outer and inner samples of segment 0 for rings 1 to 185:
// black keeps the full wall on the sphere, white pulls the band in and thins
// it, stepped against the caps.
TEST(WholePictureColours, SetTheWallOfTheBand) {
  struct Colour {
    const char* name;
    Rgba pixel;
    double bandOuter;
    double bandInner;
    double bandThickness;
  };
  const Colour colours[] = {{"black", {0, 0, 0, 255}, 40.0, 37.6, 2.4},  // thicknessMax
                            {"white", {255, 255, 255, 255}, 39.1, 38.5, 0.6}};  // thicknessMin
  for (const Colour& c : colours) {
    SCOPED_TRACE(c.name);
    const BuiltGlobe globe = buildAndFilter(solidPicture(16, 8, c.pixel), GlobeParams{});
    EXPECT_NO_THROW(validateManifold(globe.mesh.vertices, globe.filtered));
    const std::vector<Vec3>& v = globe.mesh.vertices;
    for (uint32_t ring = 1; ring <= 185; ++ring) {
      const bool inBand = ring >= 50 && ring <= 150;
      for (uint32_t segment : {0u, 250u, 799u}) {
        const double outer = length(v[outerIndex(ring, segment)]);
        const double inner = length(v[outerIndex(ring, segment) + 1]);
        ASSERT_NEAR(outer, inBand ? c.bandOuter : 40.0, 1e-9) << "ring " << ring << " segment " << segment;
        ASSERT_NEAR(inner, inBand ? c.bandInner : 37.6, 1e-9) << "ring " << ring << " segment " << segment;
        ASSERT_NEAR(outer - inner, inBand ? c.bandThickness : GlobeParams{}.thicknessMax, 1e-9)
            << "wall thickness at ring " << ring << " segment " << segment;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
