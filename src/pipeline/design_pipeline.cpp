// A design's stages in their order.
#include "pipeline/design_pipeline.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "design/compose.h"
#include "design/design_reader.h"
#include "design/printability.h"
#include "geometry/globe_options.h"
#include "geometry/picture_sampling.h"
#include "image/picture_codecs.h"
#include "image/pixel_sink.h"
#include "package/design_package.h"
#include "pipeline/design_colour.h"
#include "preview/shell_wall.h"

namespace quorvel {
namespace {

// The pipeline's own decoding, for the design stage below it.
RgbaImage readDesignPicture(ByteView file, const GlobeOptions& options) { return pictureForGlobe(file, options); }

#ifndef _WIN32
// Stops the decoding once the size it hands over at `reduction` is known.
class ScaledSizeSink final : public PixelSink {
 public:
  // Thrown by begin as a signal and holding nothing itself; the size stays in the sink, which
  // outlives the throw.
  struct Known {};
  explicit ScaledSizeSink(uint32_t reduction) : reduction_(reduction) {}
  // Answers with the reduction it was built with, whatever the picture's own size.
  uint32_t reduction(uint32_t, uint32_t) override { return reduction_; }
  void begin(uint32_t width, uint32_t height) override {
    // Stored before the throw, because the handler in scalingDesignReader reads it from the sink
    // afterwards.
    size = {width, height};
    throw Known{};
  }
  void rows(uint32_t, uint32_t, const uint8_t*, size_t) override {}
  ScalingPictureReader::Size size{0, 0};

