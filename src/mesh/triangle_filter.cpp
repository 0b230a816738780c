// Three tests per triangle, cheapest first: inside the bore, degenerate,
// repeated at the 1e-4 resolution.
//
// A repeat is a triangle whose three corner cells (each corner's position
// quantised at 1e-4) form the same multiset as those of a triangle kept
// earlier, whatever the corner order and winding. Rather than formatting the
// cells as text, every distinct cell gets an integer id once per vertex; a
// triangle's key is then its three ids, sorted. Two keys are equal exactly
// when the sorted cell lists are equal, which is the repeat rule.
#include "mesh/triangle_filter.h"

#include <cmath>
#include <stdexcept>

#include "common/memory.h"
#include "mesh/mesh_builder.h"
#include "mesh/quantize.h"

namespace quorvel {
namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

inline WeldKey cellOf(const Vec3& p) {
  return {quantize(p.x, kRepeatKeyStep), quantize(p.y, kRepeatKeyStep), quantize(p.z, kRepeatKeyStep)};
}

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// For every vertex, the smallest index of a vertex in the same 1e-4 cell.
// The vertices are radix-sorted by a hash of their cell (stable, so each run
// keeps index order), and only equal-hash runs compare cells. Sorting streams
// through memory where a hash table would miss the cache on every vertex.
std::vector<uint32_t> cellIds(const std::vector<Vec3>& vertices) {
  const size_t n = vertices.size();
  // 32 hash bits sort in three passes of 11 bits, few enough buckets for
  // their write positions to stay in cache; the few unequal cells that share
  // a hash are told apart by the exact comparison below.
  std::vector<uint32_t> hash(n), hashTmp(n);
  std::vector<uint32_t> order(n), orderTmp(n);
  for (size_t v = 0; v < n; ++v) {
    hash[v] = static_cast<uint32_t>(mix(hashWeldKey(cellOf(vertices[v]))));
    order[v] = static_cast<uint32_t>(v);
  }
  std::vector<uint32_t> counts(1 << 11);
  for (unsigned shift = 0; shift < 32; shift += 11) {
    std::fill(counts.begin(), counts.end(), 0);
    for (size_t i = 0; i < n; ++i) ++counts[(hash[i] >> shift) & 0x7FF];
    uint32_t sum = 0;
    for (uint32_t& c : counts) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t to = counts[(hash[i] >> shift) & 0x7FF]++;
      hashTmp[to] = hash[i];
      orderTmp[to] = order[i];
    }
    hash.swap(hashTmp);
    order.swap(orderTmp);
  }

  std::vector<uint32_t> ids(n);
  for (size_t i = 0; i < n;) {
    size_t end = i + 1;
    while (end < n && hash[end] == hash[i]) ++end;
    if (end == i + 1) {
      ids[order[i]] = order[i];
    } else {
      // A rare run of equal hashes: group it by exact cell equality.
      for (size_t k = i; k < end; ++k) {
        const WeldKey cell = cellOf(vertices[order[k]]);
        uint32_t id = order[k];
        for (size_t e = i; e < k; ++e) {
          if (cellOf(vertices[order[e]]) == cell) {
            id = ids[order[e]];
            break;
          }
        }
        ids[order[k]] = id;
      }
    }
    i = end;
  }
  return ids;
}

struct SortedIds {
  uint32_t lo, mid, hi;
};

SortedIds sortIds(uint32_t a, uint32_t b, uint32_t c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
  return {a, b, c};
}

// Whether hypot(x, y) < limit, as hypot would answer it. sqrt(x*x + y*y) is
// within a few ulps of hypot whenever the sum neither overflows nor
// underflows, so only points within a relative 1e-9 of the limit (or with
// extreme coordinates) pay for the exact call.
bool closerThan(double x, double y, double limit) {
  const double sum = x * x + y * y;
  if (sum > 1e-290 && sum < 1e290) {
    const double r = std::sqrt(sum);
    if (r < limit * (1.0 - 1e-9)) return true;
    if (r > limit * (1.0 + 1e-9)) return false;
  }
  return std::hypot(x, y) < limit;
}

