// A 3MF package of a mesh: the caller's small entries (content types,
// relationships, settings) in its order, and the model text where the
// caller puts it, formatted and deflated on every core as it is written.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "output/byte_sink.h"

namespace quorvel {

struct PackageEntry {
  std::string name;
  ByteBuffer bytes;      // unused for the model
  bool isModel = false;  // the mesh's 3D/3dmodel.model goes here
};

// Throws std::invalid_argument unless exactly one entry is the model, and
// what ThreeMfModelText and ZipWriter throw; the sink may then have taken
// part of the package.
// With `filamentOf`, the model is painted (ThreeMfModelText).
void writeThreeMfPackage(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                         const std::vector<PackageEntry>& entries, ByteSink& sink,
                         const std::vector<uint8_t>* filamentOf = nullptr);

}  // namespace quorvel
