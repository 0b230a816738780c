// The readers behind the Linux imaging layer, one per picture format, and
// the choice among them by a file's first bytes. Used by imaging_linux.cpp,
// picture_codecs.cpp and the codec_*.cpp files beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/types.h"
#include "image/imaging_platform.h"

namespace quorvel {
namespace codec {

// A picture format's reader. open reads the header and reports damage there
// as kWincodecErrBadHeader; readRows then hands the picture over from the
// top, `count` rows a call, each written as straight RGBA8 at `stride` into
// a buffer of at least stride * (count - 1) + width * 4 bytes, and reports
// damaged data as kWincodecErrBadImage. Every row is read once per open, in
// order; after a failure only a new open reads again. A reader never writes
// outside the rows asked for, and holds no more of the picture than its
// format makes it (each reader says what that is), so that the memory of a
// call follows the rows handed over, not the size a file declares.
class Codec {
 public:
  virtual ~Codec() = default;
  virtual HResult open(ByteView data) = 0;
  virtual HResult readRows(uint8_t* out, size_t stride, uint32_t count) = 0;
  // After open and before any row: a reader that can decode at a smaller
  // scale does so, by at most `factor` on each side, and sets width and
  // height to the size it then hands over. Others change nothing.
  virtual HResult scaleDown(uint32_t /*factor*/) { return kSOk; }

  // What the reader said about its last failure, for messages; empty when
  // it said nothing. Kept in the reader itself, so a failure costs no
  // allocation and a status stays the whole answer for the imaging layer.
  const char* reason() const { return reason_; }

  uint32_t width = 0;
  uint32_t height = 0;

 protected:
  // Keeps `why` (cut short if need be) as the reason and gives back `status`.
  HResult fail(HResult status, const char* why) {
    std::snprintf(reason_, sizeof reason_, "%s", why != nullptr ? why : "");
    return status;
  }

 private:
  char reason_[256] = {};
};

// Each returns nullptr when out of memory.
Codec* newPngCodec();
Codec* newJpegCodec();
Codec* newGifCodec();   // first frame
Codec* newTiffCodec();  // first page
Codec* newWebpCodec();  // first frame of an animation
Codec* newBmpCodec();

enum class Format { kUnknown, kPng, kJpeg, kGif, kTiff, kWebp, kBmp };

// The data's format, told by its signature alone. Built on every system, so
// that a file can be refused as no picture before any decoder sees it.
Format formatOf(ByteView data);

// The refusal of a file whose format is kUnknown.
inline constexpr char kNotAPictureText[] = "Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP)";

// The same refusal for a file of format kUnknown, saying what to do when its
// first bytes show a format people meet but the module does not read: a
// HEIF photo (a phone's default) or an AVIF picture, or that the file is
// empty. It still begins as kNotAPictureText, so that whatever tells a
// refusal by its words still does.
const char* notAPictureText(ByteView data);

// The format's name as people write it ("PNG", "WebP"); "picture" for kUnknown.
const char* formatName(Format format);

// The format's reader; nullptr for kUnknown or when out of memory. Linux only.
Codec* newCodec(Format format);

// Little-endian fields of a byte view; the caller has checked the bounds.
inline uint16_t readLe16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t readLe32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

}  // namespace codec
}  // namespace quorvel
