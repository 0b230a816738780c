// The backlit preview as PNG files, the form the script receives.
#pragma once

#include "common/types.h"
#include "preview/backlit_preview.h"

namespace quorvel {

struct PreviewFiles {
  ByteBuffer globe;  // the side view
  ByteBuffer band;   // the unwrapped band
};

// Renders both views of a wall and encodes each as PNG; the options are
// checked already. Throws what the encoder throws.
PreviewFiles renderPreviewFiles(const ShellWall& wall, const GlobeParams& params,
                                const PreviewOptions& options);

}  // namespace quorvel
