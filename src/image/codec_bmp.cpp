// BMP, read here: Debian ships no maintained library for it. Windows and
// OS/2 headers; 1, 4 and 8 bits through a palette, 16, 24 and 32 bits
// direct or through bit masks; rows bottom-up or top-down; RLE8 and RLE4.
// Every offset and size is taken from the file and checked against the file
// before it is used, in 64-bit arithmetic.
#include <cstring>
#include <memory>
#include <new>

#include "image/codec.h"

namespace quorvel {
namespace codec {
namespace {

constexpr size_t kFileHeaderBytes = 14;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kAlphaBitfields = 6,
};

// Pixels an RLE stream may claim per byte of it. A run codes up to 255
// pixels in two bytes, but the end-of-line, delta and end-of-picture codes
// skip any number; a picture much larger than its stream could code as runs
// is refused rather than written out as mostly empty rows.
constexpr uint64_t kRlePixelsPerByte = 128;
constexpr uint64_t kRleFreePixels = uint64_t{1} << 16;

constexpr const char* kHeaderCut = "the file ends inside its header";
constexpr const char* kPastPalette = "a pixel's index lies past the end of the palette";
constexpr const char* kBadRle = "run-length compression on a picture of the wrong depth or order";
constexpr const char* kRleCut = "the compressed data ends before the picture does";

// One channel of a bit-field pixel: its mask, where it starts and how wide
// it is, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  unsigned shift = 0;
  unsigned bits = 0;

  // False when the mask's bits are not contiguous.
  bool set(uint32_t value) {
    mask = value;
    shift = 0;
    bits = 0;
    if (value == 0) return true;
    while ((value & 1u) == 0) {
      value >>= 1;
      ++shift;
    }
    while ((value & 1u) != 0) {
      value >>= 1;
      ++bits;
    }
    return value == 0;
  }

  uint8_t from(uint32_t pixel, uint8_t absent) const {
    if (bits == 0) return absent;
    const uint32_t value = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
    const uint32_t top = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + top / 2) / top);
  }
};

class BmpCodec final : public Codec {
 public:
  HResult open(ByteView data) override {
    data_ = data;
    const uint8_t* file = data.data;
    if (data.size < kFileHeaderBytes + 4) return fail(kWincodecErrBadHeader, kHeaderCut);
    pixelOffset_ = readLe32(file + 10);
    const uint32_t infoBytes = readLe32(file + 14);
    const bool core = infoBytes == 12;
    if (!core && infoBytes != 40 && infoBytes != 52 && infoBytes != 56 && infoBytes != 64 &&
        infoBytes != 108 && infoBytes != 124) {
      return fail(kWincodecErrBadHeader, "unknown kind of header");
    }
    uint64_t headerEnd = kFileHeaderBytes + uint64_t{infoBytes};
    if (headerEnd > data.size) return fail(kWincodecErrBadHeader, kHeaderCut);
    const uint8_t* info = file + kFileHeaderBytes;

    uint32_t colourCount = 0;
    if (core) {
      width = readLe16(info + 4);
      height = readLe16(info + 6);
      bitsPerPixel_ = readLe16(info + 10);
      compression_ = kRgb;
      topDown_ = false;
    } else {
      const int32_t signedWidth = static_cast<int32_t>(readLe32(info + 4));
      const int32_t signedHeight = static_cast<int32_t>(readLe32(info + 8));
      if (signedWidth < 0 || signedHeight == INT32_MIN) {
        return fail(kWincodecErrBadHeader, "impossible picture size");
      }
      width = static_cast<uint32_t>(signedWidth);
      topDown_ = signedHeight < 0;
      height = static_cast<uint32_t>(topDown_ ? -signedHeight : signedHeight);
      bitsPerPixel_ = readLe16(info + 14);
      compression_ = readLe32(info + 16);
      colourCount = readLe32(info + 32);
      // The OS/2 header of 64 bytes gives other meanings to the other codes.
      if (infoBytes == 64 && compression_ != kRgb && compression_ != kRle8 &&
          compression_ != kRle4) {
        return fail(kWincodecErrBadHeader, "unsupported compression");
      }
    }

    const HResult format = readFormat(info, infoBytes, headerEnd);
    if (failed(format)) return format;
    if (pixelOffset_ < headerEnd) {
      return fail(kWincodecErrBadHeader, "the pixels start inside the header");
    }

    paletteCount_ = 0;
    if (bitsPerPixel_ <= 8) {
      // As many entries as declared, at most 2^bits, and only those that lie
      // before the pixels; all of them inside the file.
      const uint32_t most = 1u << bitsPerPixel_;
      uint32_t count = colourCount == 0 || colourCount > most ? most : colourCount;
      const unsigned entryBytes = core ? 3 : 4;
      const uint64_t fit = (pixelOffset_ - headerEnd) / entryBytes;
      if (fit < count) count = static_cast<uint32_t>(fit);
      if (count == 0 || headerEnd + uint64_t{count} * entryBytes > data.size) {
        return fail(kWincodecErrBadHeader, "no palette before the pixels");
      }
      const uint8_t* entry = file + headerEnd;
      for (uint32_t i = 0; i < count; ++i, entry += entryBytes) {
        palette_[i][0] = entry[2];  // stored blue, green, red
        palette_[i][1] = entry[1];
        palette_[i][2] = entry[0];
      }
      paletteCount_ = count;
    }
    return kSOk;
  }

