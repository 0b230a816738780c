// A colour lamp's solid: the generator fed other walls than the shell
// sampler's builds the same solid, paints each shell cell with its zone's
// filament through the filter, and the solid cuts into one closed piece per
// filament that together fill it. The zones here are a hand-made pattern on
// a small grid, so every kind of meeting (a stripe, the seam, the band's
// edge against the caps, two corners alone) is where the test puts it.
#include "geometry/globe_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "colour/colour_band.h"
#include "colour/zones.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "mesh/filament_pieces.h"
#include "mesh/manifold_check.h"
#include "mesh/triangle_filter.h"
#include "pipeline/colour_pipeline.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::centroid;
using testing_support::copyPicture;
using testing_support::makePicture;
using testing_support::orientedEdgeFaults;
using testing_support::Rgba;
using testing_support::signedVolume;

constexpr GridSize kGrid{40, 64};
constexpr uint8_t kFilaments = 4;

// Band ring b (from the band's top) and segment j: stripes of 8 segments
// around in filaments 0 to 2, a block of filament 3 across the seam, and a
// 2 x 2 square where filaments 1 and 2 meet corner to corner only.
uint8_t patternZone(uint32_t b, uint32_t j) {
  if (b >= 3 && b <= 5 && (j >= 61 || j <= 2)) return 3;
  if (b == 8 && j == 20) return 1;
  if (b == 8 && j == 21) return 2;
  if (b == 9 && j == 20) return 2;
  if (b == 9 && j == 21) return 1;
  return static_cast<uint8_t>((j / 8) % 3);
}

// Walls and zones laid by hand: the caps at the thickest wall, band cells
// thinner by their filament, so that a wall that went to the wrong cell
// would show in the shape too.
class PatternWalls final : public RingWalls {
 public:
  PatternWalls() {
    for (uint32_t i = 0; i < kGrid.rings(); ++i) {
      theta_.push_back(ringTheta(i, kGrid.ringIntervals, false));
      band_.push_back(WallSampler::inBand(theta_.back()) ? static_cast<int32_t>(bandRings_++) : -1);
    }
    zone_.resize(static_cast<size_t>(bandRings_) * kGrid.segments);
    for (uint32_t b = 0; b < bandRings_; ++b) {
      for (uint32_t j = 0; j < kGrid.segments; ++j) zone_[b * kGrid.segments + j] = patternZone(b, j);
    }
  }
  GridSize grid() const override { return kGrid; }
  double theta(uint32_t ring) const override { return theta_[ring]; }
  void sampleRing(uint32_t ring, WallSample* out) const override {
    for (uint32_t j = 0; j < kGrid.segments; ++j) {
      out[j] = band_[ring] < 0 ? WallSample{0.0, 2.4} : WallSample{0.0, 0.8 + 0.4 * zoneAt(ring, j)};
    }
  }
  const uint8_t* ringFilaments(uint32_t ring) const override {
    return band_[ring] < 0 ? nullptr : &zone_[static_cast<size_t>(band_[ring]) * kGrid.segments];
  }
  WallSample wallOf(uint32_t ring, uint32_t, uint8_t filament) const override {
    return band_[ring] < 0 ? WallSample{0.0, 2.4} : WallSample{0.0, 0.8 + 0.4 * filament};
  }
  // The filament of the cell from (ring, segment) on: 0 outside the band.
  uint8_t zoneAt(uint32_t ring, uint32_t segment) const {
    return band_[ring] < 0 ? 0 : zone_[static_cast<size_t>(band_[ring]) * kGrid.segments + segment];
  }
  int32_t bandIndex(uint32_t ring) const { return band_[ring]; }

 private:
  std::vector<double> theta_;
  std::vector<int32_t> band_;
  uint32_t bandRings_ = 0;
  std::vector<uint8_t> zone_;
};