 private:
  uint32_t reduction_;
};
#endif

}  // namespace

ScalingPictureReader scalingDesignReader() {
  ScalingPictureReader reader;
  reader.size = [](ByteView file, const GlobeOptions& options) {
    const PictureSize size = pictureSizeForGlobe(file, options);
    return ScalingPictureReader::Size{size.width, size.height};
  };
  reader.decode = scaledPictureForGlobe;
#ifndef _WIN32
  // Finds the reduced size by starting a real decode and breaking out of it at begin, so the
  // answer is the decoder's own and not a division that might round otherwise. On Windows this
  // member is not set here.
  reader.scaledSize = [](ByteView file, const GlobeOptions&, uint32_t reduction) {
    // Declared outside the try block so that it is still alive when the handler reads its size.
    ScaledSizeSink sink(reduction);
    try {
      decodePicture(file, sink);
    } catch (const ScaledSizeSink::Known&) {
      return sink.size;
    }
    // Reached only when the decoder returns without having called begin; its own errors pass
    // through, since only Known is caught.
    throw std::runtime_error("The picture has no size");
  };
#endif
  return reader;
}

SinglePicture backgroundAlone(const Background& background, const DesignFiles& files, const GlobeParams& params,
                              const GlobeOptions& options) {
  const auto file = files.pictures.find(background.picture);
  if (file == files.pictures.end()) {
    throw std::runtime_error("design.background.picture: the picture '" + background.picture + "' was not given");
  }
  // Starts from copies of the caller's sizes and options; only the fit, the repeat and the turn
  // are then replaced by the background's.
  SinglePicture single{file->second, params, options};
  single.options.fit = background.fit;
  single.options.repeat = background.repeat;
  single.params.xShift = xShiftOfTurn(background.turn);
  return single;
}

// A layer's filament counts from 1, and 0 names none, so 0 passes with any list. With 3 filaments,
// 3 passes and 4 throws. Hidden text layers are checked too. The colour lamp subtracts 1 to get an
// index and relies on this check having run.
void checkLayerFilaments(const Design& design, const GlobeOptions& options) {
  for (const Layer& layer : design.layers) {
    if (layer.kind != Layer::Kind::kText || layer.text.filament <= options.filaments.size()) continue;
    throw std::runtime_error("design.layers[" + std::to_string(layer.source) + "].filament is " +
                             std::to_string(layer.text.filament) + ", but the lamp has " +
                             std::to_string(options.filaments.size()) + " filaments");
  }
}

RgbaImage whitePicture() {
  RgbaImage picture;
  picture.width = 1;
  picture.height = 1;
  picture.channels = 4;
  picture.pixels = ByteBuffer::zeroed(4);
  // The buffer starts as zeros, which would be transparent black; 255 in all four channels makes
  // the pixel opaque white.
  for (size_t i = 0; i < 4; ++i) picture.pixels.data()[i] = 255;
  return picture;
}

namespace {

// Chooses between plain white, the background's file alone and a composed band. designPicture
// makes the same choice for colour lamps, so a change to one belongs in the other as well.
ShellSampler sampleDesign(const Design& design, const DesignFiles& files, const GlobeParams& params,
                          const GlobeOptions& options) {
  if (!needsComposition(design)) {
    if (!design.background) {
      const RgbaImage white = preparePicture(whitePicture());
      return ShellSampler(white, params, bandOptions(options));
    }
    const SinglePicture single = backgroundAlone(*design.background, files, params, options);
    return sampleFileForGlobe(single.file, single.params, single.options);
  }
  // Only the band pixels the sampler will read are composed.
  const BandFrame frame = bandFrame(params, options);
  // The frame, params and band options given here must match those of the sampler built below, or
  // it would read pixels that were never composed.
  const RgbaImage prepared = preparePicture(composeDesign(design, files, frame, options, scalingDesignReader(),
                                                          bandReadsOfSampler(frame, params, bandOptions(options))));
  return ShellSampler(prepared, params, bandOptions(options));
}

}  // namespace

// Turns degrees into a fraction of the way round, from 0 up to but not including 1. A turn of 0
// gives 0.5, 90 gives 0.25 and 180 gives 0; 270 gives -0.25, which wraps to 0.75.
double xShiftOfTurn(double degrees) {
  const double shift = 0.5 - degrees / 360;
  const double wrapped = shift - std::floor(shift);
  return wrapped >= 1 || wrapped == 0 ? 0 : wrapped;
}

DesignReport checkDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& options) {
  checkGlobeOptions(options);
  DesignReading reading = readDesign(input.json);
  DesignReport report;
  // Only the notes are moved out; reading.design is still needed below.
  report.notes = std::move(reading.notes);
  Printability found = checkPrintability(reading.design, input.files, params, options, readDesignPicture);
  report.warnings = std::move(found.warnings);
  report.least = std::move(found.least);
  // Skipped for an empty list, where any layer that names a filament would otherwise be refused.
  if (!options.filaments.empty()) checkLayerFilaments(reading.design, options);
  return report;
}

ShellSampler sampleDesignForGlobe(const DesignInput& input, const GlobeParams& params,
                                  const GlobeOptions& options) {
  checkGlobeOptions(options);
  const DesignReading reading = readDesign(input.json);
  return sampleDesign(reading.design, input.files, params, options);
}

FinishedMesh globeFromDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& options) {
  const ShellSampler sampler = sampleDesignForGlobe(input, params, options);
  return globeFromSampler(sampler, params);
}

// The params and options must be those the mesh was made with, since they are written into the
// package beside the design. The entries are taken by value because the design's own are appended
// to them.
void streamDesignPackage(const FinishedMesh& mesh, std::vector<PackageEntry> entries, const DesignInput& input,
                         const GlobeParams& params, const GlobeOptions& options, ByteSink& sink) {
  addDesignEntries(entries, input.json, input.files, params, options);
  streamGlobePackage(mesh, entries, sink);
}

PreviewFiles previewFromDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& globe,
                               const PreviewOptions& options) {
  // The colour path checks the preview options itself, so the check below serves the one-filament
  // path.
  if (!globe.filaments.empty()) return previewFromColourDesign(input, params, globe, options);
  // Done before sampling, so bad preview options are refused before any picture is decoded.
  checkPreviewOptions(options);
  const ShellWall wall(sampleDesignForGlobe(input, params, globe), params);
  return renderPreviewFiles(wall, params, options);
}

}  // namespace quorvel