  HResult decode(uint8_t* out, size_t stride) override {
    if (pixelOffset_ > data_.size) {
      return fail(kWincodecErrBadImage, "the pixels start past the end of the file");
    }
    const uint8_t* pixels = data_.data + pixelOffset_;
    const uint64_t available = data_.size - pixelOffset_;
    if (compression_ == kRle8 || compression_ == kRle4) return decodeRle(pixels, available, out, stride);

    // Rows are padded to four bytes; the last one need not be.
    const uint64_t rowBits = uint64_t{width} * bitsPerPixel_;
    const uint64_t rowBytes = (rowBits + 31) / 32 * 4;
    const uint64_t lastRowBytes = (rowBits + 7) / 8;
    if (available < lastRowBytes || (available - lastRowBytes) / rowBytes < height - 1u) {
      return fail(kWincodecErrBadImage, "the file ends before its last row");  // nothing is written
    }
    for (uint64_t fileRow = 0; fileRow < height; ++fileRow) {
      const uint64_t y = topDown_ ? fileRow : height - 1 - fileRow;
      if (!convertRow(pixels + fileRow * rowBytes, out + y * stride)) {
        return fail(kWincodecErrBadImage, kPastPalette);
      }
    }
    return kSOk;
  }

 private:
  // Bit depth and compression, and for bit fields the masks, which follow a
  // 40-byte header and lie inside the larger ones.
  HResult readFormat(const uint8_t* info, uint32_t infoBytes, uint64_t& headerEnd) {
    const bool direct = bitsPerPixel_ == 16 || bitsPerPixel_ == 32;
    switch (compression_) {
      case kRgb:
        if (bitsPerPixel_ != 1 && bitsPerPixel_ != 4 && bitsPerPixel_ != 8 && !direct &&
            bitsPerPixel_ != 24) {
          return fail(kWincodecErrBadHeader, "unsupported bit depth");
        }
        // 16 bits are 5-5-5; 32 bits are blue, green, red and an unused byte.
        if (bitsPerPixel_ == 16) return setMasks(0x7C00, 0x03E0, 0x001F, 0);
        if (bitsPerPixel_ == 32) return setMasks(0xFF0000, 0xFF00, 0xFF, 0);
        return kSOk;
      case kRle8:
        return bitsPerPixel_ == 8 && !topDown_ ? kSOk : fail(kWincodecErrBadHeader, kBadRle);
      case kRle4:
        return bitsPerPixel_ == 4 && !topDown_ ? kSOk : fail(kWincodecErrBadHeader, kBadRle);
      case kBitfields:
      case kAlphaBitfields: {
        if (!direct) return fail(kWincodecErrBadHeader, "bit masks on a picture of neither 16 nor 32 bits");
        const uint8_t* masks = info + 40;
        const bool withAlpha = compression_ == kAlphaBitfields || infoBytes >= 56;
        if (infoBytes == 40) {
          const uint64_t maskBytes = withAlpha ? 16 : 12;
          if (headerEnd + maskBytes > data_.size) {
            return fail(kWincodecErrBadHeader, "the file ends inside its bit masks");
          }
          headerEnd += maskBytes;
        } else if (infoBytes < 52 || infoBytes == 64) {
          return fail(kWincodecErrBadHeader, "no bit masks in this kind of header");
        }
        const uint32_t alpha = withAlpha && (infoBytes != 52) ? readLe32(masks + 12) : 0;
        const HResult status =
            setMasks(readLe32(masks), readLe32(masks + 4), readLe32(masks + 8), alpha);
        if (failed(status)) return status;
        if (bitsPerPixel_ == 16 && ((red_.mask | green_.mask | blue_.mask | alpha_.mask) >> 16) != 0) {
          return fail(kWincodecErrBadHeader, "bit masks wider than the pixel");
        }
        return kSOk;
      }
      default:
        // Embedded JPEG or PNG, Huffman, CMYK.
        return fail(kWincodecErrBadHeader, "unsupported compression");
    }
  }

