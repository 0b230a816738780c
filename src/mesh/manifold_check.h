// Proves a mesh closed and edge-manifold: every edge, as an unordered pair of
// vertex indices, used by exactly two triangles.
#pragma once

#include <vector>

#include "common/types.h"

namespace quorvel {

// Throws std::runtime_error with the faulty-edge report when any edge's use
// count is not 2.
void validateManifold(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles);

}  // namespace quorvel
