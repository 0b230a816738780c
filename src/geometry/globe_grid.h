// The globe's grid: rings from pole to pole, segments around, and the band of
// polar angles that carries the picture. Sampling, the mesh and the preview
// all read these from here.
#pragma once

#include <cmath>
#include <cstdint>

namespace quorvel {

// A benchmark-only build scales the grid to measure how cost grows.
#ifndef QUORVEL_GRID_SCALE
#define QUORVEL_GRID_SCALE 1
#endif

// The shell grid's size: rings 0 (top pole) to ringIntervals (bottom pole),
// each of `segments` points around. A plain value handed down to every
// stage that walks the grid, so that a finer grid is a choice made per call.
struct GridSize {
  uint32_t ringIntervals;
  uint32_t segments;
  constexpr uint32_t rings() const { return ringIntervals + 1; }
};

// generateSTL's grid: 201 rings of 800 segments.
inline constexpr GridSize kDefaultGrid{200 * QUORVEL_GRID_SCALE, 800 * QUORVEL_GRID_SCALE};
inline constexpr uint32_t kSegmentCount = kDefaultGrid.segments;
inline constexpr uint32_t kShellRingIntervals = kDefaultGrid.ringIntervals;

// Detail d multiplies both counts by d: (200 d + 1) rings of 800 d segments.
// The cost, and the STL, grow as d squared; 4 gives about 9.5 million
// triangles (477 MB of STL), as far as a call should go.
inline constexpr uint32_t kMaxDetail = 4;
inline constexpr GridSize gridForDetail(uint32_t detail) {
  return {kDefaultGrid.ringIntervals * detail, kDefaultGrid.segments * detail};
}

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

// The picture covers polar angles from pi / 4 to 3 pi / 4.
inline constexpr double kBandTop = 0.7853981633974483;     // pi / 4
inline constexpr double kBandBottom = 2.356194490192345;   // 3 pi / 4
inline constexpr double kBandHeight = 1.5707963267948966;  // pi / 2

// Polar angle of a ring of a grid of ringIntervals, with the flattening of
// the lower rings when asked.
double ringTheta(uint32_t ring, uint32_t ringIntervals, bool flattenBottom);
inline double ringTheta(uint32_t ring, bool flattenBottom) {
  return ringTheta(ring, kDefaultGrid.ringIntervals, flattenBottom);
}

// The ring of rings 0 to ringIntervals whose height zOfRing(i) lies nearest
// targetZ; ties go to the smaller index, and with no comparable height it is
// the bottom ring.
template <class ZOfRing>
uint32_t nearestRing(uint32_t ringIntervals, double targetZ, ZOfRing&& zOfRing) {
  uint32_t nearest = ringIntervals;
  double best = 1e100;
  for (uint32_t i = 0; i <= ringIntervals; ++i) {
    const double z = zOfRing(i);
    const double distance = std::fabs(z - targetZ);
    if (distance < best) {
      best = distance;
      nearest = i;
    }
  }
  return nearest;
}
template <class ZOfRing>
uint32_t nearestRing(double targetZ, ZOfRing&& zOfRing) {
  return nearestRing(kDefaultGrid.ringIntervals, targetZ, zOfRing);
}

// Whether a grid point keeps one wall for all the cells around it: their
// filaments, above left, below left, below right and above right, change
// more than twice going round it (three or more filaments there, or one
// filament's cells touching it at opposite corners alone), where steps
// between the filaments' walls would have no area.
inline bool sharedCorner(const uint8_t around[4]) {
  int changes = 0;
  for (int k = 0; k < 4; ++k) changes += around[k] != around[(k + 1) % 4];
  return changes > 2;
}

}  // namespace quorvel
