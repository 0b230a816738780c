// The one place that knows the order of the work: decode, sample, build,
// filter, check, write. The modules call these; no stage calls across.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/types.h"
#include "geometry/shell_sampler.h"
#include "output/stl_writer.h"
#include "output/threemf_model.h"
#include "output/threemf_package.h"

namespace quorvel {

// A closed, edge-checked solid, ready to write: the builder's vertices (some
// may be unused) and the kept triangles.
struct FinishedMesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
};

// generateSTL's path: base64 text of a picture file in. The picture goes
// through generateSTL's decoder a band of rows at a time, straight into the
// sampler, which keeps only the pixels the grid reads: the memory of a call
// follows the grid, not the size the picture declares. No pixel limit.
FinishedMesh globeFromBase64(ByteView text, const GlobeParams& params);
// The picture file's bytes in, through generateSTL's decoder.
FinishedMesh globeFromFile(ByteView file, const GlobeParams& params);
// From a decoded picture: sample, build, filter, check.
FinishedMesh globeFromPicture(RgbaImage picture, const GlobeParams& params);

// The package's path with its choices: the options are checked first
// (checkGlobeOptions), then the picture file is decoded by the readers
// themselves, so a damaged file is reported in their words, a band of rows
// at a time into the sampler, and turned by its EXIF orientation when asked
// (the sampler reads the turned picture's pixels from the rows as stored).
// A picture declaring more pixels than options.limitInputPixels is refused
// (checkPixelLimit) before any pixel buffer exists. With the default
// options the mesh is generateSTL's.
FinishedMesh globeFromFileWithOptions(ByteView file, const GlobeParams& params,
                                      const GlobeOptions& options);
// The samples of that decoding, for the mesh and the preview alike.
ShellSampler sampleFileForGlobe(ByteView file, const GlobeParams& params, const GlobeOptions& options);
// From a sampler that holds the picture's samples: build, filter, check.
FinishedMesh globeFromSampler(const ShellSampler& sampler, const GlobeParams& params);
FinishedMesh globeFromPicture(RgbaImage picture, const GlobeParams& params,
                              const GlobeOptions& options);
// The picture of a file as the options want it, whole: decoded (within
// options.limitInputPixels), then turned when options.orientation is kApply.
// The Windows build has no EXIF reader and refuses kApply.
RgbaImage pictureForGlobe(ByteView file, const GlobeOptions& options);
// The same picture smaller by at most `reduction` on each side where the
// file's reader scales as it decodes (JPEG by halves down to an eighth, WebP
// to any size; the others as stored), which costs a fraction of the whole
// decoding. The limit is the declared size's, as pictureForGlobe's.
RgbaImage scaledPictureForGlobe(ByteView file, const GlobeOptions& options, uint32_t reduction);

// The size a picture file declares, turned as pictureForGlobe would turn it
// (sides swapped by a quarter turn), from its header alone: no pixel is
// decoded. Throws the readers' refusal of a file that is no picture or has
// a damaged header, as decoding it would.
struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
PictureSize pictureSizeForGlobe(ByteView file, const GlobeOptions& options);

// Writes the STL of `mesh` once, into memory that allocate(size) returns
// (a script Buffer, say): the size is known before a byte is written.
template <class Allocate>
void writeGlobeSTL(const FinishedMesh& mesh, Allocate&& allocate) {
  checkSTLTriangleCount(mesh.triangles.size());
  uint8_t* out = allocate(binarySTLSize(mesh.triangles.size()));
  writeBinarySTL(mesh.vertices, mesh.triangles, out);
}

// The STL of `mesh` handed to `sink` a block at a time.
inline void streamGlobeSTL(const FinishedMesh& mesh, ByteSink& sink) {
  writeBinarySTL(mesh.vertices, mesh.triangles, sink);
}

// The 3MF package of `mesh` handed to `sink` as it is written: the entries
// in their order, the model text (the same as writeGlobeModel's) where the
// caller puts it.
inline void streamGlobePackage(const FinishedMesh& mesh, const std::vector<PackageEntry>& entries,
                              ByteSink& sink) {
  writeThreeMfPackage(mesh.vertices, mesh.triangles, entries, sink);
}

// Writes the 3MF model text (3D/3dmodel.model) of `mesh` into memory that
// allocate(size) returns: the same triangles in the same order as the STL,
// each vertex narrowed to float as the STL writer narrows it. The mesh is
// let go before that memory is asked for, so the call's peak is the larger
// of mesh plus text and the text twice, never all three.
template <class Allocate>
void writeGlobeModel(FinishedMesh&& mesh, Allocate&& allocate) {
  ByteBuffer text = writeThreeMfModel(mesh.vertices, mesh.triangles);
  std::vector<Vec3>().swap(mesh.vertices);
  std::vector<Triangle>().swap(mesh.triangles);
  uint8_t* out = allocate(text.size());
  if (text.size() != 0) std::memcpy(out, text.data(), text.size());
}

// The whole STL of a decoded picture in a buffer of its own (tests,
// benchmarks, fuzzers).
ByteBuffer globeSTL(RgbaImage picture, const GlobeParams& params);
ByteBuffer globeSTL(RgbaImage picture, const GlobeParams& params, const GlobeOptions& options);
// The 3MF model text of the same globe.
ByteBuffer globeModel(RgbaImage picture, const GlobeParams& params, const GlobeOptions& options);

// The calibration strip of steps from thicknessMin to thicknessMax: built,
// filtered and edge-checked as the globe is. Throws the argument checks of
// checkCalibrationStrip.
FinishedMesh calibrationStripMesh(double thicknessMin, double thicknessMax, uint32_t steps);
ByteBuffer calibrationStripSTL(double thicknessMin, double thicknessMax, uint32_t steps);

}  // namespace quorvel
