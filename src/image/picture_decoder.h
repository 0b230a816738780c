// Picture file bytes to straight-alpha RGBA8 through the imaging component.
#pragma once

#include <string>

#include "common/types.h"
#include "image/imaging_platform.h"
#include "image/pixel_sink.h"

namespace quorvel {

// Throws text + " (HRESULT=<unsigned decimal>)" for a failure status.
void throwIfFailed(HResult status, const char* text);

// The picture in bands of rows, each copied from the component and handed
// to `sink` before the next is copied.
void decodePngToRgba(ByteView bytes, ImagingPlatform& platform, PixelSink& sink);

// The whole picture.
RgbaImage decodePngToRgba(ByteView bytes);
RgbaImage decodePngToRgba(ByteView bytes, ImagingPlatform& platform);

}  // namespace quorvel
