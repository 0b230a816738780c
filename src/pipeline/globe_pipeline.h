// The one place that knows the order of the work: decode, sample, build,
// filter, check, write. The modules call these; no stage calls across.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "output/stl_writer.h"

namespace quorvel {

// A closed, edge-checked solid, ready to write: the builder's vertices (some
// may be unused) and the kept triangles.
struct FinishedMesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
};

// generateSTL's path: base64 text of a picture file in.
FinishedMesh globeFromBase64(ByteView text, const GlobeParams& params);
// The package's path: the picture file's bytes in, through the same decoder.
FinishedMesh globeFromFile(ByteView file, const GlobeParams& params);
// From a decoded picture: sample, build, filter, check.
FinishedMesh globeFromPicture(RgbaImage picture, const GlobeParams& params);

// Writes the STL of `mesh` once, into memory that allocate(size) returns
// (a script Buffer, say): the size is known before a byte is written.
template <class Allocate>
void writeGlobeSTL(const FinishedMesh& mesh, Allocate&& allocate) {
  checkSTLTriangleCount(mesh.triangles.size());
  uint8_t* out = allocate(binarySTLSize(mesh.triangles.size()));
  writeBinarySTL(mesh.vertices, mesh.triangles, out);
}

// The whole STL of a decoded picture in a buffer of its own (tests,
// benchmarks, fuzzers).
ByteBuffer globeSTL(RgbaImage picture, const GlobeParams& params);

}  // namespace quorvel
