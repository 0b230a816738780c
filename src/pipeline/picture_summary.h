// What the page needs to know about a picture the moment it is chosen, in
// the module's own terms: its format (from the first bytes, before any
// decoding), its size, its EXIF orientation, whether any of it is
// transparent, and a small thumbnail of what the globe will read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/types.h"

namespace quorvel {

inline constexpr int32_t kDefaultThumbnailSide = 256;
// A thumbnail is a glance, not a preview: beyond this the backlit preview
// is the better picture.
inline constexpr int32_t kMaxThumbnailSide = 1024;

struct PictureSummaryOptions {
  int32_t side = kDefaultThumbnailSide;  // longest side of the thumbnail, at most
  Orientation orientation = Orientation::kIgnore;
  // The globe's own limit (checkPixelLimit; 0 for none): a picture the globe
  // would refuse is refused here too, from its declared size, so that the
  // caller learns it when the picture is chosen, and a picture declaring
  // billions of pixels costs no decoding time.
  uint64_t limitInputPixels = GlobeOptions{}.limitInputPixels;
};

// The file's first bytes are no format the readers know. Thrown before any
// decoding, so that a caller can tell "not a picture" from "a damaged one".
class NotAPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PictureSummary {
  const char* format = "";  // "png", "jpeg", "gif", "tiff", "webp" or "bmp"
  uint32_t width = 0;       // as stored in the file, before any turn
  uint32_t height = 0;
  int orientation = 1;      // the file's EXIF value, 1 to 8; 1 when it has none
  bool hasAlpha = false;    // some pixel is not fully opaque
  RgbaImage thumbnail;      // opaque RGBA8, turned as options.orientation says
  ByteBuffer png;           // the thumbnail as a PNG file
};

// "options.side must be a whole number from 1 to 1024, not <shown>".
std::string thumbnailSideMessage(const std::string& shown);
// A side as the script gives it, a number: the side when it is a whole
// number from 1 to kMaxThumbnailSide, else std::runtime_error with that
// message.
int32_t thumbnailSideOption(double side);
// Throws std::runtime_error with that message when the side is out of range.
void checkPictureSummaryOptions(const PictureSummaryOptions& options);

// The thumbnail is the box average of the picture (each stored pixel in
// exactly one box), in linear light and with every pixel composited over
// white first: a transparent area prints as the thinnest wall under the
// photometric tone, so it glows white on the lamp, and the thumbnail shows
// it so rather than whatever colour the hidden pixels hold. The decoder's
// bands of rows go straight into the box sums, so the whole picture is never
// held (beyond what a reader's library holds itself); only the small image
// is turned. The Windows build reads no EXIF data: orientation is always 1
// there and kApply is refused as pictureForGlobe refuses it.
// Throws NotAPictureError for an unknown format, the decoders' own errors
// for a damaged file.
PictureSummary summarizePicture(ByteView file, const PictureSummaryOptions& options);

}  // namespace quorvel
