// A design's colour lamp: the design's stages, then the colour lamp's.
#include "pipeline/design_colour.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "colour/colour_band.h"
#include "colour/zones.h"
#include "design/compose.h"
#include "design/design_reader.h"
#include "geometry/globe_options.h"
#include "geometry/picture_sampling.h"
#include "package/design_package.h"
#include "pipeline/preview_pipeline.h"

namespace quorvel {
namespace {

// What a design stands for as a colour lamp's picture: the background's file
// with its own fit, repeat and turn where nothing is laid over it, else the
// composed band (or white) read as a stretched picture.
struct DesignPicture {
  bool single = false;
  ByteView file;            // when single
  GlobeParams params;       // xShift the background's turn, when single
  GlobeOptions options;     // the options the picture is read with
  RgbaImage band;           // when not single: decoded, not yet prepared
};

DesignPicture designPicture(const Design& design, const DesignFiles& files, const GlobeParams& params,
                            const GlobeOptions& options) {
  DesignPicture out;
  out.params = params;
  if (!needsComposition(design) && design.background) {
    const SinglePicture single = backgroundAlone(*design.background, files, params, options);
    out.single = true;
    out.file = single.file;
    out.params = single.params;
    out.options = single.options;
    return out;
  }
  out.options = bandOptions(options);
  out.band = needsComposition(design) ? composeDesign(design, files, bandFrame(params, options), options, scalingDesignReader())
                                      : whitePicture();
  return out;
}

// Where a text layer's letters lie on the band grid, as the colour band's
// points read them: the layer alone, dark letters without their outline on
// white, composed into the same frame and sampled at the same points; a
// point whose light is under half is covered (with area sampling, its cell
// is more than half ink).
std::vector<uint8_t> lettersOnGrid(const Layer& layer, const DesignFiles& files, const GlobeParams& params,
                                   const GlobeOptions& options) {
  Design alone;
  Layer letters = layer;
  letters.text.tone = InkTone::kDark;
  letters.text.outline = 0.0;
  alone.layers.push_back(std::move(letters));
  const RgbaImage prepared = preparePicture(composeDesign(alone, files, bandFrame(params, options), options, scalingDesignReader()));
  const ColourBand band = sampleColourBand(prepared, params, bandOptions(options));
  const size_t points = static_cast<size_t>(band.bandRings) * band.grid.segments;
  std::vector<uint8_t> covered(points, 0);
  for (size_t i = 0; i < points; ++i) {
    const float* rgb = &band.rgb[i * 3];
    covered[i] = rgb[0] + rgb[1] + rgb[2] < 1.5f;
  }
  return covered;
}

// The filament each band grid point must print in (-1: the zones choose),
// from the text layers that name one, a later layer over an earlier; empty
// where none does. The layers' filaments are checked already.
std::vector<int16_t> forcedCells(const Design& design, const DesignFiles& files, const GlobeParams& params,
                                 const GlobeOptions& options) {
  std::vector<int16_t> forced;
  for (const Layer& layer : design.layers) {
    if (layer.kind != Layer::Kind::kText || layer.text.hidden || layer.text.filament == 0) continue;
    const std::vector<uint8_t> covered = lettersOnGrid(layer, files, params, options);
    if (forced.empty()) forced.assign(covered.size(), -1);
    const auto filament = static_cast<int16_t>(layer.text.filament - 1);
    for (size_t i = 0; i < covered.size(); ++i) {
      if (covered[i] != 0) forced[i] = filament;
    }
  }
  return forced;
}

}  // namespace

ColourGlobe colourGlobeFromDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& options) {
  checkGlobeOptions(options);
  const DesignReading reading = readDesign(input.json);
  checkLayerFilaments(reading.design, options);
  DesignPicture picture = designPicture(reading.design, input.files, params, options);
  if (picture.single) return colourGlobeFromFile(picture.file, picture.params, picture.options);
  const std::vector<int16_t> forced = forcedCells(reading.design, input.files, params, options);
  return colourGlobeFromPicture(std::move(picture.band), picture.params, picture.options, forced);
}

PreviewFiles previewFromColourDesign(const DesignInput& input, const GlobeParams& params, const GlobeOptions& options,
                                     const PreviewOptions& preview) {
  checkPreviewOptions(preview);
  checkGlobeOptions(options);
  const DesignReading reading = readDesign(input.json);
  checkLayerFilaments(reading.design, options);
  DesignPicture picture = designPicture(reading.design, input.files, params, options);
  if (picture.single) return previewFromFile(picture.file, picture.params, picture.options, preview);
  const std::vector<int16_t> forced = forcedCells(reading.design, input.files, params, options);
  const RgbaImage prepared = preparePicture(std::move(picture.band));
  const ZoneMap zones =
      planZones(sampleColourBand(prepared, picture.params, picture.options), picture.params, picture.options, forced);
  return previewFromZones(zones, picture.params, picture.options, preview);
}

void streamColourDesignPackage(const ColourGlobe& globe, std::vector<PackageEntry> entries, const DesignInput& input,
                               const GlobeParams& params, const GlobeOptions& options, ByteSink& sink) {
  addDesignEntries(entries, input.json, input.files, params, options);
  streamColourPackage(globe, entries, sink);
}

std::vector<Filament> suggestFilamentsForDesign(const DesignInput& input, const GlobeParams& params,
                                                const GlobeOptions& options, uint32_t count) {
  checkGlobeOptions(options);
  const DesignReading reading = readDesign(input.json);
  DesignPicture picture = designPicture(reading.design, input.files, params, options);
  if (picture.single) return suggestFilamentsForFile(picture.file, picture.params, picture.options, count);
  const RgbaImage prepared = preparePicture(std::move(picture.band));
  return suggestFilaments(sampleColourBand(prepared, picture.params, picture.options), count, options.filaments);
}

}  // namespace quorvel