// All three corners closer to the axis than the limit, none above z = 0. A
// NaN coordinate never counts as inside.
bool insideBore(const Vec3& p0, const Vec3& p1, const Vec3& p2, double limit) {
  if (!(p0.z <= 0.0 && p1.z <= 0.0 && p2.z <= 0.0)) return false;
  return closerThan(p0.x, p0.y, limit) && closerThan(p1.x, p1.y, limit) &&
         closerThan(p2.x, p2.y, limit);
}

bool degenerate(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  const double ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
  const double vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
  const double nx = uy * vz - uz * vy;
  const double ny = uz * vx - ux * vz;
  const double nz = ux * vy - uy * vx;
  return std::sqrt((ny * ny + nx * nx) + nz * nz) < 1e-6;
}

// Keeps, in order, the triangles that pass from `in` to `out`, which may be
// `in` itself: the kept triangle i is written at or before i, after it is read.
// With `marks`, each triangle's mark moves in step with it, in place.
template <bool kMarked>
size_t keepTriangles(const std::vector<Vec3>& vertices, const Triangle* in, size_t count, Triangle* out,
                     double boreLimit, uint8_t* marks) {
  if (count == 0) return 0;

  // Kept keys are chained by their smallest cell id. Cell ids follow vertex
  // order and triangles arrive roughly in vertex order, so both the chain
  // heads and the recently kept keys stay in cache; a hash over all keys
  // would miss on nearly every lookup.
  const std::vector<uint32_t> ids = cellIds(vertices);
  struct KeptKey {
    uint32_t mid, hi, next;
  };
  std::vector<uint32_t> head(vertices.size(), kEmpty);
  std::vector<KeptKey> keys;
  reserveLarge(keys, count);

  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const Triangle t = in[i];
    const Vec3& p0 = vertices[t.a];
    const Vec3& p1 = vertices[t.b];
    const Vec3& p2 = vertices[t.c];
    if (insideBore(p0, p1, p2, boreLimit)) continue;
    if (degenerate(p0, p1, p2)) continue;

    const SortedIds key = sortIds(ids[t.a], ids[t.b], ids[t.c]);
    bool repeat = false;
    for (uint32_t k = head[key.lo]; k != kEmpty; k = keys[k].next) {
      if (keys[k].mid == key.mid && keys[k].hi == key.hi) {
        repeat = true;
        break;
      }
    }
    if (repeat) continue;
    keys.push_back({key.mid, key.hi, head[key.lo]});
    head[key.lo] = static_cast<uint32_t>(keys.size() - 1);
    if constexpr (kMarked) marks[kept] = marks[i];
    out[kept++] = t;
  }
  return kept;
}

}  // namespace

std::vector<Triangle> filterTriangles(const std::vector<Vec3>& vertices,
                                      const std::vector<Triangle>& triangles, double boreLimit) {
  std::vector<Triangle> kept;
  reserveLarge(kept, triangles.size());
  kept.resize(triangles.size());
  kept.resize(keepTriangles<false>(vertices, triangles.data(), triangles.size(), kept.data(), boreLimit, nullptr));
  return kept;
}

void filterTrianglesInPlace(const std::vector<Vec3>& vertices, std::vector<Triangle>& triangles, double boreLimit) {
  triangles.resize(
      keepTriangles<false>(vertices, triangles.data(), triangles.size(), triangles.data(), boreLimit, nullptr));
}

void filterTrianglesInPlace(const std::vector<Vec3>& vertices, std::vector<Triangle>& triangles, double boreLimit,
                            std::vector<uint8_t>& marks) {
  if (marks.size() != triangles.size()) throw std::invalid_argument("One mark per triangle");
  const size_t kept =
      keepTriangles<true>(vertices, triangles.data(), triangles.size(), triangles.data(), boreLimit, marks.data());
  triangles.resize(kept);
  marks.resize(kept);
}

}  // namespace quorvel
