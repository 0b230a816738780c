// The vertex pool: welds positions that fall into one cell of the 1e-6 grid
// into one vertex and hands out dense 32-bit indices in order of first use.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "mesh/quantize.h"

namespace quorvel {

inline constexpr double kWeldStep = 1e-6;

struct WeldKey {
  int64_t qx;
  int64_t qy;
  int64_t qz;
  bool operator==(const WeldKey& o) const { return qx == o.qx && qy == o.qy && qz == o.qz; }
};

inline WeldKey weldKeyOf(const Vec3& p) {
  return {quantize(p.x, kWeldStep), quantize(p.y, kWeldStep), quantize(p.z, kWeldStep)};
}

// 64-bit FNV-1a folded over the three integers taken as whole words.
inline uint64_t hashWeldKey(const WeldKey& k) {
  uint64_t h = 14695981039346656037ull;
  h = (h ^ static_cast<uint64_t>(k.qx)) * 1099511628211ull;
  h = (h ^ static_cast<uint64_t>(k.qy)) * 1099511628211ull;
  h = (h ^ static_cast<uint64_t>(k.qz)) * 1099511628211ull;
  return h;
}

class MeshBuilder {
 public:
  MeshBuilder() : MeshBuilder(0) {}
  // Room for about `expectedVertices` without any growth of the pool or its
  // table; the pool still grows past it when needed.
  explicit MeshBuilder(size_t expectedVertices);

  // Index of the vertex whose cell holds p; a new vertex at exactly p if the
  // cell is new. A welded position never moves the stored one.
  uint32_t addVertex(const Vec3& p);

  // addVertex for each point in order, indices[k] for points[k]: the same
  // result as the calls one by one. Knowing the points ahead lets the table
  // slots be fetched from memory before they are needed.
  void addVertices(const Vec3* points, size_t count, uint32_t* indices);

  const std::vector<Vec3>& vertices() const { return vertices_; }
  std::vector<Vec3> takeVertices() { return std::move(vertices_); }

 private:
  // A slot holds a vertex index in its low half and the top 32 bits of the
  // key's hash in its high half, so a probe that meets another key is turned
  // away without touching the vertex; kEmptySlot marks a free slot.
  static constexpr uint64_t kEmptySlot = ~uint64_t{0};

  void grow();
  uint32_t insert(const Vec3& p, const WeldKey& key, uint64_t hash);

  std::vector<Vec3> vertices_;
  // Flat open-addressing table, power-of-two capacity, linear probing from
  // the hash's top bits (the FNV product mixes upward only).
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
};

}  // namespace quorvel
