// Binary STL: 80 zero bytes, a little-endian facet count, 50 bytes a facet.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"

namespace quorvel {

inline size_t binarySTLSize(size_t triangleCount) { return 84 + 50 * triangleCount; }

// Throws "Too many triangles for STL" past the 32-bit facet count.
void checkSTLTriangleCount(uint64_t triangleCount);

ByteBuffer writeBinarySTL(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles);

}  // namespace quorvel
