// Circles, bands and annuli over the shared unit circle; pieces meet only
// through welding, so equal radii at equal heights must give equal bits.
#include "geometry/primitives.h"

#include <cmath>

namespace quorvel {

UnitCircle::UnitCircle(uint32_t segments) : segments_(segments) {
  cos_.resize(segments + 1);
  sin_.resize(segments + 1);
  for (uint32_t k = 0; k <= segments; ++k) {
    const double angle = (static_cast<double>(k) / segments) * kTwoPi;
    cos_[k] = std::cos(angle);
    sin_[k] = std::sin(angle);
  }
}

RingPair makeRingPair(MeshParts mesh, double z, double outerRadius, double innerRadius) {
  const uint32_t n = mesh.circle.segments();
  RingPair pair;
  pair.outer.reserve(n + 1);
  pair.inner.reserve(n + 1);
  for (uint32_t k = 0; k <= n; ++k) {
    const double c = mesh.circle.cosAt(k);
    const double s = mesh.circle.sinAt(k);
    pair.outer.push_back(mesh.builder.addVertex({c * outerRadius, s * outerRadius, z}));
    pair.inner.push_back(mesh.builder.addVertex({c * innerRadius, s * innerRadius, z}));
  }
  return pair;
}

void stitchRingPairs(MeshParts mesh, const Circle& upperOuter, const Circle& upperInner,
                     const RingPair& lower) {
  const uint32_t n = mesh.circle.segments();
  auto& out = mesh.triangles;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t m = k + 1;
    out.push_back({upperOuter[k], lower.outer[m], upperOuter[m]});
    out.push_back({upperOuter[k], lower.outer[k], lower.outer[m]});
    out.push_back({upperInner[k], upperInner[m], lower.inner[k]});
    out.push_back({upperInner[m], lower.inner[m], lower.inner[k]});
  }
}

void makeAnnulus(MeshParts mesh, double z, double innerRadius, double outerRadius) {
  const uint32_t n = mesh.circle.segments();
  // The annulus's two circles are added in the same interleaved order as a
  // ring pair's, outer first.
  const RingPair rings = makeRingPair(mesh, z, outerRadius, innerRadius);
  const Circle& f = rings.outer;
  const Circle& s = rings.inner;
  auto& out = mesh.triangles;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t m = k + 1;
    out.push_back({f[k], s[k], f[m]});
    out.push_back({s[k], s[m], f[m]});
  }
}

}  // namespace quorvel
