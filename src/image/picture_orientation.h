// A picture's orientation mark: the EXIF Orientation value (1 to 8) that
// tells how the stored rows are to be turned to show the picture as taken,
// and the turn itself.
#pragma once

#include "common/types.h"

namespace quorvel {

// The EXIF Orientation of a JPEG (APP1), PNG (eXIf chunk), WebP (EXIF chunk)
// or classic TIFF file (IFD0), read with libexif; 1 when the file has none,
// when its EXIF data is unreadable or the value is not 1 to 8, and for every
// other format. Never throws for damage: a file whose mark cannot be read is
// shown as stored. Linux builds only.
int exifOrientation(ByteView file);

// The picture turned as the orientation value says, straight RGBA8 in and
// out: 2 mirrors it left to right, 3 turns it half round, 4 mirrors it top
// to bottom, 5 mirrors it across its main diagonal, 6 turns it a quarter
// clockwise, 7 mirrors it across its other diagonal, 8 turns it a quarter
// anticlockwise; 5 to 8 swap width and height. 1 and any other value give
// the picture back untouched.
RgbaImage applyOrientation(RgbaImage picture, int orientation);

}  // namespace quorvel
