// The stages in their order; each stage's own file says how it does its part.
#include "pipeline/globe_pipeline.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "common/memory.h"
#include "geometry/calibration_strip.h"
#include "geometry/globe_generator.h"
#include "geometry/globe_options.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "image/base64.h"
#include "image/codec.h"
#include "image/picture_decoder.h"
#include "image/picture_sink.h"
#include "image/pixel_sink.h"
#include "mesh/manifold_check.h"
#include "mesh/triangle_filter.h"
#ifndef _WIN32
#include "image/picture_codecs.h"
#include "image/picture_orientation.h"
#endif

namespace quorvel {
namespace {

#ifdef _WIN32
// The platform's decoder words a HEIF photo or an AVIF picture as any file
// it cannot read; the package's paths say what it is and what to do, as the
// codecs of the other builds do.
void refuseKnownUnread(ByteView file) {
  const char* text = codec::notAPictureText(file);
  if (text != codec::kNotAPictureText) throw std::runtime_error(text);
}
#endif

// The decoder's rows straight into the shell sampler: a sampler for the
// picture's layout once its size is known (and within the limit, when
// there is one), then every band as it comes.
class SamplerSink final : public PixelSink {
 public:
  SamplerSink(const GlobeParams& params, const GlobeOptions& options, int orientation, bool limited)
      : params_(params), options_(options), orientation_(orientation), limited_(limited) {}

  void begin(uint32_t width, uint32_t height) override {
    if (limited_) checkPixelLimit(width, height, options_);
    // The decoders keep both sides within int32_t.
    sampler_.emplace(storedLayout(static_cast<int32_t>(width), static_cast<int32_t>(height), orientation_),
                     params_, options_);
  }
  void rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) override {
    sampler_->addRows(firstRow, count, rgba, stride);
  }

  ShellSampler take() {
    if (!sampler_ || !sampler_->complete()) throw std::runtime_error("The picture's rows did not all arrive");
    return std::move(*sampler_);
  }

 private:
  const GlobeParams& params_;
  const GlobeOptions& options_;
  int orientation_;
  bool limited_;
  std::optional<ShellSampler> sampler_;
};

// Refuses a picture over the options' limit, checked on the size the file
// declares, then keeps it, as much smaller as the reader can within
// `reduction` (1: whole).
class LimitedPictureSink final : public PixelSink {
 public:
  explicit LimitedPictureSink(const GlobeOptions& options, uint32_t reduction = 1)
      : options_(options), reduction_(reduction < 1 ? 1 : reduction) {}
  uint32_t reduction(uint32_t width, uint32_t height) override {
    checkPixelLimit(width, height, options_);
    checked_ = true;
    return reduction_;
  }
  void begin(uint32_t width, uint32_t height) override {
    if (!checked_) checkPixelLimit(width, height, options_);
    picture_.begin(width, height);
  }
  void rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) override {
    picture_.rows(firstRow, count, rgba, stride);
  }
  RgbaImage take() { return picture_.take(); }

 private:
  const GlobeOptions& options_;
  uint32_t reduction_;
  bool checked_ = false;
  PictureSink picture_;
};

// Stops the decoding once the declared size is known, before any pixel.
class SizeOnlySink final : public PixelSink {
 public:
  struct Known {};
  uint32_t reduction(uint32_t width, uint32_t height) override { stop(width, height); }
  void begin(uint32_t width, uint32_t height) override { stop(width, height); }
  void rows(uint32_t, uint32_t, const uint8_t*, size_t) override {}
  PictureSize size;

 private:
  [[noreturn]] void stop(uint32_t width, uint32_t height) {
    size = {width, height};
    throw Known{};
  }
};

// Filter and check a raw mesh. Each stage's freed arrays go back to the
// system before the next stage asks for its own, so the call's peak is the
// largest stage, not a sum.
FinishedMesh finishGlobe(GlobeMesh raw, const GlobeParams& params) {
  FinishedMesh mesh;
  filterTrianglesInPlace(raw.vertices, raw.triangles, boreFilterLimit(globeDimensions(params)));
  mesh.triangles = std::move(raw.triangles);
  validateManifold(raw.vertices, mesh.triangles);
  mesh.vertices = std::move(raw.vertices);
  return mesh;
}

