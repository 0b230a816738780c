// A zip of binary STL files of one vertex pool, each deflated on every core
// as it is written, for slicers that take one solid per filament.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "output/byte_sink.h"

namespace quorvel {

struct STLEntry {
  std::string name;
  const std::vector<Triangle>* triangles;
};

// Each entry's triangles over `vertices`, in the entries' order. Throws what
// the STL writer and ZipWriter throw; the sink may then have taken part.
void writeSTLZip(const std::vector<Vec3>& vertices, const std::vector<STLEntry>& entries, ByteSink& sink);

}  // namespace quorvel
