// RGBA pictures to PNG files, through what decodes PNG on each system:
// libspng on Linux, the system imaging component on Windows.
#pragma once

#include "common/types.h"

namespace quorvel {

// An 8-bit PNG of the picture: truecolour when every pixel is opaque, with
// alpha otherwise. Throws std::runtime_error when the encoder fails.
ByteBuffer encodePng(const RgbaImage& picture);

}  // namespace quorvel
