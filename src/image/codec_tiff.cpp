// TIFF through libtiff: the first page, through libtiff's RGBA reader, which
// knows every photometric kind, bit depth, compression and layout it reads.
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/codec.h"

namespace quorvel {
namespace codec {
namespace {

// No single allocation of libtiff's may exceed this. Its strip and tile
// buffers take the size the file declares, so a short file cannot make
// libtiff reserve (and, for some codecs, clear) a huge one. Uncompressed
// single-strip files are cut into small strips by libtiff itself.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{256} << 20;

// Nothing is printed. Warnings are dropped; the first error of each step
// is kept by the codec as its reason.
int silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffCodec final : public Codec {
 public:
  TiffCodec() = default;
  TiffCodec(const TiffCodec&) = delete;
  TiffCodec& operator=(const TiffCodec&) = delete;
  ~TiffCodec() override { close(); }

  HResult open(ByteView data) override {
    close();
    data_ = data;
    position_ = 0;
    said_[0] = '\0';
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return kEOutOfMemory;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, silent, nullptr);
    // Read only, from the stream's block in place (mapped, without copies).
    tiff_ = TIFFClientOpenExt("picture", "r", this, readBytes, writeBytes, seek, closeNothing,
                              sizeOf, map, unmap, options);
    TIFFOpenOptionsFree(options);
    if (tiff_ == nullptr) return failure(kWincodecErrBadHeader, "libtiff cannot open the file");

    char message[1024] = {};
    if (TIFFRGBAImageOK(tiff_, message) == 0) return fail(kWincodecErrBadHeader, message);
    uint32_t fileWidth = 0;
    uint32_t fileHeight = 0;
    if (TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &fileWidth) != 1 ||
        TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &fileHeight) != 1) {
      return fail(kWincodecErrBadHeader, "no picture size");
    }