// The shell sampler's walls through the other door, unpainted.
class SamplerWalls final : public RingWalls {
 public:
  explicit SamplerWalls(const ShellSampler& sampler) : sampler_(sampler) {}
  GridSize grid() const override { return sampler_.grid(); }
  double theta(uint32_t ring) const override { return sampler_.theta(ring); }
  void sampleRing(uint32_t ring, WallSample* out) const override { sampler_.sampleRing(ring, out); }
  const uint8_t* ringFilaments(uint32_t) const override { return nullptr; }
  WallSample wallOf(uint32_t, uint32_t, uint8_t) const override { return {}; }

 private:
  const ShellSampler& sampler_;
};

GlobeMesh paintedSolid(const PatternWalls& walls) {
  const GlobeParams params;
  GlobeMesh mesh = buildGlobeMesh(walls, params);
  filterTrianglesInPlace(mesh.vertices, mesh.triangles, boreFilterLimit(globeDimensions(params)), mesh.filamentOf);
  validateManifold(mesh.vertices, mesh.triangles);
  return mesh;
}

const GlobeMesh& patternSolid() {
  static const PatternWalls walls;
  static const GlobeMesh mesh = paintedSolid(walls);
  return mesh;
}

TEST(ColourMesh, OtherWallsBuildTheSamplersSolidExactly) {
  const GlobeParams params;
  GlobeOptions options;
  options.detail = 1;
  const RgbaImage prepared = preparePicture(makePicture(37, 19, [](int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 13), static_cast<uint8_t>(x * y), 255};
  }));
  const ShellSampler sampler(prepared, params, options);
  const GlobeMesh direct = buildGlobeMesh(sampler, params);
  const GlobeMesh through = buildGlobeMesh(SamplerWalls(sampler), params);
  ASSERT_EQ(direct.vertices.size(), through.vertices.size());
  ASSERT_EQ(direct.triangles.size(), through.triangles.size());
  EXPECT_EQ(0, std::memcmp(direct.vertices.data(), through.vertices.data(), direct.vertices.size() * sizeof(Vec3)));
  EXPECT_EQ(0, std::memcmp(direct.triangles.data(), through.triangles.data(),
                           direct.triangles.size() * sizeof(Triangle)));
  EXPECT_EQ(direct.neckRing, through.neckRing);
  // Unpainted through the sampler: nothing for the pieces.
  EXPECT_TRUE(direct.filamentOf.empty());
  EXPECT_TRUE(direct.zoneWalls.empty());
  // Painted all in the base: every triangle 0, no walls.
  EXPECT_EQ(through.filamentOf.size(), through.triangles.size());
  EXPECT_TRUE(std::all_of(through.filamentOf.begin(), through.filamentOf.end(), [](uint8_t f) { return f == 0; }));
  EXPECT_TRUE(through.zoneWalls.empty());
  EXPECT_TRUE(through.cornerPoints.empty());
}

// Each kept triangle's filament, found again from where it lies: the cell
// its centroid falls in by polar angle and longitude, and the base beyond
// the shell's cells (the neck, the ledge and the bore lie below the band).
TEST(ColourMesh, EveryTriangleTakesTheFilamentOfTheCellItLiesIn) {
  const PatternWalls walls;
  const GlobeMesh& mesh = patternSolid();
  ASSERT_EQ(mesh.filamentOf.size(), mesh.triangles.size());
  std::vector<uint64_t> painted(kFilaments, 0);
  for (size_t t = 0; t < mesh.triangles.size(); ++t) {
    if (mesh.filamentOf[t] & kStepFace) continue;  // on a cell's edge
    const Vec3 c = centroid(mesh.vertices, mesh.triangles[t]);
    const double theta = std::atan2(std::hypot(c.x, c.y), c.z);
    double phi = std::atan2(c.y, c.x);
    if (phi < 0) phi += kTwoPi;
    uint8_t expected = 0;
    uint32_t ring = 0;
    while (ring + 1 < kGrid.rings() && walls.theta(ring + 1) < theta) ++ring;
    if (ring < mesh.neckRing) {
      const uint32_t segment = static_cast<uint32_t>(phi / (kTwoPi / kGrid.segments)) % kGrid.segments;
      expected = walls.zoneAt(ring, segment);
    }
    ASSERT_EQ(mesh.filamentOf[t], expected) << "triangle " << t << " at ring " << ring;
    ++painted[expected];
  }
  for (uint8_t f = 1; f < kFilaments; ++f) EXPECT_GT(painted[f], 0u) << "filament " << int(f);
}

