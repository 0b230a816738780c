// The backlit preview's order of work: decode, sample the wall, render, encode.
#pragma once

#include "common/types.h"
#include "preview/backlit_preview.h"
#include "preview/preview_files.h"

namespace quorvel {

// Both views of a picture file as PNG files.
PreviewFiles previewFromFile(ByteView file, const GlobeParams& params,
                             const PreviewOptions& options);
// Both views of a decoded picture, as pictures.
PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const PreviewOptions& options);

}  // namespace quorvel