// generateSTL's sampling of a file through its decoder: neutral options,
// the picture's own orientation, no limit.
ShellSampler sampleThroughImaging(ByteView file, const GlobeParams& params) {
  const GlobeOptions neutral;
  SamplerSink sink(params, neutral, 1, false);
  decodePngToRgba(file, systemImaging(), sink);
  return sink.take();
}

#ifdef _WIN32
// The Windows build decodes through the platform's imaging, which reads no
// EXIF data, so it cannot turn a picture upright.
void refuseOrientation(const GlobeOptions& options) {
  if (options.orientation == Orientation::kApply) {
    throw std::runtime_error(
        "options.orientation 'apply' is not available in the Windows build, which reads no EXIF data");
  }
}
#endif

// The whole picture decoded into `sink` and turned upright as its EXIF
// orientation says, where the build reads it.
template <typename Sink>
RgbaImage decodeUpright(ByteView file, const GlobeOptions& options, Sink& sink) {
#ifdef _WIN32
  refuseOrientation(options);
  refuseKnownUnread(file);
  decodePngToRgba(file, systemImaging(), sink);
  return sink.take();
#else
  const int orientation = options.orientation == Orientation::kApply ? orientationLeft(file) : 1;
  decodePicture(file, sink);
  return applyOrientation(sink.take(), orientation);
#endif
}

}  // namespace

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
  return finishGlobe(std::move(raw), params);
}

FinishedMesh globeFromSampler(const ShellSampler& sampler, const GlobeParams& params) {
  return finishGlobe(buildGlobeMesh(sampler, params), params);
}

FinishedMesh globeFromFile(ByteView file, const GlobeParams& params) {
  const ShellSampler sampler = sampleThroughImaging(file, params);
  return globeFromSampler(sampler, params);
}

FinishedMesh globeFromBase64(ByteView text, const GlobeParams& params) {
  std::optional<ShellSampler> sampler;
  {
    const ByteBuffer file = decodeBase64(text);
    sampler.emplace(sampleThroughImaging(ByteView{file.data(), file.size()}, params));
  }  // the file is no longer needed
  return globeFromSampler(*sampler, params);
}

ShellSampler sampleFileForGlobe(ByteView file, const GlobeParams& params, const GlobeOptions& options) {
  checkGlobeOptions(options);
#ifdef _WIN32
  refuseOrientation(options);
  refuseKnownUnread(file);
  SamplerSink sink(params, options, 1, true);
  decodePngToRgba(file, systemImaging(), sink);
#else
  const int orientation = options.orientation == Orientation::kApply ? orientationLeft(file) : 1;
  SamplerSink sink(params, options, orientation, true);
  decodePicture(file, sink);
#endif
  return sink.take();
}

RgbaImage pictureForGlobe(ByteView file, const GlobeOptions& options) {
  LimitedPictureSink sink(options);
  return decodeUpright(file, options, sink);
}

RgbaImage scaledPictureForGlobe(ByteView file, const GlobeOptions& options, uint32_t reduction) {
  LimitedPictureSink sink(options, reduction);
  return decodeUpright(file, options, sink);
}

PictureSize pictureSizeForGlobe(ByteView file, const GlobeOptions& options) {
  (void)options;  // the Windows build reads no turn
  SizeOnlySink sink;
  try {
#ifdef _WIN32
    refuseKnownUnread(file);
    decodePngToRgba(file, systemImaging(), sink);
#else
    decodePicture(file, sink);
#endif
  } catch (const SizeOnlySink::Known&) {
#ifndef _WIN32
    const int orientation = options.orientation == Orientation::kApply ? orientationLeft(file) : 1;
    if (orientation >= 5) return {sink.size.height, sink.size.width};
#endif
    return sink.size;
  }
  throw std::runtime_error("The picture declared no size");
}

FinishedMesh globeFromFileWithOptions(ByteView file, const GlobeParams& params,
                                      const GlobeOptions& options) {
  const ShellSampler sampler = sampleFileForGlobe(file, params, options);
  return globeFromSampler(sampler, params);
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
