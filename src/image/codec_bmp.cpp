// BMP, read here: Debian ships no maintained library for it. Windows and
// OS/2 headers; 1, 4 and 8 bits through a palette, 16, 24 and 32 bits
// direct or through bit masks; rows bottom-up or top-down; RLE8 and RLE4.
// Every offset and size is taken from the file and checked against the file
// before it is used, in 64-bit arithmetic. Rows are converted as they are
// asked for, from the top: uncompressed rows are read where they lie in the
// file, whichever way up it stores them. Run-length data can only be
// decoded from its start, the picture's bottom row: the first read decodes
// (and checks) all of it, noting where the rows start at most 65536 times
// down the picture, and each band of rows is then decoded again from the
// note below it. That is about twice the work of one decoding and a row of
// memory, however tall the picture.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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
    row_ = 0;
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

  HResult readRows(uint8_t* out, size_t stride, uint32_t count) override {
    if (row_ == 0) {
      const HResult status = start();
      if (failed(status)) return status;
    }
    if (compression_ == kRle8 || compression_ == kRle4) {
      const HResult status = rleRows(out, stride, count);
      if (!failed(status)) row_ += count;
      return status;
    }
    for (uint32_t i = 0; i < count; ++i, ++row_, out += stride) {
      const uint64_t fileRow = topDown_ ? row_ : height - 1 - row_;
      if (!convertRow(pixels_ + fileRow * rowBytes_, out)) return fail(kWincodecErrBadImage, kPastPalette);
    }
    return kSOk;
  }

 private:
  // Before the first row: where the pixels lie, and that the file holds
  // them all (nothing is written otherwise), or for run-length data the
  // whole first decoding.
  HResult start() {
    if (pixelOffset_ > data_.size) {
      return fail(kWincodecErrBadImage, "the pixels start past the end of the file");
    }
    pixels_ = data_.data + pixelOffset_;
    available_ = data_.size - pixelOffset_;
    if (compression_ == kRle8 || compression_ == kRle4) return indexRle();

    // Rows are padded to four bytes; the last one need not be.
    const uint64_t rowBits = uint64_t{width} * bitsPerPixel_;
    rowBytes_ = (rowBits + 31) / 32 * 4;
    const uint64_t lastRowBytes = (rowBits + 7) / 8;
    if (available_ < lastRowBytes || (available_ - lastRowBytes) / rowBytes_ < height - 1u) {
      return fail(kWincodecErrBadImage, "the file ends before its last row");
    }
    return kSOk;
  }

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

  // Where the run-length decoder stands: at byte `at` of the data, column
  // `x` of file row `fileRow` (rows count from the bottom), with `skipped`
  // rows to come that the data left out (transparent black).
  struct RleState {
    uint64_t at = 0;
    uint64_t x = 0;
    uint64_t fileRow = 0;
    uint64_t skipped = 0;
  };

  // The whole first decoding: every code checked in the order of the data,
  // as a single decoding would, and the state kept at every
  // noteSpacing_-th row.
  HResult indexRle() {
    if (uint64_t{width} * height > kRleFreePixels + available_ * kRlePixelsPerByte) {
      return fail(kWincodecErrBadImage, "far more pixels than the compressed data could hold");
    }
    row_buffer_.reset(new (std::nothrow) uint8_t[size_t{width} * 4]);
    if (row_buffer_ == nullptr) return kEOutOfMemory;
    constexpr uint64_t kMostNotes = 65536;
    noteSpacing_ = (uint64_t{height} + kMostNotes - 1) / kMostNotes;
    notes_.clear();
    notes_.reserve(static_cast<size_t>((height + noteSpacing_ - 1) / noteSpacing_));
    RleState state;
    return decodeRle(state, height, nullptr, 0, 0, 0, true);
  }

  // Rows from the top: file rows height - row_ - count to height - row_ - 1,
  // decoded from the note at or below the lowest.
  HResult rleRows(uint8_t* out, size_t stride, uint32_t count) {
    const uint64_t lowest = uint64_t{height} - row_ - count;
    const uint64_t highest = uint64_t{height} - 1 - row_;
    RleState state = notes_[static_cast<size_t>(lowest / noteSpacing_)];
    return decodeRle(state, highest + 1, out, stride, lowest, highest, false);
  }

  // Decodes from `state` until file row `end` starts. Rows from `keepLow`
  // to `keepHigh` are written to `out` in the picture's top-to-bottom order;
  // with `noting`, the state at each noted row's start is kept. Pixels the
  // data skips stay transparent black; past a row's end they are dropped.
  HResult decodeRle(RleState& state, uint64_t end, uint8_t* out, size_t stride, uint64_t keepLow,
                    uint64_t keepHigh, bool noting) {
    const uint8_t* stream = pixels_;
    const uint64_t available = available_;
    const size_t rowBytes = size_t{width} * 4;
    uint8_t* row = row_buffer_.get();
    const bool four = compression_ == kRle4;
    // Row fileRow is done (or skipped): out it goes if kept, and the next begins.
    auto nextRow = [&] {
      if (out != nullptr && state.fileRow >= keepLow && state.fileRow <= keepHigh) {
        std::memcpy(out + (keepHigh - state.fileRow) * stride, row, rowBytes);
      }
      std::memset(row, 0, rowBytes);
      ++state.fileRow;
    };
    // The state as a row starts: skipped rows are noted as such.
    auto note = [&] {
      if (noting && state.fileRow % noteSpacing_ == 0 && state.fileRow / noteSpacing_ == notes_.size()) {
        notes_.push_back(state);
      }
    };
    auto put = [&](unsigned index) {
      if (state.x < width && !putIndex(index, row + state.x * 4)) return false;
      ++state.x;
      return true;
    };

    std::memset(row, 0, rowBytes);
    note();
    while (state.fileRow < end) {
      if (state.skipped > 0) {  // rows a move or the end left out
        --state.skipped;
        nextRow();
        note();
        continue;
      }
      if (available - state.at < 2) return fail(kWincodecErrBadImage, kRleCut);  // ended without its end code
      const unsigned count = stream[state.at];
      const unsigned value = stream[state.at + 1];
      state.at += 2;
      if (count != 0) {  // a run of `count` pixels
        for (unsigned i = 0; i < count; ++i) {
          const unsigned index = four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
          if (!put(index)) return fail(kWincodecErrBadImage, kPastPalette);
        }
      } else if (value == 0) {  // end of the row
        nextRow();
        state.x = 0;
        note();
      } else if (value == 1) {  // end of the picture: the current row ends, the rest are empty
        nextRow();
        state.skipped = height - state.fileRow;
        note();
      } else if (value == 2) {  // move right and up
        if (available - state.at < 2) return fail(kWincodecErrBadImage, kRleCut);
        const unsigned right = stream[state.at];
        const unsigned up = stream[state.at + 1];
        state.at += 2;
        state.x += right;
        if (up > 0) {
          // The current row ends; up - 1 empty rows; the last one carries on at x.
          nextRow();
          state.skipped = up - 1;
          // The landing row is noted with its skipped rows still ahead.
          note();
        }
      } else {  // `value` literal pixels, padded to an even byte count
        const uint64_t bytes = four ? (value + 1) / 2 : value;
        const uint64_t padded = (bytes + 1) & ~uint64_t{1};
        if (available - state.at < padded) return fail(kWincodecErrBadImage, kRleCut);
        for (unsigned i = 0; i < value; ++i) {
          const uint8_t byte = stream[state.at + (four ? i / 2 : i)];
          const unsigned index = four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte;
          if (!put(index)) return fail(kWincodecErrBadImage, kPastPalette);
        }
        state.at += padded;
      }
    }
    return kSOk;
  }

  ByteView data_;
  const uint8_t* pixels_ = nullptr;
  uint64_t available_ = 0;
  uint64_t rowBytes_ = 0;
  uint32_t row_ = 0;  // the next row to hand over, from the top
  std::unique_ptr<uint8_t[]> row_buffer_;
  std::vector<RleState> notes_;
  uint64_t noteSpacing_ = 1;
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
