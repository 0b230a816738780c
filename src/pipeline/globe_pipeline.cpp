// The stages in their order; each stage's own file says how it does its part.
#include "pipeline/globe_pipeline.h"

#include <stdexcept>
#include <utility>

#include "geometry/calibration_strip.h"
#include "geometry/globe_generator.h"
#include "geometry/globe_options.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "image/base64.h"
#include "image/picture_decoder.h"
#include "mesh/manifold_check.h"
#include "mesh/triangle_filter.h"
#ifndef _WIN32
#include "image/picture_codecs.h"
#include "image/picture_orientation.h"
#endif

namespace quorvel {

FinishedMesh globeFromPicture(RgbaImage picture, const GlobeParams& params) {
  return globeFromPicture(std::move(picture), params, GlobeOptions{});
}

FinishedMesh globeFromPicture(RgbaImage picture, const GlobeParams& params,
                              const GlobeOptions& options) {
  checkGlobeOptions(options);
  GlobeMesh raw;
  {
    const RgbaImage prepared = preparePicture(std::move(picture));
    raw = buildGlobeMesh(prepared, params, options);
  }  // the picture is no longer needed
  FinishedMesh mesh;
  mesh.triangles = filterTriangles(raw.vertices, raw.triangles,
                                   boreFilterLimit(globeDimensions(params)));
  std::vector<Triangle>().swap(raw.triangles);  // the raw list is no longer needed
  validateManifold(raw.vertices, mesh.triangles);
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

RgbaImage pictureForGlobe(ByteView file, const GlobeOptions& options) {
#ifdef _WIN32
  if (options.orientation == Orientation::kApply) {
    throw std::runtime_error(
        "options.orientation 'apply' is not available in the Windows build, which reads no EXIF data");
  }
  return decodePngToRgba(file);
#else
  if (options.orientation == Orientation::kIgnore) return decodePicture(file);
  DecodedPicture decoded = decodePictureAndOrientation(file);
  return applyOrientation(std::move(decoded.picture), decoded.orientation);
#endif
}

FinishedMesh globeFromFileWithOptions(ByteView file, const GlobeParams& params,
                                      const GlobeOptions& options) {
  checkGlobeOptions(options);
  return globeFromPicture(pictureForGlobe(file, options), params, options);
}

ByteBuffer globeSTL(RgbaImage picture, const GlobeParams& params) {
  return globeSTL(std::move(picture), params, GlobeOptions{});
}

ByteBuffer globeSTL(RgbaImage picture, const GlobeParams& params, const GlobeOptions& options) {
  const FinishedMesh mesh = globeFromPicture(std::move(picture), params, options);
  return writeBinarySTL(mesh.vertices, mesh.triangles);
}

ByteBuffer globeModel(RgbaImage picture, const GlobeParams& params, const GlobeOptions& options) {
  const FinishedMesh mesh = globeFromPicture(std::move(picture), params, options);
  return writeThreeMfModel(mesh.vertices, mesh.triangles);
}

FinishedMesh calibrationStripMesh(double thicknessMin, double thicknessMax, uint32_t steps) {
  StripMesh raw = buildCalibrationStrip(thicknessMin, thicknessMax, steps);
  FinishedMesh mesh;
  // The strip lies on z = 0 away from any bore: a limit of 0 drops nothing
  // but the degenerate and repeated triangles.
  mesh.triangles = filterTriangles(raw.vertices, raw.triangles, 0.0);
  validateManifold(raw.vertices, mesh.triangles);
  mesh.vertices = std::move(raw.vertices);
  return mesh;
}

ByteBuffer calibrationStripSTL(double thicknessMin, double thicknessMax, uint32_t steps) {
  const FinishedMesh mesh = calibrationStripMesh(thicknessMin, thicknessMax, steps);
  return writeBinarySTL(mesh.vertices, mesh.triangles);
}

}  // namespace quorvel
