// The preview's stages in their order.
#include "pipeline/preview_pipeline.h"

#include <utility>

#include "geometry/picture_sampling.h"
#include "image/picture_decoder.h"
#include "preview/shell_wall.h"

namespace quorvel {

PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const PreviewOptions& options) {
  checkPreviewOptions(options);
  const ShellWall wall(preparePicture(std::move(picture)), params);
  return renderPreviewImages(wall, params, options);
}

PreviewFiles previewFromFile(ByteView file, const GlobeParams& params,
                             const PreviewOptions& options) {
  checkPreviewOptions(options);
  const ShellWall wall(preparePicture(decodePngToRgba(file)), params);
  return renderPreviewFiles(wall, params, options);
}

}  // namespace quorvel
