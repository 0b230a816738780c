// Welding on the 1e-6 grid with a flat open-addressing table of vertex
// indices; the keys live beside the vertices, in insertion order.
#include "geometry/mesh_builder.h"

#include "geometry/quantize.h"

namespace quorvel {

WeldKey weldKeyOf(const Vec3& p) {
  return {quantize(p.x, kWeldStep), quantize(p.y, kWeldStep), quantize(p.z, kWeldStep)};
}

MeshBuilder::MeshBuilder() : slots_(1024, kEmpty), mask_(1023), shift_(64 - 10) {}

// The FNV product mixes upward only, so its top bits are the well-spread ones.
size_t MeshBuilder::slotOf(const WeldKey& key) const {
  return static_cast<size_t>(hashWeldKey(key) >> shift_);
}

uint32_t MeshBuilder::addVertex(const Vec3& p) {
  const WeldKey key = weldKeyOf(p);
  size_t i = slotOf(key);
  while (true) {
    const uint32_t found = slots_[i];
    if (found == kEmpty) break;
    if (keys_[found] == key) return found;
    i = (i + 1) & mask_;
  }
  const uint32_t index = static_cast<uint32_t>(vertices_.size());
  vertices_.push_back(p);
  keys_.push_back(key);
  slots_[i] = index;
  // Keep the load at or below one half so probe runs stay short.
  if (vertices_.size() * 2 > slots_.size()) grow();
  return index;
}

void MeshBuilder::grow() {
  slots_.assign(slots_.size() * 2, kEmpty);
  mask_ = slots_.size() - 1;
  shift_ -= 1;
  for (uint32_t index = 0; index < keys_.size(); ++index) {
    size_t i = slotOf(keys_[index]);
    while (slots_[i] != kEmpty) i = (i + 1) & mask_;
    slots_[i] = index;
  }
}

}  // namespace quorvel
