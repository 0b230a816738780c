// A colour lamp's one solid cut into one closed solid per filament: each
// filament's triangles and, where its cells meet another filament's, the
// radial walls between them, so that the pieces meet face to face and
// together fill the one solid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/types.h"

namespace quorvel {

// A mark or'ed into a triangle's filament by the generator: a face between
// two filaments' walls, the solid's but no piece's.
inline constexpr uint8_t kStepFace = 0x80;

// The side of a cell where it meets a cell of another filament: a radial
// quad from the cell's outer edge to its inner edge, wound outward from the
// cell of `filament`, the piece of `filament` only (the cell of `other`
// across has its own, from its own edges).
struct ZoneWall {
  Triangle first;
  Triangle second;
  uint8_t filament;
  uint8_t other;
};

struct FilamentPieces {
  // The solid's vertices, then a copy of each corner point a piece splits.
  std::vector<Vec3> vertices;
  std::vector<std::vector<Triangle>> triangles;  // per filament
};

// `filamentOf` holds each triangle's filament (below `filaments`);
// `cornerPoints` the (outer, inner) vertices of grid points where two cells
// of one filament touch at a corner alone: there the piece's two cells get
// vertices of their own, so that every edge of a piece joins two of its
// triangles. A triangle marked with kStepFace is no piece's. Throws
// std::invalid_argument for a filament out of range or a mark count that is
// not the triangles'.
FilamentPieces splitByFilament(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                               const std::vector<uint8_t>& filamentOf, const std::vector<ZoneWall>& walls,
                               const std::vector<std::pair<uint32_t, uint32_t>>& cornerPoints, size_t filaments);

// Each piece's volume (mm^3 for a mesh in mm) without building the pieces.
std::vector<double> pieceVolumes(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                                 const std::vector<uint8_t>& filamentOf, const std::vector<ZoneWall>& walls,
                                 size_t filaments);

}  // namespace quorvel
