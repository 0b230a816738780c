// Picture file bytes to straight-alpha RGBA8 through the imaging component.
#pragma once

#include <string>

#include "common/types.h"
#include "image/imaging_platform.h"

namespace quorvel {

// Throws text + " (HRESULT=<unsigned decimal>)" for a failure status.
void throwIfFailed(HResult status, const char* text);

RgbaImage decodePngToRgba(ByteView bytes);
RgbaImage decodePngToRgba(ByteView bytes, ImagingPlatform& platform);

}  // namespace quorvel
