// The whole solid: shell grid, neck, ledge and bore, filtered, checked and
// written as binary STL.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "geometry/primitives.h"

namespace quorvel {

struct GlobeDimensions {
  double shellRadius;
  double neckRadius;
  double boreRadius;
  double ledgeRadius;
  double neckTopZ;
  double neckBottomZ;
  double ledgeBottomZ;
};

GlobeDimensions globeDimensions(const GlobeParams& params);

// The shell grid: rings 0 (top pole) to kShellRingIntervals (bottom pole).
inline constexpr uint32_t kShellRingIntervals = 200 * QUORVEL_GRID_SCALE;

// Polar angle of a ring, with the flattening of the lower rings when asked.
double ringTheta(uint32_t ring, bool flattenBottom);

// max(cylinderOuter / 2 - cylinderThickness, 0.1): shared by the generator and
// the bore test of the filter.
double boreRadiusOf(const GlobeParams& params);

// The unfiltered mesh, as the generator hands it to the filter.
struct GlobeMesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  uint32_t neckRing;
};

GlobeMesh buildGlobeMesh(RgbaImage picture, int32_t width, int32_t height,
                         const GlobeParams& params);

// Picture in, STL file out; throws std::runtime_error with the user-facing
// message on any failure.
ByteBuffer generateGlobe(RgbaImage picture, int32_t width, int32_t height,
                         const GlobeParams& params);

}  // namespace quorvel