TEST(ColourMesh, PiecesAreClosedAndFillTheSolid) {
  const GlobeMesh& mesh = patternSolid();
  const FilamentPieces pieces =
      splitByFilament(mesh.vertices, mesh.triangles, mesh.filamentOf, mesh.zoneWalls, mesh.cornerPoints, kFilaments);
  ASSERT_EQ(pieces.triangles.size(), kFilaments);
  // The pattern's square makes one corner point; each of its two filaments
  // gets one copy of the point's two vertices.
  EXPECT_EQ(mesh.cornerPoints.size(), 1u);
  EXPECT_EQ(pieces.vertices.size(), mesh.vertices.size() + 4);

  const double solid = signedVolume(mesh.vertices, mesh.triangles);
  const std::vector<double> volumes =
      pieceVolumes(mesh.vertices, mesh.triangles, mesh.filamentOf, mesh.zoneWalls, kFilaments);
  double sum = 0;
  for (uint8_t f = 0; f < kFilaments; ++f) {
    const std::vector<Triangle>& piece = pieces.triangles[f];
    EXPECT_NO_THROW(validateManifold(pieces.vertices, piece)) << "filament " << int(f);
    EXPECT_EQ(orientedEdgeFaults(piece), "") << "filament " << int(f);
    const double volume = signedVolume(pieces.vertices, piece);
    EXPECT_GT(volume, 0.0) << "filament " << int(f);
    EXPECT_NEAR(volumes[f], volume, 1e-9 * solid) << "filament " << int(f);
    sum += volume;
  }
  EXPECT_NEAR(sum, solid, 1e-6 * solid);
}

// Without the corner point's own vertices, the radial edge there joins four
// triangles of each of the two filaments.
TEST(ColourMesh, CornersAloneNeedVerticesOfTheirOwn) {
  const GlobeMesh& mesh = patternSolid();
  const FilamentPieces pieces =
      splitByFilament(mesh.vertices, mesh.triangles, mesh.filamentOf, mesh.zoneWalls, {}, kFilaments);
  EXPECT_NO_THROW(validateManifold(pieces.vertices, pieces.triangles[0]));
  EXPECT_NO_THROW(validateManifold(pieces.vertices, pieces.triangles[3]));
  EXPECT_THROW(validateManifold(pieces.vertices, pieces.triangles[1]), std::runtime_error);
  EXPECT_THROW(validateManifold(pieces.vertices, pieces.triangles[2]), std::runtime_error);
}


