// JPEG through libjpeg-turbo: baseline and progressive, grey, colour and
// CMYK (Adobe's inverted inks too), as opaque RGBA8, a scanline at a time.
// A sequential file holds only libjpeg's few rows of blocks; a progressive
// one makes libjpeg keep every coefficient of the picture until its last
// scan (two bytes each: about 3 bytes a pixel at 4:2:0, 6 at 4:4:4), within
// the limit below.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "image/codec.h"

namespace quorvel {
namespace codec {
namespace {

// Bounds against hostile files: the coefficient buffers of a progressive
// file grow with its area, and each of its scans costs a pass over them.
constexpr long kMaxJpegMemoryBytes = 1L << 30;
constexpr int kMaxJpegScans = 500;

struct JpegError {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is ours
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];  // libjpeg's words for the failure
};

JpegError& errorOf(j_common_ptr info) { return *reinterpret_cast<JpegError*>(info->err); }

[[noreturn]] void jpegJump(j_common_ptr info) { std::longjmp(errorOf(info).jump, 1); }

[[noreturn]] void jpegFail(j_common_ptr info) {
  info->err->format_message(info, errorOf(info).text);
  jpegJump(info);
}

// Nothing is printed. Running out of data, or a scan's data ending before
// its picture does, only raises a warning, after which libjpeg would invent
// the rest of the picture (all of a huge one declared by a tiny file); both
// are treated as damage.
void jpegMessage(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) jpegFail(info);
}

void jpegSilent(j_common_ptr) {}

// libjpeg has no words of its own for this limit; its code stays a
// progression error.
void jpegLimitScans(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
    info->err->msg_code = JERR_BAD_PROGRESSION;
    std::snprintf(errorOf(info).text, sizeof errorOf(info).text,
                  "more than %d progressive scans", kMaxJpegScans);
    jpegJump(info);
  }
}

// In place, four bytes per pixel. Adobe's files store the inks inverted.
void cmykToRgba(uint8_t* pixel, JDIMENSION count, bool inverted) {
  for (JDIMENSION i = 0; i < count; ++i, pixel += 4) {
    unsigned ink[4] = {pixel[0], pixel[1], pixel[2], pixel[3]};
    if (!inverted) {
      for (unsigned& value : ink) value = 255 - value;
    }
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((ink[c] * ink[3] + 127) / 255);
    pixel[3] = 255;
  }
}

class JpegCodec final : public Codec {
 public:
  JpegCodec() {
    info_.err = jpeg_std_error(&error_.manager);
    error_.manager.error_exit = jpegFail;
    error_.manager.emit_message = jpegMessage;
    error_.manager.output_message = jpegSilent;
    progress_.progress_monitor = jpegLimitScans;
  }
  JpegCodec(const JpegCodec&) = delete;
  JpegCodec& operator=(const JpegCodec&) = delete;
  ~JpegCodec() override { jpeg_destroy_decompress(&info_); }

  HResult open(ByteView data) override {
    jpeg_destroy_decompress(&info_);
    data_ = data;
    started_ = false;
    if (!guarded(&JpegCodec::readHeader)) return failure(kWincodecErrBadHeader);
    width = info_.image_width;
    height = info_.image_height;
    return kSOk;
  }

  // libjpeg-turbo scales in its inverse transform, by eighths: the largest
  // of 1/2, 1/4 and 1/8 within the factor.
  HResult scaleDown(uint32_t factor) override {
    unsigned denominator = 1;
    while (denominator < 8 && denominator * 2 <= factor) denominator *= 2;
    if (denominator == 1 || started_) return kSOk;
    info_.scale_num = 1;
    info_.scale_denom = denominator;
    if (!guarded(&JpegCodec::calculateSize)) return failure(kWincodecErrBadHeader);
    width = info_.output_width;
    height = info_.output_height;
    return kSOk;
  }

  HResult readRows(uint8_t* out, size_t stride, uint32_t count) override {
    out_ = out;
    stride_ = stride;
    count_ = count;
    const bool read = guarded(&JpegCodec::readPixels);
    // The picture's working memory goes as soon as its last row is out, or
    // at a failure.
    if (!read || info_.output_scanline >= info_.output_height) jpeg_abort_decompress(&info_);
    return read ? kSOk : failure(kWincodecErrBadImage);
  }

 private:
  // The only frame libjpeg may jump back to: it holds nothing to destroy.
  bool guarded(void (JpegCodec::*step)()) {
    if (setjmp(error_.jump) != 0) return false;
    (this->*step)();
    return true;
  }

  void readHeader() {
    jpeg_create_decompress(&info_);
    info_.mem->max_memory_to_use = kMaxJpegMemoryBytes;
    info_.progress = &progress_;
    jpeg_mem_src(&info_, data_.data, static_cast<unsigned long>(data_.size));
    jpeg_read_header(&info_, TRUE);
    cmyk_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
    info_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGBA;  // RGBA fills alpha with 255
  }

  void calculateSize() { jpeg_calc_output_dimensions(&info_); }

  // The first call starts the decompression (a progressive file's scans are
  // all read then).
  void readPixels() {
    if (!started_) {
      started_ = true;
      jpeg_start_decompress(&info_);
    }
    for (uint32_t i = 0; i < count_ && info_.output_scanline < info_.output_height; ++i) {
      JSAMPROW row = out_ + size_t{i} * stride_;
      // A memory source never suspends; the test only keeps this loop finite.
      if (jpeg_read_scanlines(&info_, &row, 1) != 1) ERREXIT(&info_, JERR_INPUT_EOF);
      if (cmyk_) cmykToRgba(row, info_.output_width, info_.saw_Adobe_marker);
    }
  }

  HResult failure(HResult otherwise) {
    const int code = error_.manager.msg_code;
    const bool memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
    return fail(memory ? kEOutOfMemory : otherwise, error_.text);
  }

  jpeg_decompress_struct info_{};
  JpegError error_{};
  jpeg_progress_mgr progress_{};
  ByteView data_;
  bool cmyk_ = false;
  bool started_ = false;
  uint8_t* out_ = nullptr;
  size_t stride_ = 0;
  uint32_t count_ = 0;
};

}  // namespace

Codec* newJpegCodec() { return new (std::nothrow) JpegCodec; }

}  // namespace codec
}  // namespace quorvel