    // libtiff's reader hands alpha out premultiplied. Unassociated alpha,
    // declared associated, passes through as stored, which is straight;
    // associated alpha is divided out after the decoding.
    premultiplied_ = false;
    uint16_t extraCount = 0;
    const uint16_t* extraKinds = nullptr;
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (TIFFGetField(tiff_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) == 1 &&
        extraCount > 0 && extraKinds != nullptr) {
      if (extraKinds[0] == EXTRASAMPLE_UNASSALPHA) {
        std::vector<uint16_t> kinds(extraKinds, extraKinds + extraCount);
        kinds[0] = EXTRASAMPLE_ASSOCALPHA;
        if (TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, extraCount, kinds.data()) != 1) {
          return failure(kWincodecErrBadHeader, "unusable extra samples");
        }
      } else if (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA ||
                 (extraKinds[0] == EXTRASAMPLE_UNSPECIFIED && samples > 3)) {
        premultiplied_ = true;  // libtiff reads an unnamed fourth sample as associated alpha too
      }
    }
    width = fileWidth;
    height = fileHeight;
    return kSOk;
  }

  HResult decode(uint8_t* out, size_t stride) override {
    said_[0] = '\0';
    char message[1024] = {};
    TIFFRGBAImage image;
    std::memset(&image, 0, sizeof image);
    if (TIFFRGBAImageBegin(&image, tiff_, 1, message) == 0) return fail(kWincodecErrBadImage, message);
    // libtiff turns rows over as it writes them, but mirrors them in a pass
    // over the whole raster at the end, even after a failed read: a short
    // file declaring a huge mirrored picture would have every page written.
    // So libtiff is asked for the file's own left-right order, and rows are
    // mirrored here once the picture has been read.
    const uint16_t orientation = image.orientation;
    mirror_ = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
              orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    image.req_orientation = mirror_ ? ORIENTATION_TOPRIGHT : ORIENTATION_TOPLEFT;

    // The reader fills a raster of 32-bit pixels without padding. Straight
    // into the caller's rows when they are just that; through a copy else.
    const size_t rowBytes = size_t{width} * 4;
    const bool direct = stride == rowBytes && reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) == 0;
    std::unique_ptr<uint32_t[]> copy;
    if (!direct) {
      copy.reset(new (std::nothrow) uint32_t[size_t{width} * height]);
      if (copy == nullptr) {
        TIFFRGBAImageEnd(&image);
        return kEOutOfMemory;
      }
    }
    uint32_t* raster = direct ? reinterpret_cast<uint32_t*>(out) : copy.get();
    const int read = TIFFRGBAImageGet(&image, raster, width, height);
    TIFFRGBAImageEnd(&image);
    if (read == 0) return failure(kWincodecErrBadImage, "the picture data cannot be read");

    for (uint64_t y = 0; y < height; ++y) {
      uint8_t* row = out + y * stride;
      if (!direct) std::memcpy(row, copy.get() + y * width, rowBytes);
      finishRow(row);
    }
    return kSOk;
  }

 private:
  // Each pixel is A << 24 | B << 16 | G << 8 | R as a host integer.
  void finishRow(uint8_t* row) const {
    if (mirror_) {
      for (uint32_t left = 0, right = width - 1; left < right; ++left, --right) {
        uint8_t swap[4];
        std::memcpy(swap, row + size_t{left} * 4, 4);
        std::memcpy(row + size_t{left} * 4, row + size_t{right} * 4, 4);
        std::memcpy(row + size_t{right} * 4, swap, 4);
      }
    }
    for (uint32_t x = 0; x < width; ++x, row += 4) {
      uint32_t value;
      std::memcpy(&value, row, 4);
      row[0] = static_cast<uint8_t>(value);
      row[1] = static_cast<uint8_t>(value >> 8);
      row[2] = static_cast<uint8_t>(value >> 16);
      row[3] = static_cast<uint8_t>(value >> 24);
      const unsigned alpha = row[3];
      if (premultiplied_ && alpha != 0 && alpha != 255) {
        for (int c = 0; c < 3; ++c) {
          const unsigned straight = (row[c] * 255u + alpha / 2) / alpha;
          row[c] = static_cast<uint8_t>(straight > 255 ? 255 : straight);
        }
      }
    }
  }

  // libtiff's first error since the step began, or `otherwise`.
  HResult failure(HResult status, const char* otherwise) {
    return fail(status, said_[0] != '\0' ? said_ : otherwise);
  }

  static int keepError(TIFF*, void* handle, const char*, const char* format, va_list arguments) {
    TiffCodec* codec = self(handle);
    if (codec->said_[0] == '\0') std::vsnprintf(codec->said_, sizeof codec->said_, format, arguments);
    return 1;
  }

  void close() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
    tiff_ = nullptr;
  }

  static TiffCodec* self(thandle_t handle) { return static_cast<TiffCodec*>(handle); }

  static tmsize_t readBytes(thandle_t handle, void* buffer, tmsize_t length) {
    TiffCodec* codec = self(handle);
    if (length <= 0 || codec->position_ >= codec->data_.size) return 0;
    const uint64_t left = codec->data_.size - codec->position_;
    const uint64_t count = static_cast<uint64_t>(length) < left ? static_cast<uint64_t>(length) : left;
    std::memcpy(buffer, codec->data_.data + codec->position_, count);
    codec->position_ += count;
    return static_cast<tmsize_t>(count);
  }

  static tmsize_t writeBytes(thandle_t, void*, tmsize_t) { return 0; }

  // Past the end is allowed, as for a file; reads there give nothing.
  static toff_t seek(thandle_t handle, toff_t offset, int whence) {
    TiffCodec* codec = self(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
      base = codec->position_;
    } else if (whence == SEEK_END) {
      base = codec->data_.size;
    } else if (whence != SEEK_SET) {
      return static_cast<toff_t>(-1);
    }
    if (offset > UINT64_MAX / 2 || base + offset < base) return static_cast<toff_t>(-1);
    codec->position_ = base + offset;
    return codec->position_;
  }

  static int closeNothing(thandle_t) { return 0; }
  static toff_t sizeOf(thandle_t handle) { return self(handle)->data_.size; }

  static int map(thandle_t handle, void** base, toff_t* size) {
    TiffCodec* codec = self(handle);
    *base = const_cast<uint8_t*>(codec->data_.data);  // libtiff only reads a read-only file's map
    *size = codec->data_.size;
    return 1;
  }
  static void unmap(thandle_t, void*, toff_t) {}

  TIFF* tiff_ = nullptr;
  ByteView data_;
  uint64_t position_ = 0;
  bool premultiplied_ = false;
  bool mirror_ = false;
  char said_[256] = {};
};

}  // namespace

Codec* newTiffCodec() { return new (std::nothrow) TiffCodec; }

}  // namespace codec
}  // namespace quorvel
