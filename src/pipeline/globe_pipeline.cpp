// The stages in their order; each stage's own file says how it does its part.
#include "pipeline/globe_pipeline.h"

#include <utility>

#include "geometry/globe_generator.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "image/base64.h"
#include "image/picture_decoder.h"
#include "mesh/manifold_check.h"
#include "mesh/triangle_filter.h"

namespace quorvel {

FinishedMesh globeFromPicture(RgbaImage picture, const GlobeParams& params) {
  GlobeMesh raw;
  {
    const RgbaImage prepared = preparePicture(std::move(picture));
    raw = buildGlobeMesh(prepared, params);
  }  // the picture is no longer needed
  // Each stage's freed arrays go back to the system before the next stage
  // asks for its own, so the call's peak is the largest stage, not a sum.
  releaseFreedMemory();
  FinishedMesh mesh;
  mesh.triangles = filterTriangles(raw.vertices, raw.triangles,
                                   boreFilterLimit(globeDimensions(params)));
  std::vector<Triangle>().swap(raw.triangles);  // the raw list is no longer needed
  releaseFreedMemory();
  validateManifold(raw.vertices, mesh.triangles);
  releaseFreedMemory();  // the check's edge tables
  mesh.vertices = std::move(raw.vertices);
  return mesh;
}

FinishedMesh globeFromFile(ByteView file, const GlobeParams& params) {
  return globeFromPicture(decodePngToRgba(file), params);
}

FinishedMesh globeFromBase64(ByteView text, const GlobeParams& params) {
  RgbaImage picture;
  {
    const ByteBuffer file = decodeBase64(text);
    picture = decodePngToRgba(ByteView{file.data(), file.size()});
  }  // the file is no longer needed
  return globeFromPicture(std::move(picture), params);
}

ByteBuffer globeSTL(RgbaImage picture, const GlobeParams& params) {
  const FinishedMesh mesh = globeFromPicture(std::move(picture), params);
  return writeBinarySTL(mesh.vertices, mesh.triangles);
}

}  // namespace quorvel