  HResult setMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    if (!red_.set(red) || !green_.set(green) || !blue_.set(blue) || !alpha_.set(alpha)) {
      return fail(kWincodecErrBadHeader, "a bit mask with a gap in it");
    }
    return (red | green | blue) != 0 ? kSOk : fail(kWincodecErrBadHeader, "no colour in the bit masks");
  }

  bool putIndex(unsigned index, uint8_t* pixel) const {
    if (index >= paletteCount_) return false;  // damage, not a colour
    pixel[0] = palette_[index][0];
    pixel[1] = palette_[index][1];
    pixel[2] = palette_[index][2];
    pixel[3] = 255;
    return true;
  }

  bool convertRow(const uint8_t* source, uint8_t* row) const {
    switch (bitsPerPixel_) {
      case 1:
      case 4:
      case 8: {
        const unsigned bits = bitsPerPixel_;
        const unsigned perByte = 8 / bits;
        const unsigned valueMask = (1u << bits) - 1;
        for (uint32_t x = 0; x < width; ++x, row += 4) {
          const unsigned shift = 8 - bits - (x % perByte) * bits;  // leftmost pixel in the high bits
          if (!putIndex((source[x / perByte] >> shift) & valueMask, row)) return false;
        }
        return true;
      }
      case 24:
        for (uint32_t x = 0; x < width; ++x, row += 4, source += 3) {
          row[0] = source[2];
          row[1] = source[1];
          row[2] = source[0];
          row[3] = 255;
        }
        return true;
      case 16:
        for (uint32_t x = 0; x < width; ++x, row += 4, source += 2) putMasked(readLe16(source), row);
        return true;
      default:  // 32
        for (uint32_t x = 0; x < width; ++x, row += 4, source += 4) putMasked(readLe32(source), row);
        return true;
    }
  }

  void putMasked(uint32_t value, uint8_t* pixel) const {
    pixel[0] = red_.from(value, 0);
    pixel[1] = green_.from(value, 0);
    pixel[2] = blue_.from(value, 0);
    pixel[3] = alpha_.from(value, 255);
  }

  // Run-length rows, always bottom-up. Pixels the stream skips stay
  // transparent black. Each row is built apart and written once it is done.
  HResult decodeRle(const uint8_t* stream, uint64_t available, uint8_t* out, size_t stride) {
    if (uint64_t{width} * height > kRleFreePixels + available * kRlePixelsPerByte) {
      return fail(kWincodecErrBadImage, "far more pixels than the compressed data could hold");
    }
    const size_t rowBytes = size_t{width} * 4;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    if (row == nullptr) return kEOutOfMemory;
    std::memset(row.get(), 0, rowBytes);
    const bool four = compression_ == kRle4;
    uint64_t fileRow = 0;
    uint64_t x = 0;
    auto finishRow = [&] {
      std::memcpy(out + (height - 1 - fileRow) * stride, row.get(), rowBytes);
      std::memset(row.get(), 0, rowBytes);
      ++fileRow;
    };
    // Pixel i of a run or literal whose bytes are `value` (runs) or start at `bytes`.
    auto put = [&](unsigned index) {
      if (x < width && !putIndex(index, row.get() + x * 4)) return false;
      ++x;  // past the row's end pixels are dropped
      return true;
    };

    uint64_t at = 0;
    while (fileRow < height) {
      if (available - at < 2) return fail(kWincodecErrBadImage, kRleCut);  // ended without its end code
      const unsigned count = stream[at];
      const unsigned value = stream[at + 1];
      at += 2;
      if (count != 0) {  // a run of `count` pixels
        for (unsigned i = 0; i < count; ++i) {
          const unsigned index = four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
          if (!put(index)) return fail(kWincodecErrBadImage, kPastPalette);
        }
      } else if (value == 0) {  // end of the row
        finishRow();
        x = 0;
      } else if (value == 1) {  // end of the picture
        while (fileRow < height) finishRow();
      } else if (value == 2) {  // move right and up
        if (available - at < 2) return fail(kWincodecErrBadImage, kRleCut);
        const unsigned right = stream[at];
        const unsigned up = stream[at + 1];
        at += 2;
        for (unsigned i = 0; i < up && fileRow < height; ++i) finishRow();
        x += right;
      } else {  // `value` literal pixels, padded to an even byte count
        const uint64_t bytes = four ? (value + 1) / 2 : value;
        const uint64_t padded = (bytes + 1) & ~uint64_t{1};
        if (available - at < padded) return fail(kWincodecErrBadImage, kRleCut);
        for (unsigned i = 0; i < value; ++i) {
          const uint8_t byte = stream[at + (four ? i / 2 : i)];
          const unsigned index = four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte;
          if (!put(index)) return fail(kWincodecErrBadImage, kPastPalette);
        }
        at += padded;
      }
    }
    return kSOk;
  }

  ByteView data_;
  uint32_t pixelOffset_ = 0;
  unsigned bitsPerPixel_ = 0;
  uint32_t compression_ = kRgb;
  bool topDown_ = false;
  Channel red_;
  Channel green_;
  Channel blue_;
  Channel alpha_;
  uint8_t palette_[256][3] = {};
  uint32_t paletteCount_ = 0;
};

}  // namespace

Codec* newBmpCodec() { return new (std::nothrow) BmpCodec; }

}  // namespace codec
}  // namespace quorvel