double length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Two filaments far apart in transmission, navy (0.1) and white (0.5), on a
// picture of a grey and a navy half-turn: where they meet, a cell whose
// corners took the other filament's walls would pass a fraction (or a
// multiple) of its light, a dark seam along the zone's edge. Every cell's
// corners carry its own filament's wall from that corner's light, so an
// edge cell passes the light its own grid point asks for, and the solid and
// its two pieces stay closed.
TEST(ColourMesh, ZoneEdgeCellsKeepTheirOwnFilamentsWalls) {
  const GlobeParams params;
  GlobeOptions options;
  options.filaments = {Filament{255, 255, 255, 0.5}, Filament{0x1c, 0x2a, 0x6e, 0.1}};
  const RgbaImage picture = makePicture(96, 48, [](int32_t x, int32_t) {
    return x < 48 ? Rgba{118, 118, 118, 255} : Rgba{0x1c, 0x2a, 0x6e, 255};
  });
  const RgbaImage prepared = preparePicture(copyPicture(picture));
  const ZoneMap zones = planZones(sampleColourBand(prepared, params, options), params, options);
  ASSERT_GT(zones.cellsOf[1], 0u);
  ASSERT_GT(zones.boundaryCells, 0u);
  const GlobeMesh mesh = buildGlobeMesh(ZoneWalls(zones), params);

  const uint32_t n = zones.grid.segments;
  uint32_t edgeCells = 0;
  for (uint32_t r = 0; r + 1 < mesh.neckRing; ++r) {
    if (zones.bandIndex[r] < 0 || zones.bandIndex[r + 1] < 0) continue;
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t jn = (j + 1) % n;
      const uint8_t f = zones.cellFilament(r, j);
      // The cell's four triangles lead the list: corners (r, j), (r + 1, j),
      // (r, j + 1), (r + 1, j + 1), outer then inner.
      const Triangle* t = &mesh.triangles[4 * (static_cast<size_t>(r) * n + j)];
      const uint32_t outer[4] = {t[0].a, t[0].b, t[0].c, t[1].c};
      const uint32_t inner[4] = {t[2].a, t[2].c, t[2].b, t[3].b};
      const uint32_t ring[4] = {r, r + 1, r, r + 1};
      const uint32_t segment[4] = {j, j, jn, jn};
      bool edge = false;
      double light = 0.0;
      for (int k = 0; k < 4; ++k) {
        edge = edge || zones.cellFilament(ring[k], segment[k]) != f;
        const double thickness = length(mesh.vertices[outer[k]]) - length(mesh.vertices[inner[k]]);
        if (!zones.sharedPoint(ring[k], segment[k])) {
          ASSERT_NEAR(thickness, zones.wallOf(ring[k], segment[k], f).thickness, 1e-9)
              << "cell " << r << "," << j << " corner " << k;
        }
        light += 0.25 * std::pow(options.filaments[f].transmission, thickness);
      }
      if (!edge) continue;
      ++edgeCells;
      const double own = std::pow(options.filaments[f].transmission, zones.wallOf(r, j, f).thickness);
      EXPECT_GT(light, 0.75 * own) << "cell " << r << "," << j;
      EXPECT_LT(light, 1.33 * own) << "cell " << r << "," << j;
    }
  }
  EXPECT_GT(edgeCells, 2 * zones.grid.ringIntervals / 4);

  const ColourGlobe globe = colourGlobeFromPicture(copyPicture(picture), params, options);
  EXPECT_FALSE(globe.stepFaces.empty());
  EXPECT_NO_THROW(validateManifold(globe.mesh.vertices, globe.mesh.triangles));
  const FilamentPieces pieces = filamentPieces(globe);
  double sum = 0.0;
  for (size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(orientedEdgeFaults(pieces.triangles[f]), "") << f;
    sum += signedVolume(pieces.vertices, pieces.triangles[f]);
  }
  const double solid = signedVolume(globe.mesh.vertices, globe.mesh.triangles);
  EXPECT_NEAR(sum, solid, 1e-6 * solid);
}

TEST(ColourMesh, PiecesRefuseMarksThatDoNotFit) {
  const std::vector<Vec3> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<Triangle> triangles{{0, 1, 2}};
  EXPECT_THROW(splitByFilament(vertices, triangles, {}, {}, {}, 2), std::invalid_argument);
  EXPECT_THROW(splitByFilament(vertices, triangles, {2}, {}, {}, 2), std::invalid_argument);
  EXPECT_THROW(pieceVolumes(vertices, triangles, {0}, {ZoneWall{{0, 1, 2}, {0, 2, 1}, 0, 5}}, 2),
               std::invalid_argument);
}

// The filter drops a degenerate triangle and a repeat; the marks of the
// kept ones stay with them.
TEST(ColourMesh, FilterKeepsEachMarkWithItsTriangle) {
  const std::vector<Vec3> vertices{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}};
  std::vector<Triangle> triangles{{0, 1, 2}, {0, 4, 5}, {1, 3, 2}, {2, 1, 0}, {1, 2, 3}, {3, 4, 1}};
  std::vector<uint8_t> marks{1, 2, 3, 4, 5, 6};
  filterTrianglesInPlace(vertices, triangles, 0.0, marks);
  ASSERT_EQ(triangles.size(), 3u);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks, (std::vector<uint8_t>{1, 3, 6}));
  EXPECT_EQ(triangles[2].a, 3u);
  std::vector<uint8_t> short_marks{1};
  EXPECT_THROW(filterTrianglesInPlace(vertices, triangles, 0.0, short_marks), std::invalid_argument);
}

}  // namespace
}  // namespace quorvel
