// Drops bore, degenerate and repeated triangles; keeps the rest unchanged and
// in order.
#pragma once

#include <vector>

#include "common/types.h"

namespace quorvel {

inline constexpr double kRepeatKeyStep = 1e-4;

std::vector<Triangle> filterTriangles(const std::vector<Vec3>& vertices,
                                      const std::vector<Triangle>& triangles,
                                      const GlobeParams& params);

}  // namespace quorvel
