// The preview's stages in their order.
#include "pipeline/preview_pipeline.h"

#include <utility>

#include "geometry/globe_options.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "preview/shell_wall.h"

namespace quorvel {

PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const PreviewOptions& options) {
  return previewFromPicture(std::move(picture), params, GlobeOptions{}, options);
}

PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const GlobeOptions& globe, const PreviewOptions& options) {
  checkPreviewOptions(options);
  checkGlobeOptions(globe);
  const ShellWall wall(preparePicture(std::move(picture)), params, globe);
  return renderPreviewImages(wall, params, options);
}

PreviewFiles previewFromFile(ByteView file, const GlobeParams& params, const GlobeOptions& globe,
                             const PreviewOptions& options) {
  checkPreviewOptions(options);
  checkGlobeOptions(globe);
  const ShellWall wall(sampleFileForGlobe(file, params, globe), params);
  return renderPreviewFiles(wall, params, options);
}

}  // namespace quorvel
