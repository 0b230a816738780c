// Welding on the 1e-6 grid with a flat open-addressing table of tagged
// vertex indices. A key is never stored: on a tag match it is recomputed
// from the stored position, which is exactly the position it came from.
#include "mesh/mesh_builder.h"

#include "common/memory.h"
#include "mesh/quantize.h"

namespace quorvel {

MeshBuilder::MeshBuilder(size_t expectedVertices) {
  unsigned bits = 10;
  while ((size_t{1} << bits) < expectedVertices * 2) ++bits;
  slots_.assign(size_t{1} << bits, kEmptySlot);
  mask_ = slots_.size() - 1;
  shift_ = 64 - bits;
  reserveLarge(vertices_, expectedVertices);
}

uint32_t MeshBuilder::addVertex(const Vec3& p) {
  const WeldKey key = weldKeyOf(p);
  return insert(p, key, hashWeldKey(key));
}

void MeshBuilder::addVertices(const Vec3* points, size_t count, uint32_t* indices) {
  constexpr size_t kAhead = 16;
  constexpr size_t kBatch = 256;
  WeldKey keys[kBatch];
  uint64_t hashes[kBatch];
  for (size_t start = 0; start < count; start += kBatch) {
    const size_t n = count - start < kBatch ? count - start : kBatch;
    for (size_t k = 0; k < n; ++k) {
      keys[k] = weldKeyOf(points[start + k]);
      hashes[k] = hashWeldKey(keys[k]);
    }
    for (size_t k = 0; k < n && k < kAhead; ++k) {
      __builtin_prefetch(&slots_[static_cast<size_t>(hashes[k] >> shift_)]);
    }
    for (size_t k = 0; k < n; ++k) {
      if (k + kAhead < n) __builtin_prefetch(&slots_[static_cast<size_t>(hashes[k + kAhead] >> shift_)]);
      indices[start + k] = insert(points[start + k], keys[k], hashes[k]);
    }
  }
}

uint32_t MeshBuilder::insert(const Vec3& p, const WeldKey& key, uint64_t hash) {
  const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
  size_t i = static_cast<size_t>(hash >> shift_);
  while (true) {
    const uint64_t slot = slots_[i];
    if (slot == kEmptySlot) break;
    if ((slot & 0xFFFFFFFF00000000ull) == tag) {
      const uint32_t found = static_cast<uint32_t>(slot);
      if (weldKeyOf(vertices_[found]) == key) return found;
    }
    i = (i + 1) & mask_;
  }
  const uint32_t index = static_cast<uint32_t>(vertices_.size());
  vertices_.push_back(p);
  slots_[i] = tag | index;
  // Keep the load at or below one half so probe runs stay short.
  if (vertices_.size() * 2 > slots_.size()) grow();
  return index;
}

void MeshBuilder::grow() {
  slots_.assign(slots_.size() * 2, kEmptySlot);
  mask_ = slots_.size() - 1;
  shift_ -= 1;
  for (uint32_t index = 0; index < vertices_.size(); ++index) {
    const uint64_t hash = hashWeldKey(weldKeyOf(vertices_[index]));
    size_t i = static_cast<size_t>(hash >> shift_);
    while (slots_[i] != kEmptySlot) i = (i + 1) & mask_;
    slots_[i] = (hash & 0xFFFFFFFF00000000ull) | index;
  }
}

}  // namespace quorvel
