// The globe: a shell grid (201 x 800 at detail 1) from the top pole down to
// the neck, then neck, ledge and bore from ring primitives, all welded into
// one mesh.
#include "geometry/globe_generator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/memory.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "geometry/primitives.h"
#include "geometry/shell_sampler.h"
#include "mesh/mesh_builder.h"

namespace quorvel {

GlobeMesh buildGlobeMesh(const RgbaImage& prepared, const GlobeParams& params) {
  return buildGlobeMesh(prepared, params, GlobeOptions{});
}

GlobeMesh buildGlobeMesh(const RgbaImage& prepared, const GlobeParams& params,
                         const GlobeOptions& options) {
  return buildGlobeMesh(ShellSampler(prepared, params, options), params);
}

namespace {

// The cells of a colour lamp's shell: each one's filament, then a wall on
// every side where it meets a cell of another filament, and the grid points
// where only corners of one filament meet. Cells below the neck ring are
// the neck's (the base).
void paintShell(const RingWalls& walls, uint32_t neckRing, const std::vector<uint32_t>& outerGrid,
                const std::vector<uint32_t>& innerGrid, size_t shellTriangles, GlobeMesh& mesh) {
  const uint32_t n = walls.grid().segments;
  std::vector<const uint8_t*> ringFilaments(static_cast<size_t>(neckRing) + 1, nullptr);
  for (uint32_t r = 0; r < neckRing; ++r) ringFilaments[r] = walls.ringFilaments(r);
  const auto cell = [&](uint32_t r, uint32_t j) -> uint8_t {
    const uint8_t* f = ringFilaments[r];
    return f ? f[j] : 0;
  };

  mesh.filamentOf.assign(shellTriangles, 0);
  for (uint32_t r = 0; r < neckRing; ++r) {
    if (!ringFilaments[r]) continue;
    uint8_t* to = &mesh.filamentOf[4 * static_cast<size_t>(r) * n];
    for (uint32_t j = 0; j < n; ++j, to += 4) to[0] = to[1] = to[2] = to[3] = cell(r, j);
  }

  const auto o = [&](uint32_t r, uint32_t j) { return outerGrid[static_cast<size_t>(r) * n + j]; };
  const auto in = [&](uint32_t r, uint32_t j) { return innerGrid[static_cast<size_t>(r) * n + j]; };
  for (uint32_t r = 0; r < neckRing; ++r) {
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t jn = (j + 1) % n;
      const uint8_t here = cell(r, j);
      // The meridian at segment jn: this cell's right side.
      const uint8_t right = cell(r, jn);
      if (right != here) {
        mesh.zoneWalls.push_back({{o(r, jn), o(r + 1, jn), in(r + 1, jn)},
                                  {o(r, jn), in(r + 1, jn), in(r, jn)}, here, right});
      }
      // Ring r + 1 from segment j to jn: this cell's lower side.
      const uint8_t below = r + 1 < neckRing ? cell(r + 1, j) : 0;
      if (below != here) {
        mesh.zoneWalls.push_back({{o(r + 1, jn), o(r + 1, j), in(r + 1, j)},
                                  {o(r + 1, jn), in(r + 1, j), in(r + 1, jn)}, here, below});
      }
      // Grid point (r + 1, jn): cells (r, j) and (r + 1, jn) of one filament
      // across it, (r, jn) and (r + 1, j) of others.
      if (r + 1 < neckRing) {
        const uint8_t diagonal = cell(r + 1, jn);
        const uint8_t across = cell(r + 1, j);
        if ((here == diagonal && right != here && across != here) ||
            (right == across && here != right && diagonal != right)) {
          mesh.cornerPoints.emplace_back(o(r + 1, jn), in(r + 1, jn));
        }
      }
    }
  }
}

template <class Walls>
GlobeMesh buildMesh(const Walls& sampler, const GlobeParams& params, const RingWalls* painted) {
  const GlobeDimensions dim = globeDimensions(params);

  // The sampler holds what depends on the longitude only and on the polar
  // angle only, out of the grid loop.
  const GridSize grid = sampler.grid();
  const uint32_t n = grid.segments;
  const size_t ringCount = grid.rings();
  // Two vertices per grid point and six ring pairs (neck top, neck bottom,
  // ledge top and bottom, two annuli) bound the pool.
  MeshBuilder builder(2 * ringCount * n + 6 * 2 * (n + 1));
  std::vector<Triangle> triangles;
  const UnitCircle circle(n);
  const MeshParts mesh{builder, triangles, circle};
  std::vector<uint32_t> outerGrid(ringCount * n, 0);
  std::vector<uint32_t> innerGrid(ringCount * n, 0);

  // One ring's walls and points, outer before inner at each segment: the
  // order in which they are welded.
  std::vector<WallSample> ringWalls(n);
  std::vector<Vec3> ringPoints(2 * n);
  std::vector<uint32_t> ringIndices(2 * n);
  for (uint32_t i = 0; i < ringCount; ++i) {
    const double theta = sampler.theta(i);
    const double sinTheta = std::sin(theta);
    const double cosTheta = std::cos(theta);
    sampler.sampleRing(i, ringWalls.data());
    for (uint32_t j = 0; j < n; ++j) {
      const WallSample wall = ringWalls[j];
      const double ro = dim.shellRadius - wall.inset;
      const double ri = ro - wall.thickness;
      const double cosPhi = circle.cosAt(j);
      const double sinPhi = circle.sinAt(j);

      Vec3 outer{(ro * sinTheta) * cosPhi, (ro * sinTheta) * sinPhi, ro * cosTheta};
      // Only an outer surface pushed beyond the sphere can pass the neck's
      // top circle; it is pulled onto that circle at its own longitude.
      if (outer.z <= dim.neckTopZ && std::hypot(outer.x, outer.y) > dim.neckRadius) {
        const double alpha = std::atan2(outer.y, outer.x);
        outer = {std::cos(alpha) * dim.neckRadius, std::sin(alpha) * dim.neckRadius, dim.neckTopZ};
      }

      Vec3 inner{(ri * sinTheta) * cosPhi, (ri * sinTheta) * sinPhi, ri * cosTheta};
      // Where the inner sphere is narrower than the bore, the inner surface
      // follows the bore's cylinder.
      if (inner.z <= 0.0 && std::hypot(inner.x, inner.y) <= dim.boreRadius) {
        const double alpha = std::atan2(inner.y, inner.x);
        inner = {std::cos(alpha) * dim.boreRadius, std::sin(alpha) * dim.boreRadius,
                 std::max(dim.neckTopZ, inner.z)};
      }

      ringPoints[2 * j] = outer;
      ringPoints[2 * j + 1] = inner;
    }
    builder.addVertices(ringPoints.data(), 2 * n, ringIndices.data());
    for (uint32_t j = 0; j < n; ++j) {
      outerGrid[i * n + j] = ringIndices[2 * j];
      innerGrid[i * n + j] = ringIndices[2 * j + 1];
    }
  }

  // The ring nearest the neck's top, by its welded outer point at longitude 0.
  const uint32_t neckRing = nearestRing(grid.ringIntervals, dim.neckTopZ, [&](uint32_t i) {
    return builder.vertices()[outerGrid[static_cast<size_t>(i) * n]].z;
  });

  // Exact circles where the shell meets the neck; they replace that ring.
  const RingPair neckTop = makeRingPair(mesh, dim.neckTopZ, dim.neckRadius, dim.boreRadius);
  for (uint32_t j = 0; j < n; ++j) {
    outerGrid[static_cast<size_t>(neckRing) * n + j] = neckTop.outer[j];
    innerGrid[static_cast<size_t>(neckRing) * n + j] = neckTop.inner[j];
  }

  reserveLarge(triangles, 4 * static_cast<size_t>(n) * grid.ringIntervals);
  for (uint32_t r = 0; r < neckRing; ++r) {
    const uint32_t* o0 = &outerGrid[static_cast<size_t>(r) * n];
    const uint32_t* o1 = &outerGrid[static_cast<size_t>(r + 1) * n];
    const uint32_t* i0 = &innerGrid[static_cast<size_t>(r) * n];
    const uint32_t* i1 = &innerGrid[static_cast<size_t>(r + 1) * n];
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t jn = (j + 1) % n;
      triangles.push_back({o0[j], o1[j], o0[jn]});
      triangles.push_back({o0[jn], o1[j], o1[jn]});
      triangles.push_back({i0[j], i0[jn], i1[j]});
      triangles.push_back({i0[jn], i1[jn], i1[j]});
    }
  }

