// The whole solid: dimensions, counts, shell positions, closure, orientation
// and the STL bytes. Whole globes are costly (600k triangles each), so the
// default one is built once and shared.
#include "geometry/globe_generator.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geometry/picture_sampling.h"
#include "mesh/manifold_check.h"
#include "mesh/triangle_filter.h"
#include "output/stl_writer.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::copyPicture;
using testing_support::doubleBits;
using testing_support::expectRuntimeError;
using testing_support::hasRepeatedIndex;
using testing_support::makePicture;
using testing_support::orientedEdgeFaults;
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

TEST(GlobeDimensions, DefaultParameters) {
  const GlobeParams params;
  const GlobeDimensions d = globeDimensions(params);
  EXPECT_EQ(d.shellRadius, 40.0);
  EXPECT_EQ(d.neckRadius, 8.7);
  EXPECT_EQ(d.boreRadius, 17.4 * 0.5 - 2.0);
  EXPECT_NEAR(d.boreRadius, 6.7, 1e-12);
  EXPECT_EQ(d.ledgeRadius, 10.0);
  EXPECT_NEAR(d.neckTopZ, -39.04241283527441, 1e-12);
  EXPECT_NEAR(d.neckBottomZ, -43.042413, 1e-6);
  EXPECT_NEAR(d.ledgeBottomZ, -45.442413, 1e-6);
  EXPECT_EQ(d.neckBottomZ, d.neckTopZ - 4.0);
  EXPECT_EQ(d.ledgeBottomZ, d.neckBottomZ - 2.4);
  EXPECT_EQ(globeDimensions(params).boreRadius, d.boreRadius);
}

TEST(GlobeDimensions, BoreRadiusHasAFloorOfOneTenth) {
  for (double thickness : {8.65, 8.6, 20.0}) {
    GlobeParams params;
    params.cylinderThickness = thickness;
    EXPECT_EQ(globeDimensions(params).boreRadius, 0.1) << "cylinderThickness " << thickness;
    EXPECT_EQ(globeDimensions(params).boreRadius, 0.1) << "cylinderThickness " << thickness;
  }
  GlobeParams params;
  params.cylinderThickness = 8.5;  // 0.2 remains
  EXPECT_NEAR(globeDimensions(params).boreRadius, 0.2, 1e-12);
  EXPECT_EQ(globeDimensions(params).boreRadius, globeDimensions(params).boreRadius);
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
  const GlobeDimensions d = globeDimensions(GlobeParams{});
  double zMin = 1e9, zMax = -1e9, rMax = 0;
  for (const Triangle& t : globe.filtered) {
    for (uint32_t i : {t.a, t.b, t.c}) {
      const Vec3& p = globe.mesh.vertices[i];
      zMin = std::min(zMin, p.z);
      zMax = std::max(zMax, p.z);
      rMax = std::max(rMax, std::hypot(p.x, p.y));
    }
  }
  EXPECT_EQ(zMin, d.ledgeBottomZ);
  EXPECT_EQ(zMax, 40.0);
  EXPECT_LE(rMax, 40.0 + 1e-12) << "distance from the axis";
  // The poles of ring 0, outer then inner.
  const std::vector<Vec3>& v = globe.mesh.vertices;
  EXPECT_TRUE(v[0].x == 0 && v[0].y == 0 && v[0].z == 40.0) << v[0].z;
  EXPECT_TRUE(v[1].x == 0 && v[1].y == 0 && v[1].z == 40.0 - 2.4) << v[1].z;
}

// Shell samples land where the sampling rule and the sphere put them, bit
// for bit, with the outer point of each sample added before its inner one.
TEST(DefaultGlobe, PlacesShellSamplesExactly) {
  const std::vector<Vec3>& v = defaultGlobe().mesh.vertices;
  const GlobeParams params;
  const RgbaImage prepared = preparePicture(copyPicture(defaultPicture()));
  const WallSampler sampler(prepared, params);
  for (uint32_t ring = 1; ring <= 185; ++ring) {
    const double theta = kPi * (static_cast<double>(ring) / 200.0);
    for (uint32_t segment : {0u, 1u, 7u, 14u, 123u, 399u, 400u, 799u}) {
      const double phi = (static_cast<double>(segment) / 800.0) * kFullTurn;
      const WallSample s = sampler.sampleWall(theta, phi);
      const double ro = 40.0 - s.inset;
      const double ri = ro - s.thickness;
      const Vec3 outer{(ro * std::sin(theta)) * std::cos(phi), (ro * std::sin(theta)) * std::sin(phi),
                       ro * std::cos(theta)};
      const Vec3 inner{(ri * std::sin(theta)) * std::cos(phi), (ri * std::sin(theta)) * std::sin(phi),
                       ri * std::cos(theta)};
      const Vec3& o = v[outerIndex(ring, segment)];
      const Vec3& i = v[outerIndex(ring, segment) + 1];
      const std::string where = "ring " + std::to_string(ring) + " segment " + std::to_string(segment);
      EXPECT_TRUE(doubleBits(o.x) == doubleBits(outer.x) && doubleBits(o.y) == doubleBits(outer.y) &&
                  doubleBits(o.z) == doubleBits(outer.z))
          << where << " outer (" << o.x << ", " << o.y << ", " << o.z << ") expected (" << outer.x
          << ", " << outer.y << ", " << outer.z << ")";
      EXPECT_TRUE(doubleBits(i.x) == doubleBits(inner.x) && doubleBits(i.y) == doubleBits(inner.y) &&
                  doubleBits(i.z) == doubleBits(inner.z))
          << where << " inner (" << i.x << ", " << i.y << ", " << i.z << ") expected (" << inner.x
          << ", " << inner.y << ", " << inner.z << ")";
    }
  }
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

TEST(GenerateGlobe, WritesTheFilteredMeshAsBinarySTL) {
  const ByteBuffer stl = globeSTL(copyPicture(defaultPicture()), GlobeParams{});
  ASSERT_EQ(stl.size(), 30240084u);
  EXPECT_EQ(readU32(stl, 80), 604800u);
  const BuiltGlobe& globe = defaultGlobe();
  EXPECT_TRUE(sameBytes(stl, writeBinarySTL(globe.mesh.vertices, globe.filtered)))
      << "the output is the writer's bytes for the filtered mesh";

  // topHoleDiameter is ignored and the picture's own size wins over the script's.
  GlobeParams params;
  params.topHoleDiameter = 25.0;
  const ByteBuffer other = globeSTL(copyPicture(defaultPicture()), params);
  EXPECT_TRUE(sameBytes(stl, other)) << "topHoleDiameter or the script size changed the output";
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

  // Rings up to 60 % of the range keep their latitude; later ones move toward
  // the bottom pole by k (pi - theta) / 4, k the squared smoothstep.
  const std::vector<Vec3>& v = globe.mesh.vertices;
  for (uint32_t ring : {100u, 120u, 121u, 150u, 182u}) {
    const double s = ring / 200.0;
    double theta = kPi * s;
    if (s > 0.6) {
      const double w = (s - 0.6) / 0.4;
      const double k = std::pow((3 - 2 * w) * w * w, 2);
      theta += k * (kPi - theta) * 0.25;
    }
    const Vec3& o = v[outerIndex(ring, 0)];
    EXPECT_NEAR(std::atan2(std::hypot(o.x, o.y), o.z), theta, 1e-12) << "ring " << ring;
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
