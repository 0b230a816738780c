// The mesh of a 3MF package: the XML text of 3D/3dmodel.model, one
// object in millimetres and one build item. The package around it (zip,
// content types, relationships) is threemf_package's.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"

namespace quorvel {

// The text in pieces that can be formatted apart, on any thread and in any
// order, and that join, in order, into the one model text: the head and the
// vertices' lines in ranges, then the triangles' lines in ranges, then the
// tail.
//
// The vertices that some triangle uses are written, renumbered in order of
// first use (a.b.c of triangle 0, then of triangle 1, ...), and the triangles
// in the given order and winding. Coordinates are narrowed to float exactly
// as the STL writer narrows them and written as the shortest text that reads
// back to that float, so the two files describe the same solid bit for bit.
class ThreeMfModelText {
 public:
  // Numbers the used vertices. Throws std::invalid_argument for a triangle
  // that names a missing vertex or one vertex twice (a 3MF reader rejects
  // the latter). The arrays must outlive this. With `filamentOf` (one per
  // triangle, 0 to 7, 0 the base), each triangle line carries its paint:
  // filament f as extruder f + 1 (paintCode), for PrusaSlicer
  // (slic3rpe:mmu_segmentation) and for Bambu Studio and OrcaSlicer
  // (paint_color); without it every byte is as before.
  ThreeMfModelText(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                   const std::vector<uint8_t>* filamentOf = nullptr);

  size_t pieceCount() const { return vertexPieces_ + trianglePieces_; }
  // The most bytes piece `piece` can take.
  size_t pieceBound(size_t piece) const;
  // Writes piece `piece` from `at` on, within its bound; returns its end.
  // Throws kNonFiniteMessage when a coordinate is NaN or infinite as a float.
  char* formatPiece(size_t piece, char* at) const;

 private:
  std::string_view head() const;

  const std::vector<Vec3>& vertices_;
  const std::vector<Triangle>& triangles_;
  const std::vector<uint8_t>* filamentOf_;
  std::array<std::string, 8> codes_;
  std::vector<uint32_t> number_;  // new number of each old vertex
  std::vector<uint32_t> used_;    // old index of each new number
  size_t indexChars_ = 1;
  size_t vertexPieces_ = 1;
  size_t trianglePieces_ = 1;
};

// The whole text at once. Throws as ThreeMfModelText does.
ByteBuffer writeThreeMfModel(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                             const std::vector<uint8_t>* filamentOf = nullptr);

// The paint of an unsplit triangle in one extruder (1 to 16) as the
// slicers' triangle selector writes it: "4" for 1, "8" for 2, "0C" for 3,
// "1C" for 4, ... Throws std::invalid_argument outside that range.
std::string paintCode(uint32_t extruder);

}  // namespace quorvel
