// Binary STL: 80 zero bytes, a little-endian facet count, 50 bytes a facet.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"

namespace quorvel {

inline constexpr const char* kNonFiniteMessage = "Generated mesh has non-finite coordinates";

inline size_t binarySTLSize(size_t triangleCount) { return 84 + 50 * triangleCount; }

// Throws "Too many triangles for STL" past the 32-bit facet count.
void checkSTLTriangleCount(uint64_t triangleCount);

// Throws kNonFiniteMessage, and returns nothing, when any written value
// (normal or vertex, as a float) would be NaN or infinite.
ByteBuffer writeBinarySTL(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles);

}  // namespace quorvel
