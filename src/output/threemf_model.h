// The mesh of a 3MF package: the XML text of 3D/3dmodel.model, one
// object in millimetres and one build item. The package around it (zip,
// content types, relationships) is assembled by the script.
#pragma once

#include <vector>

#include "common/types.h"

namespace quorvel {

// Writes the vertices that some triangle uses, renumbered in order of first
// use (a.b.c of triangle 0, then of triangle 1, ...), and the triangles in the
// given order and winding. Coordinates are narrowed to float exactly as the
// STL writer narrows them and written as the shortest text that reads back to
// that float, so the two files describe the same solid bit for bit.
//
// Throws kNonFiniteMessage when a used coordinate is NaN or infinite as a
// float, and std::invalid_argument for a triangle that names a missing vertex
// or one vertex twice (a 3MF reader rejects the latter).
ByteBuffer writeThreeMfModel(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles);

}  // namespace quorvel
