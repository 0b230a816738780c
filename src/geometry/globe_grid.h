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

inline constexpr uint32_t kSegmentCount = 800 * QUORVEL_GRID_SCALE;
// The shell grid: rings 0 (top pole) to kShellRingIntervals (bottom pole).
inline constexpr uint32_t kShellRingIntervals = 200 * QUORVEL_GRID_SCALE;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

// The picture covers polar angles from pi / 4 to 3 pi / 4.
inline constexpr double kBandTop = 0.7853981633974483;     // pi / 4
inline constexpr double kBandBottom = 2.356194490192345;   // 3 pi / 4
inline constexpr double kBandHeight = 1.5707963267948966;  // pi / 2

// Polar angle of a ring, with the flattening of the lower rings when asked.
double ringTheta(uint32_t ring, bool flattenBottom);

// The ring whose height zOfRing(i) lies nearest targetZ; ties go to the
// smaller index, and with no comparable height it is the bottom ring.
template <class ZOfRing>
uint32_t nearestRing(double targetZ, ZOfRing&& zOfRing) {
  uint32_t nearest = kShellRingIntervals;
  double best = 1e100;
  for (uint32_t i = 0; i <= kShellRingIntervals; ++i) {
    const double z = zOfRing(i);
    const double distance = std::fabs(z - targetZ);
    if (distance < best) {
      best = distance;
      nearest = i;
    }
  }
  return nearest;
}

}  // namespace quorvel
