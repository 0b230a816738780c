// The backlit preview's order of work: decode, sample the wall, render, encode.
#pragma once

#include "common/types.h"
#include "preview/backlit_preview.h"
#include "preview/preview_files.h"

namespace quorvel {

// Both views of a picture file as PNG files, showing the globe that
// globeFromFileWithOptions builds with the same globe options: the same
// decoding, the same grid and the same walls.
PreviewFiles previewFromFile(ByteView file, const GlobeParams& params, const GlobeOptions& globe,
                             const PreviewOptions& options);
// Both views of a decoded picture, as pictures.
PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const GlobeOptions& globe, const PreviewOptions& options);
PreviewImages previewFromPicture(RgbaImage picture, const GlobeParams& params,
                                 const PreviewOptions& options);

}  // namespace quorvel
