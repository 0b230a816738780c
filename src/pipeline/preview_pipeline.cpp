// The preview's stages in their order.
#include "pipeline/preview_pipeline.h"

#include <utility>
#include <vector>

#include "colour/colour_band.h"
#include "geometry/globe_options.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "preview/shell_wall.h"

namespace quorvel {

PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const PreviewOptions& options) {
  return previewFromPicture(std::move(picture), params, GlobeOptions{}, options);
}

namespace {

// The zone map of a prepared picture, as the colour lamp's mesh plans it.
ZoneMap zonesOf(const RgbaImage& prepared, const GlobeParams& params, const GlobeOptions& globe) {
  return planZones(sampleColourBand(prepared, params, globe), params, globe);
}

}  // namespace

ShellWall colourShellWall(const ZoneMap& zones, const GlobeParams& params, const GlobeOptions& globe) {
  const uint32_t rings = zones.grid.rings();
  const uint32_t n = zones.grid.segments;
  std::vector<uint8_t> cells(static_cast<size_t>(rings) * n, 0);
  for (uint32_t ring = 0; ring < rings; ++ring) {
    const int32_t band = zones.bandIndex[ring];
    if (band < 0) continue;
    const uint8_t* from = zones.zone.data() + static_cast<size_t>(band) * n;
    std::copy(from, from + n, cells.begin() + static_cast<std::ptrdiff_t>(ring) * n);
  }
  return ShellWall(
      zones.grid, zones.theta, globe.mount, [&](uint32_t ring, WallSample* out) { zones.sampleRing(ring, out); },
      params, globe.filaments, std::move(cells),
      [&](uint32_t ring, uint32_t segment, uint8_t filament) { return zones.cornerWall(ring, segment, filament); });
}

PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const GlobeOptions& globe, const PreviewOptions& options) {
  checkPreviewOptions(options);
  checkGlobeOptions(globe);
  const RgbaImage prepared = preparePicture(std::move(picture));
  if (!globe.filaments.empty()) {
    return renderPreviewImages(colourShellWall(zonesOf(prepared, params, globe), params, globe), params, options);
  }
  const ShellWall wall(prepared, params, globe);
  return renderPreviewImages(wall, params, options);
}

PreviewFiles previewFromFile(ByteView file, const GlobeParams& params, const GlobeOptions& globe,
                             const PreviewOptions& options) {
  checkPreviewOptions(options);
  checkGlobeOptions(globe);
  if (!globe.filaments.empty()) {
    // Decoded as colourGlobeFromFile decodes it: whole, within the limit,
    // turned upright when asked.
    const RgbaImage prepared = preparePicture(pictureForGlobe(file, globe));
    return renderPreviewFiles(colourShellWall(zonesOf(prepared, params, globe), params, globe), params, options);
  }
  const ShellWall wall(sampleFileForGlobe(file, params, globe), params);
  return renderPreviewFiles(wall, params, options);
}

PreviewFiles previewFromZones(const ZoneMap& zones, const GlobeParams& params, const GlobeOptions& globe,
                              const PreviewOptions& options) {
  checkPreviewOptions(options);
  return renderPreviewFiles(colourShellWall(zones, params, globe), params, options);
}

}  // namespace quorvel
