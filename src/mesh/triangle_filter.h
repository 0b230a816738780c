// Drops bore, degenerate and repeated triangles; keeps the rest unchanged and
// in order.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"

namespace quorvel {

inline constexpr double kRepeatKeyStep = 1e-4;

// boreLimit: a triangle whose three corners all lie at z <= 0 and nearer the
// z axis than this is inside a bore and dropped.
std::vector<Triangle> filterTriangles(const std::vector<Vec3>& vertices,
                                      const std::vector<Triangle>& triangles, double boreLimit);
// The same in the triangles' own array, which then holds the kept ones: no
// second array of the mesh's size.
void filterTrianglesInPlace(const std::vector<Vec3>& vertices, std::vector<Triangle>& triangles, double boreLimit);
// The same with a mark per triangle (a colour lamp's filament) that stays
// with it: marks[i] is then the kept triangle i's. Throws
// std::invalid_argument unless there is one mark per triangle.
void filterTrianglesInPlace(const std::vector<Vec3>& vertices, std::vector<Triangle>& triangles, double boreLimit,
                            std::vector<uint8_t>& marks);

}  // namespace quorvel
