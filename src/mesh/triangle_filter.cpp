// Three tests per triangle, cheapest first: inside the bore, degenerate,
// repeated at the 1e-4 resolution.
//
// A repeat is a triangle whose three corner cells (each corner's position
// quantised at 1e-4) form the same multiset as those of a triangle kept
// earlier, whatever the corner order and winding. Rather than formatting the
// cells as text, every distinct cell gets a small integer id once per vertex;
// a triangle's key is then its three ids, sorted. Two keys are equal exactly
// when the sorted cell lists are equal, which is the repeat rule.
#include "mesh/triangle_filter.h"

#include <cmath>

#include "geometry/globe_generator.h"
#include "geometry/mesh_builder.h"
#include "geometry/quantize.h"

namespace quorvel {
namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

size_t tableSizeFor(size_t entries) {
  size_t size = 16;
  while (size < entries * 2) size *= 2;
  return size;
}

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Id of each vertex's 1e-4 cell; vertices in one cell share an id.
std::vector<uint32_t> cellIds(const std::vector<Vec3>& vertices) {
  std::vector<uint32_t> ids(vertices.size());
  std::vector<WeldKey> cells;
  cells.reserve(vertices.size());
  std::vector<uint32_t> table(tableSizeFor(vertices.size()), kEmpty);
  const size_t mask = table.size() - 1;
  for (size_t v = 0; v < vertices.size(); ++v) {
    const Vec3& p = vertices[v];
    const WeldKey cell{quantize(p.x, kRepeatKeyStep), quantize(p.y, kRepeatKeyStep),
                       quantize(p.z, kRepeatKeyStep)};
    size_t i = mix(hashWeldKey(cell)) & mask;
    while (table[i] != kEmpty && !(cells[table[i]] == cell)) i = (i + 1) & mask;
    if (table[i] == kEmpty) {
      table[i] = static_cast<uint32_t>(cells.size());
      cells.push_back(cell);
    }
    ids[v] = table[i];
  }
  return ids;
}

struct SortedIds {
  uint32_t lo, mid, hi;
  bool operator==(const SortedIds& o) const { return lo == o.lo && mid == o.mid && hi == o.hi; }
};

SortedIds sortIds(uint32_t a, uint32_t b, uint32_t c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
  return {a, b, c};
}

double max3(double a, double b, double c) {
  const double ab = a < b ? b : a;
  return ab < c ? c : ab;
}

bool insideBore(const Vec3& p0, const Vec3& p1, const Vec3& p2, double limit) {
  if (!(max3(p0.z, p1.z, p2.z) <= 0.0)) return false;
  return max3(std::hypot(p0.x, p0.y), std::hypot(p1.x, p1.y), std::hypot(p2.x, p2.y)) < limit;
}

bool degenerate(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  const double ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
  const double vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
  const double nx = uy * vz - uz * vy;
  const double ny = uz * vx - ux * vz;
  const double nz = ux * vy - uy * vx;
  return std::sqrt((ny * ny + nx * nx) + nz * nz) < 1e-6;
}

}  // namespace

std::vector<Triangle> filterTriangles(const std::vector<Vec3>& vertices,
                                      const std::vector<Triangle>& triangles,
                                      const GlobeParams& params) {
  const double boreLimit = boreRadiusOf(params) - 0.1;
  std::vector<Triangle> kept;
  kept.reserve(triangles.size());
  if (triangles.empty()) return kept;

  const std::vector<uint32_t> ids = cellIds(vertices);
  std::vector<SortedIds> seen;  // keys of the kept triangles, in order
  seen.reserve(triangles.size());
  std::vector<uint32_t> table(tableSizeFor(triangles.size()), kEmpty);
  const size_t mask = table.size() - 1;

  for (const Triangle& t : triangles) {
    const Vec3& p0 = vertices[t.a];
    const Vec3& p1 = vertices[t.b];
    const Vec3& p2 = vertices[t.c];
    if (insideBore(p0, p1, p2, boreLimit)) continue;
    if (degenerate(p0, p1, p2)) continue;

    const SortedIds key = sortIds(ids[t.a], ids[t.b], ids[t.c]);
    size_t i = mix((static_cast<uint64_t>(key.lo) << 32 | key.mid) ^ mix(key.hi)) & mask;
    bool repeat = false;
    while (table[i] != kEmpty) {
      if (seen[table[i]] == key) {
        repeat = true;
        break;
      }
      i = (i + 1) & mask;
    }
    if (repeat) continue;
    table[i] = static_cast<uint32_t>(seen.size());
    seen.push_back(key);
    kept.push_back(t);
  }
  return kept;
}

}  // namespace quorvel
