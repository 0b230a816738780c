// Picture files to RGBA8 through our own readers directly, for the package's
// own paths on Linux: no apartment, memory block or imaging objects between.
// (The Windows build has no such readers; it decodes through the system's
// imaging component with decodePngToRgba.)
#pragma once

#include "common/types.h"
#include "image/pixel_sink.h"

namespace quorvel {

// Decodes a PNG, JPEG, GIF, TIFF, WebP or BMP file, the format told by its
// first bytes, to straight RGBA8 rows of width * 4 bytes, top to bottom: the
// same pixels as decodePngToRgba. Failures throw std::runtime_error in plain
// words, such as
//   "Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP)"
//   "Damaged PNG header: <what libspng said>"
//   "Damaged JPEG picture data: <what libjpeg said>"
//   "Empty BMP picture: 0 x 4 pixels"
//   "TIFF picture too large: 4294967295 x 1 pixels"
// and std::bad_alloc when memory runs out.
RgbaImage decodePicture(ByteView file);

// The same picture a band of rows at a time into `sink`, with the same
// failures: the sizes are checked, then sink.begin is told them before any
// pixel buffer exists, then every row follows from the top.
void decodePicture(ByteView file, PixelSink& sink);

// A decoded picture and the EXIF orientation still to be applied to it
// (applyOrientation) for it to show as its file says: the file's own value,
// except for TIFF, whose reader already mirrors and turns over rows as the
// tag says (values 1 to 4 are then done, and 5 to 8 lack only the swap of
// rows and columns).
struct DecodedPicture {
  RgbaImage picture;
  int orientation = 1;
};
DecodedPicture decodePictureAndOrientation(ByteView file);

// That orientation alone, for rows that decodePicture hands to a sink.
int orientationLeft(ByteView file);

}  // namespace quorvel
