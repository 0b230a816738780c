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

GlobeMesh buildGlobeMesh(const ShellSampler& sampler, const GlobeParams& params) {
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

  const RingPair neckBottom = makeRingPair(mesh, dim.neckBottomZ, dim.neckRadius, dim.boreRadius);
  const RingPair ledgeTop = makeRingPair(mesh, dim.neckBottomZ, dim.ledgeRadius, dim.boreRadius);
  const RingPair ledgeBottom = makeRingPair(mesh, dim.ledgeBottomZ, dim.ledgeRadius, dim.boreRadius);
  stitchRingPairs(mesh, neckTop, neckBottom);     // neck wall and upper bore
  stitchRingPairs(mesh, neckBottom, ledgeTop);    // ledge's upper face
  stitchRingPairs(mesh, ledgeTop, ledgeBottom);   // ledge rim and lower bore
  makeAnnulus(mesh, dim.ledgeBottomZ, dim.boreRadius, dim.neckRadius);
  makeAnnulus(mesh, dim.ledgeBottomZ, dim.neckRadius, dim.ledgeRadius);

  return GlobeMesh{builder.takeVertices(), std::move(triangles), neckRing};
}

}  // namespace quorvel
