// TIFF through libtiff: the first page, through libtiff's RGBA reader, which
// knows every photometric kind, bit depth, compression and layout it reads.
// The page is read in the file's own units, a strip or a row of tiles at a
// time, each converted to RGBA once and handed over row by row; only that
// unit (and libtiff's buffer of it) is held. A page whose strips are larger
// than a band of rows, stored top to bottom with its samples together, is
// read a scanline at a time instead (libtiff decodes a strip's rows in
// order) and converted with the RGBA reader's own routine for its kind; the
// other layouts hold a whole strip.
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/memory.h"
#include "image/codec.h"
#include "image/pixel_sink.h"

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

  HResult readRows(uint8_t* out, size_t stride, uint32_t count) override {
    if (!begun_) {
      const HResult status = beginImage();
      if (failed(status)) return status;
    }
    for (uint32_t i = 0; i < count; ++i, ++row_, out += stride) {
      const HResult status = scanlines_ ? scanlineRow(out) : unitRow(out);
      if (failed(status)) return status;
      finishRow(out);
    }
    return kSOk;
  }

 private:
  HResult beginImage() {
    said_[0] = '\0';
    char message[1024] = {};
    std::memset(&image_, 0, sizeof image_);
    if (TIFFRGBAImageBegin(&image_, tiff_, 1, message) == 0) return fail(kWincodecErrBadImage, message);
    begun_ = true;
    // libtiff turns rows over as it writes them, but mirrors them in a pass
    // over all it has read at the end, even after a failed read. So libtiff
    // is asked for the file's own left-right order, and rows are mirrored
    // here as they are handed over.
    const uint16_t orientation = image_.orientation;
    mirror_ = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
              orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    image_.req_orientation = mirror_ ? ORIENTATION_TOPRIGHT : ORIENTATION_TOPLEFT;
    // Rows stored from the bottom: libtiff turns each unit over, and the
    // units are read from the last.
    upward_ = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT ||
              orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;

    uint32_t unitRows = 0;
    if (TIFFIsTiled(tiff_)) {
      TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &unitRows);
    } else {
      TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &unitRows);
    }
    unitRows_ = unitRows == 0 || unitRows > height ? height : unitRows;
    const bool largeUnits = uint64_t{width} * 4 * unitRows_ > kPixelBandBytes;
    uint16_t subsampling[2] = {1, 1};
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_YCBCRSUBSAMPLING, &subsampling[0], &subsampling[1]);
    const bool subsampled = image_.photometric == PHOTOMETRIC_YCBCR && (subsampling[0] != 1 || subsampling[1] != 1);
    scanlines_ = largeUnits && !TIFFIsTiled(tiff_) && image_.isContig && !upward_ && !subsampled &&
                 image_.put.contig != nullptr;
    if (scanlines_) {
      const tmsize_t size = TIFFScanlineSize(tiff_);
      if (size <= 0) return failure(kWincodecErrBadImage, "the picture data cannot be read");
      // Whole 64-bit words, so that 16-bit samples lie aligned.
      scanline_.reset(new (std::nothrow) uint64_t[(static_cast<size_t>(size) + 7) / 8]);
      if (scanline_ == nullptr) return kEOutOfMemory;
    } else {
      unit_ = allocatePages<uint32_t>(size_t{width} * unitRows_);
      if (unit_ == nullptr) return kEOutOfMemory;
    }
    return kSOk;
  }

  // The row of the picture's own top-to-bottom order `row_` is, in the file.
  uint32_t fileRow() const { return upward_ ? height - 1 - row_ : row_; }

  HResult unitRow(uint8_t* out) {
    const uint32_t row = fileRow();
    const uint32_t unit = row / unitRows_;
    const uint32_t first = unit * unitRows_;
    const uint32_t rows = unitRows_ < height - first ? unitRows_ : height - first;
    if (unit != unit_index_) {
      unit_index_ = UINT32_MAX;
      image_.row_offset = static_cast<int>(first);
      image_.col_offset = 0;
      if (TIFFRGBAImageGet(&image_, unit_.get(), width, rows) == 0) {
        return failure(kWincodecErrBadImage, "the picture data cannot be read");
      }
      unit_index_ = unit;
    }
    // A unit of rows stored from the bottom comes turned over.
    const uint32_t at = upward_ ? first + rows - 1 - row : row - first;
    std::memcpy(out, unit_.get() + size_t{at} * width, size_t{width} * 4);
    return kSOk;
  }

  HResult scanlineRow(uint8_t* out) {
    if (TIFFReadScanline(tiff_, scanline_.get(), fileRow(), 0) < 0) {
      return failure(kWincodecErrBadImage, "the picture data cannot be read");
    }
    // Into the row itself when it lies as the routine writes, a 32-bit pixel at a time.
    const bool direct = reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) == 0;
    if (!direct && unit_ == nullptr) {
      unit_ = allocatePages<uint32_t>(width);
      if (unit_ == nullptr) return kEOutOfMemory;
    }
    uint32_t* raster = direct ? reinterpret_cast<uint32_t*>(out) : unit_.get();
    image_.put.contig(&image_, raster, 0, fileRow(), width, 1, 0, 0,
                      reinterpret_cast<unsigned char*>(scanline_.get()));
    if (!direct) std::memcpy(out, raster, size_t{width} * 4);
    return kSOk;
  }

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
    if (begun_) TIFFRGBAImageEnd(&image_);
    begun_ = false;
    if (tiff_ != nullptr) TIFFClose(tiff_);
    tiff_ = nullptr;
    unit_.reset();
    scanline_.reset();
    unit_index_ = UINT32_MAX;
    row_ = 0;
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
  bool upward_ = false;
  bool begun_ = false;
  bool scanlines_ = false;
  TIFFRGBAImage image_;
  uint32_t unitRows_ = 0;
  uint32_t unit_index_ = UINT32_MAX;  // the strip or row of tiles in unit_
  PageArray<uint32_t> unit_;  // that unit as RGBA
  std::unique_ptr<uint64_t[]> scanline_;
  uint32_t row_ = 0;                  // the next row to hand over
  char said_[256] = {};
};

}  // namespace

Codec* newTiffCodec() { return new (std::nothrow) TiffCodec; }

}  // namespace codec
}  // namespace quorvel
