// The preview's options and both views together.
#include "preview/backlit_preview.h"

#include <stdexcept>
#include <string>

namespace quorvel {
namespace {

void checkSide(int32_t side, const char* option) {
  if (side < kMinPreviewSide || side > kMaxPreviewSide) {
    throw std::runtime_error(std::string("options.") + option +
                             " must be a whole number of pixels from " +
                             std::to_string(kMinPreviewSide) + " to " +
                             std::to_string(kMaxPreviewSide));
  }
}

}  // namespace

void checkPreviewOptions(const PreviewOptions& options) {
  if (!(options.transmission >= 0.0 && options.transmission <= 1.0)) {
    throw std::runtime_error(
        "options.transmission must be a number from 0 to 1 (the share of light a 1 mm wall lets "
        "through)");
  }
  checkSide(options.globeWidth, "size");
  checkSide(options.globeHeight, "size");
  // The band's height follows from its width and is never out of range when
  // the width is not.
  checkSide(options.bandWidth, "bandWidth");
  checkSide(options.bandHeight, "bandWidth");
}

GlowTone wallTone(const ShellWall& wall, const GlobeParams& params, const PreviewOptions& options) {
  return wall.coloured() ? GlowTone(params, wall.filaments()) : GlowTone(params, options.transmission);
}

int32_t bandHeightFor(int32_t bandWidth) {
  const int32_t height = (bandWidth + 2) / 4;
  return height > kMinPreviewSide ? height : kMinPreviewSide;
}

PreviewImages renderPreviewImages(const ShellWall& wall, const GlobeParams& params,
                                  const PreviewOptions& options) {
  PreviewImages images;
  images.globe = GlobeView(wall, params, options).render();
  images.band = BandView(wall, params, options).render();
  return images;
}

}  // namespace quorvel
