// The file is sized up front and every facet is written straight into it:
// one allocation, one pass, no per-facet appends. Streamed, the same facets
// are written a block at a time into the sink's own memory.
#include "output/stl_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quorvel {
namespace {

inline void putU32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

// Writes v as a float and returns its exponent bits: all ones for NaN and
// the infinities, including finite doubles beyond the float range.
inline uint32_t putFloat(uint8_t* at, double v) {
  const float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putU32(at, bits);
  return bits & 0x7F800000u;
}

inline bool putPoint(uint8_t* at, const Vec3& p) {
  constexpr uint32_t kAllOnes = 0x7F800000u;
  // All three are written whatever the first ones hold.
  const uint32_t ex = putFloat(at, p.x);
  const uint32_t ey = putFloat(at + 4, p.y);
  const uint32_t ez = putFloat(at + 8, p.z);
  return ex == kAllOnes || ey == kAllOnes || ez == kAllOnes;
}

void writeHeader(uint8_t* at, size_t triangleCount) {
  std::memset(at, 0, 80);
  putU32(at + 80, static_cast<uint32_t>(triangleCount));
}

// Writes `count` facets from `at` on; true when a written value is NaN or
// infinite as a float.
bool writeFacets(const std::vector<Vec3>& vertices, const Triangle* triangles, size_t count, uint8_t* at) {
  bool nonFinite = false;
  for (const Triangle* t = triangles; t != triangles + count; ++t) {
    const Vec3& a = vertices[t->a];
    const Vec3& b = vertices[t->b];
    const Vec3& c = vertices[t->c];
    const double e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const double e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    const double nx = e1y * e2z - e1z * e2y;
    const double ny = e1z * e2x - e1x * e2z;
    const double nz = e1x * e2y - e1y * e2x;
    const double len = std::sqrt((nx * nx + ny * ny) + nz * nz);
    // Clamping the divisor, not replacing the normal, gives a zero-area facet
    // the normal (0, 0, 0).
    const double d = len < 1e-12 ? 1e-12 : len;
    nonFinite |= putPoint(at, {nx / d, ny / d, nz / d});
    nonFinite |= putPoint(at + 12, a);
    nonFinite |= putPoint(at + 24, b);
    nonFinite |= putPoint(at + 36, c);
    at[48] = 0;
    at[49] = 0;
    at += 50;
  }
  return nonFinite;
}

// About a megabyte of facets, written straight into the sink's room: large
// enough that a file sink's writes cost nothing, small enough to stay in
// the caches.
constexpr size_t kFacetsPerBlock = 20000;

}  // namespace

void checkSTLTriangleCount(uint64_t triangleCount) {
  if (triangleCount > 4294967295ull) throw std::runtime_error("Too many triangles for STL");
}

void writeBinarySTL(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                    uint8_t* at) {
  writeHeader(at, triangles.size());
  // Shapes whose parameters overflow or are not numbers pass the edge check
  // with NaN or infinite positions; such a file would load as garbage in
  // every slicer, so it is refused rather than returned.
  if (writeFacets(vertices, triangles.data(), triangles.size(), at + 84)) {
    throw std::runtime_error(kNonFiniteMessage);
  }
}

void writeBinarySTL(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                    ByteSink& sink) {
  checkSTLTriangleCount(triangles.size());
  writeHeader(sink.room(84), triangles.size());
  sink.commit(84);
  for (size_t first = 0; first < triangles.size(); first += kFacetsPerBlock) {
    const size_t count = std::min(kFacetsPerBlock, triangles.size() - first);
    if (writeFacets(vertices, triangles.data() + first, count, sink.room(50 * count))) {
      throw std::runtime_error(kNonFiniteMessage);
    }
    sink.commit(50 * count);
  }
}

size_t stlPartSize(size_t triangleCount, size_t part) {
  const size_t first = part * kSTLPartFacets;
  const size_t count = std::min(kSTLPartFacets, triangleCount - std::min(first, triangleCount));
  return (part == 0 ? 84 : 0) + 50 * count;
}

uint8_t* writeSTLPart(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles, size_t part,
                      uint8_t* at) {
  if (part == 0) {
    checkSTLTriangleCount(triangles.size());
    writeHeader(at, triangles.size());
    at += 84;
  }
  const size_t first = part * kSTLPartFacets;
  const size_t count = std::min(kSTLPartFacets, triangles.size() - std::min(first, triangles.size()));
  if (writeFacets(vertices, triangles.data() + first, count, at)) throw std::runtime_error(kNonFiniteMessage);
  return at + 50 * count;
}

ByteBuffer writeBinarySTL(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles) {
  checkSTLTriangleCount(triangles.size());
  ByteBuffer out;
  const size_t size = binarySTLSize(triangles.size());
  out.reserve(size);
  writeBinarySTL(vertices, triangles, out.extend(size));
  return out;
}

}  // namespace quorvel
