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

// The outer and inner point of a grid point's wall, as the generator places
// them.
inline void shellPoints(const GlobeDimensions& dim, double sinTheta, double cosTheta, double cosPhi,
                        double sinPhi, const WallSample& wall, Vec3& outerOut, Vec3& innerOut) {
  const double ro = dim.shellRadius - wall.inset;
  const double ri = ro - wall.thickness;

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
  outerOut = outer;
  innerOut = inner;
}

bool degenerate(const Triangle& t) { return t.a == t.b || t.b == t.c || t.c == t.a; }

double length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A colour lamp's shell. Each cell's four corners carry its own filament's
// wall, so where cells of two filaments meet, their surfaces stand apart:
// along each such grid edge an outer and an inner step face close the gap,
// each painted with the filament of the cell that stands out there (the
// thicker outside, the deeper inside; the lower filament on a tie). A grid
// point's vertices of all filaments lie on one ray from the centre, so
// where three or more filaments meet there, or one filament's cells touch
// it at opposite corners alone, the hole between the steps would have no
// area, or four steps would share one edge: there every cell keeps the
// point's own wall, and the steps narrow to nothing at it. The pieces
// get radial walls of their own instead, each from its cell's outer edge
// to its inner. Points of equal walls weld, and the faces between them
// vanish with them. Cells below the neck ring are the neck's (the base).
void paintShell(const RingWalls& walls, const GlobeDimensions& dim, const UnitCircle& circle, MeshBuilder& builder,
                uint32_t neckRing, const std::vector<uint32_t>& outerGrid, const std::vector<uint32_t>& innerGrid,
                std::vector<Triangle>& triangles, GlobeMesh& mesh) {
  const uint32_t n = walls.grid().segments;
  std::vector<const uint8_t*> ringFilaments(static_cast<size_t>(neckRing) + 1, nullptr);
  for (uint32_t r = 0; r < neckRing; ++r) ringFilaments[r] = walls.ringFilaments(r);
  const auto cell = [&](uint32_t r, uint32_t j) -> uint8_t {
    const uint8_t* f = r < neckRing ? ringFilaments[r] : nullptr;
    return f ? f[j] : 0;
  };
  const auto o = [&](uint32_t r, uint32_t j) { return outerGrid[static_cast<size_t>(r) * n + j]; };
  const auto in = [&](uint32_t r, uint32_t j) { return innerGrid[static_cast<size_t>(r) * n + j]; };

  // Each cell's corners, (r, j), (r + 1, j), (r, j + 1), (r + 1, j + 1):
  // the grid points' own walls (those of the cell below and right of each)
  // unless the cell's filament differs.
  const size_t cells = static_cast<size_t>(neckRing) * n;
  std::vector<uint32_t> co(4 * cells);
  std::vector<uint32_t> ci(4 * cells);
  for (uint32_t r = 0; r < neckRing; ++r) {
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t jn = (j + 1) % n;
      const size_t c = 4 * (static_cast<size_t>(r) * n + j);
      co[c] = o(r, j), co[c + 1] = o(r + 1, j), co[c + 2] = o(r, jn), co[c + 3] = o(r + 1, jn);
      ci[c] = in(r, j), ci[c + 1] = in(r + 1, j), ci[c + 2] = in(r, jn), ci[c + 3] = in(r + 1, jn);
    }
  }
  for (uint32_t r = 1; r < neckRing; ++r) {
    const double theta = walls.theta(r);
    const double sinTheta = std::sin(theta);
    const double cosTheta = std::cos(theta);
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t left = j == 0 ? n - 1 : j - 1;
      const uint8_t own = cell(r, j);
      // The cells around the point and which of their corners it is.
      const size_t above = static_cast<size_t>(r - 1) * n;
      const size_t here = static_cast<size_t>(r) * n;
      const size_t at[3] = {4 * (above + left) + 3, 4 * (here + left) + 2, 4 * (above + j) + 1};
      const uint8_t of[3] = {cell(r - 1, left), cell(r, left), cell(r - 1, j)};
      if (of[0] == own && of[1] == own && of[2] == own) continue;
      // Every cell keeps the point's own wall there (ZoneMap::sharedPoint).
      const uint8_t around[4] = {of[0], of[1], own, of[2]};
      if (sharedCorner(around)) continue;
      uint8_t done[3];
      uint32_t doneOuter[3];
      uint32_t doneInner[3];
      int count = 0;
      for (int k = 0; k < 3; ++k) {
        if (of[k] == own) continue;
        int found = -1;
        for (int d = 0; d < count; ++d) found = done[d] == of[k] ? d : found;
        if (found < 0) {
          Vec3 outer;
          Vec3 inner;
          shellPoints(dim, sinTheta, cosTheta, circle.cosAt(j), circle.sinAt(j), walls.wallOf(r, j, of[k]), outer,
                      inner);
          found = count++;
          done[found] = of[k];
          doneOuter[found] = builder.addVertex(outer);
          doneInner[found] = builder.addVertex(inner);
        }
        co[at[k]] = doneOuter[found];
        ci[at[k]] = doneInner[found];
      }
    }
  }

  const std::vector<Vec3>& v = builder.vertices();
  triangles.reserve(4 * cells);
  mesh.filamentOf.reserve(4 * cells);
  for (size_t c = 0; c < cells; ++c) {
    const uint32_t* p = &co[4 * c];
    const uint32_t* q = &ci[4 * c];
    triangles.push_back({p[0], p[1], p[2]});
    triangles.push_back({p[2], p[1], p[3]});
    triangles.push_back({q[0], q[2], q[1]});
    triangles.push_back({q[2], q[3], q[1]});
    const uint8_t f = cell(static_cast<uint32_t>(c / n), static_cast<uint32_t>(c % n));
    mesh.filamentOf.insert(mesh.filamentOf.end(), 4, f);
  }

  const auto add = [&](const Triangle& t, uint8_t filament) {
    if (degenerate(t)) return;
    triangles.push_back(t);
    mesh.filamentOf.push_back(static_cast<uint8_t>(filament | kStepFace));
  };
  const auto reversed = [](const Triangle& t) { return Triangle{t.a, t.c, t.b}; };
  // The side of cell x (filament a) from its corner `from` to `to`, where
  // its outer surface runs from `to` to `from`, against cell y (filament b)
  // whose corners there are yFrom and yTo.
  const auto side = [&](size_t x, int from, int to, uint8_t a, size_t y, int yFrom, int yTo, uint8_t b) {
    const uint32_t af = co[4 * x + from], at = co[4 * x + to], bf = co[4 * y + yFrom], bt = co[4 * y + yTo];
    const uint32_t jf = ci[4 * x + from], jt = ci[4 * x + to], kf = ci[4 * y + yFrom], kt = ci[4 * y + yTo];
    const uint8_t low = std::min(a, b);
    const double outA = length(v[af]) + length(v[at]);
    const double outB = length(v[bf]) + length(v[bt]);
    const uint8_t outside = outA > outB ? a : (outB > outA ? b : low);
    add({af, at, bt}, outside);
    add({af, bt, bf}, outside);
    const double inA = length(v[jf]) + length(v[jt]);
    const double inB = length(v[kf]) + length(v[kt]);
    const uint8_t inside = inA < inB ? a : (inB < inA ? b : low);
    add({jf, kt, jt}, inside);
    add({jf, kf, kt}, inside);
    mesh.zoneWalls.push_back({{af, at, jt}, {af, jt, jf}, a, b});
    mesh.zoneWalls.push_back({reversed({bf, bt, kt}), reversed({bf, kt, kf}), b, a});
  };
  for (uint32_t r = 0; r < neckRing; ++r) {
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t jn = (j + 1) % n;
      const size_t x = static_cast<size_t>(r) * n + j;
      const uint8_t here = cell(r, j);
      // The meridian at segment jn: this cell's right side.
      const uint8_t right = cell(r, jn);
      if (right != here) side(x, 2, 3, here, static_cast<size_t>(r) * n + jn, 0, 1, right);
      // Ring r + 1 from segment j to jn: this cell's lower side.
      if (r + 1 < neckRing) {
        const uint8_t below = cell(r + 1, j);
        if (below != here) side(x, 3, 1, here, x + n, 2, 0, below);
      } else if (here != 0) {
        // Onto the neck's top circles, shared by every filament.
        const Triangle first{o(r + 1, jn), o(r + 1, j), in(r + 1, j)};
        const Triangle second{o(r + 1, jn), in(r + 1, j), in(r + 1, jn)};
        mesh.zoneWalls.push_back({first, second, here, 0});
        mesh.zoneWalls.push_back({reversed(first), reversed(second), 0, here});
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
      Vec3 outer;
      Vec3 inner;
      shellPoints(dim, sinTheta, cosTheta, circle.cosAt(j), circle.sinAt(j), ringWalls[j], outer, inner);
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

  GlobeMesh out;
  if (painted) {
    paintShell(*painted, dim, circle, builder, neckRing, outerGrid, innerGrid, triangles, out);
  } else {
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
  }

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