  GlobeMesh out;
  if (painted) paintShell(*painted, neckRing, outerGrid, innerGrid, triangles.size(), out);

  const RingPair neckBottom = makeRingPair(mesh, dim.neckBottomZ, dim.neckRadius, dim.boreRadius);
  const RingPair ledgeTop = makeRingPair(mesh, dim.neckBottomZ, dim.ledgeRadius, dim.boreRadius);
  const RingPair ledgeBottom = makeRingPair(mesh, dim.ledgeBottomZ, dim.ledgeRadius, dim.boreRadius);
  stitchRingPairs(mesh, neckTop, neckBottom);     // neck wall and upper bore
  stitchRingPairs(mesh, neckBottom, ledgeTop);    // ledge's upper face
  stitchRingPairs(mesh, ledgeTop, ledgeBottom);   // ledge rim and lower bore
  makeAnnulus(mesh, dim.ledgeBottomZ, dim.boreRadius, dim.neckRadius);
  makeAnnulus(mesh, dim.ledgeBottomZ, dim.neckRadius, dim.ledgeRadius);

  out.vertices = builder.takeVertices();
  out.neckRing = neckRing;
  if (painted) out.filamentOf.resize(triangles.size(), 0);  // neck, ledge and bore: the base
  out.triangles = std::move(triangles);
  return out;
}

}  // namespace

GlobeMesh buildGlobeMesh(const ShellSampler& sampler, const GlobeParams& params) {
  return buildMesh(sampler, params, nullptr);
}

GlobeMesh buildGlobeMesh(const RingWalls& walls, const GlobeParams& params) {
  return buildMesh(walls, params, &walls);
}

}  // namespace quorvel
