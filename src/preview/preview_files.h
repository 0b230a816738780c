// The backlit preview as PNG files, the form the script receives.
#pragma once

#include "common/types.h"
#include "preview/backlit_preview.h"

namespace quorvel {

struct PreviewFiles {
  ByteBuffer globe;  // the side view
  ByteBuffer band;   // the unwrapped band
};

// Renders both views and encodes each as PNG. Throws what preparePicture,
// the option check or the encoder throws.
PreviewFiles renderPreviewFiles(RgbaImage picture, const GlobeParams& params,
                                const PreviewOptions& options);

}  // namespace quorvel
