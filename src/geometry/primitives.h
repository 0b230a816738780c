// Ring pairs, the bands between them and flat annuli: the surfaces of
// revolution that make the neck and the ledge.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "geometry/globe_grid.h"
#include "mesh/mesh_builder.h"

namespace quorvel {

// cos and sin of (k / n) * 2pi for k = 0..n, computed once per call so that
// every circle of the solid uses bit-identical angles.
class UnitCircle {
 public:
  explicit UnitCircle(uint32_t segments);
  uint32_t segments() const { return segments_; }
  double cosAt(uint32_t k) const { return cos_[k]; }
  double sinAt(uint32_t k) const { return sin_[k]; }

 private:
  uint32_t segments_;
  std::vector<double> cos_;
  std::vector<double> sin_;
};

// n + 1 vertex indices; entry n welds with entry 0.
using Circle = std::vector<uint32_t>;

struct RingPair {
  Circle outer;
  Circle inner;
};

struct MeshParts {
  MeshBuilder& builder;
  std::vector<Triangle>& triangles;
  const UnitCircle& circle;
};

RingPair makeRingPair(MeshParts mesh, double z, double outerRadius, double innerRadius);
void stitchRingPairs(MeshParts mesh, const Circle& upperOuter, const Circle& upperInner,
                     const RingPair& lower);
inline void stitchRingPairs(MeshParts mesh, const RingPair& upper, const RingPair& lower) {
  stitchRingPairs(mesh, upper.outer, upper.inner, lower);
}
void makeAnnulus(MeshParts mesh, double z, double innerRadius, double outerRadius);

}  // namespace quorvel
