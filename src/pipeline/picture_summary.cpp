// A picture file to its summary: sniff, then the decoder's bands of rows
// straight into the thumbnail's running sums.
#include "pipeline/picture_summary.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "geometry/globe_options.h"
#include "geometry/picture_sampling.h"
#include "image/codec.h"
#include "image/pixel_sink.h"
#include "preview/png_encoder.h"
#ifdef _WIN32
#include "image/picture_decoder.h"
#else
#include "image/picture_codecs.h"
#include "image/picture_orientation.h"
#endif

namespace quorvel {
namespace {

// The format's name as the script sees it: "png", "webp".
const char* scriptFormatName(codec::Format format) {
  switch (format) {
    case codec::Format::kPng: return "png";
    case codec::Format::kJpeg: return "jpeg";
    case codec::Format::kGif: return "gif";
    case codec::Format::kTiff: return "tiff";
    case codec::Format::kWebp: return "webp";
    case codec::Format::kBmp: return "bmp";
    case codec::Format::kUnknown: break;
  }
  return "";
}

// The thumbnail's sides: the picture's own when it fits, else the longest
// side brought to `side` and the other in proportion (never below 1).
void thumbnailSize(uint32_t width, uint32_t height, uint32_t side, uint32_t* outW, uint32_t* outH) {
  const uint32_t longest = width > height ? width : height;
  if (longest <= side) {
    *outW = width;
    *outH = height;
    return;
  }
  auto scaled = [&](uint32_t n) {
    const uint64_t v = (uint64_t{n} * side + longest / 2) / longest;
    return static_cast<uint32_t>(v < 1 ? 1 : v);
  };
  *outW = scaled(width);
  *outH = scaled(height);
}

// Where each box starts along a side of `source` pixels cut into `boxes`
// (never more boxes than pixels, so none is empty): starts[i] =
// floor(i * source / boxes), with starts[boxes] = source.
std::vector<uint32_t> boxStarts(uint32_t source, uint32_t boxes) {
  std::vector<uint32_t> starts(size_t{boxes} + 1);
  for (uint32_t i = 0; i <= boxes; ++i) {
    starts[i] = static_cast<uint32_t>(uint64_t{i} * source / boxes);
  }
  return starts;
}

uint8_t linearToCode(double light) {
  const double v = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
  const double code = std::round(v * 255.0);
  return static_cast<uint8_t>(code < 0.0 ? 0.0 : (code > 255.0 ? 255.0 : code));
}

// The box average over white of the decoder's rows as they come: the
// running sums hold one row of boxes, written out as its last row passes,
// so no more of the picture than the decoder's own band is ever held.
class ThumbnailSink final : public PixelSink {
 public:
  ThumbnailSink(uint32_t side, uint64_t limitInputPixels) : side_(side) {
    limit_.limitInputPixels = limitInputPixels;
    for (int c = 0; c < 256; ++c) light_[c] = srgbToLinear(static_cast<uint8_t>(c));
  }

  void begin(uint32_t width, uint32_t height) override {
    checkPixelLimit(width, height, limit_);
    width_ = width;
    height_ = height;
    uint32_t thumbW = 0;
    uint32_t thumbH = 0;
    thumbnailSize(width, height, side_, &thumbW, &thumbH);
    columns_ = boxStarts(width, thumbW);
    rows_ = boxStarts(height, thumbH);
    boxOfColumn_.resize(width);
    for (uint32_t b = 0; b < thumbW; ++b) {
      for (uint32_t x = columns_[b]; x < columns_[b + 1]; ++x) boxOfColumn_[x] = b;
    }
    sums_.assign(size_t{thumbW} * 3, 0.0);
    thumb_.width = static_cast<int32_t>(thumbW);
    thumb_.height = static_cast<int32_t>(thumbH);
    thumb_.channels = 4;
    thumb_.pixels = ByteBuffer::zeroed(size_t{thumbW} * thumbH * 4);
  }

  void rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) override {
    for (uint32_t i = 0; i < count; ++i) {
      addRow(rgba + i * stride);
      const uint32_t y = firstRow + i;
      if (y + 1 == rows_[boxRow_ + 1]) flushBoxRow();
    }
  }

  bool hasAlpha() const { return transparent_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  RgbaImage take() {
    if (thumb_.height == 0 || boxRow_ != static_cast<uint32_t>(thumb_.height)) {
      throw std::runtime_error("The picture's rows did not all arrive");
    }
    return std::move(thumb_);
  }

 private:
  void addRow(const uint8_t* p) {
    for (uint32_t x = 0; x < width_; ++x, p += 4) {
      double* sum = &sums_[size_t{boxOfColumn_[x]} * 3];
      if (p[3] == 255) {
        sum[0] += light_[p[0]];
        sum[1] += light_[p[1]];
        sum[2] += light_[p[2]];
      } else {
        transparent_ = true;
        const double a = p[3] / 255.0;
        sum[0] += light_[p[0]] * a + (1.0 - a);
        sum[1] += light_[p[1]] * a + (1.0 - a);
        sum[2] += light_[p[2]] * a + (1.0 - a);
      }
    }
  }

  void flushBoxRow() {
    const uint32_t thumbW = static_cast<uint32_t>(thumb_.width);
    uint8_t* out = thumb_.pixels.data() + size_t{boxRow_} * thumbW * 4;
    const double boxRows = rows_[boxRow_ + 1] - rows_[boxRow_];
    for (uint32_t bx = 0; bx < thumbW; ++bx, out += 4) {
      const double count = boxRows * (columns_[bx + 1] - columns_[bx]);
      for (int c = 0; c < 3; ++c) out[c] = linearToCode(sums_[size_t{bx} * 3 + c] / count);
      out[3] = 255;
    }
    std::fill(sums_.begin(), sums_.end(), 0.0);
    ++boxRow_;
  }

  uint32_t side_;
  GlobeOptions limit_;
  double light_[256];
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint32_t> columns_;
  std::vector<uint32_t> rows_;
  std::vector<uint32_t> boxOfColumn_;
  std::vector<double> sums_;
  uint32_t boxRow_ = 0;
  bool transparent_ = false;
  RgbaImage thumb_;
};

}  // namespace

std::string thumbnailSideMessage(const std::string& shown) {
  return "options.side must be a whole number from 1 to " + std::to_string(kMaxThumbnailSide) + ", not " + shown;
}

int32_t thumbnailSideOption(double side) {
  if (!(std::trunc(side) == side && side >= 1 && side <= kMaxThumbnailSide)) {
    throw std::runtime_error(thumbnailSideMessage(scriptNumber(side)));
  }
  return static_cast<int32_t>(side);
}

void checkPictureSummaryOptions(const PictureSummaryOptions& options) {
  if (options.side < 1 || options.side > kMaxThumbnailSide) {
    throw std::runtime_error(thumbnailSideMessage(std::to_string(options.side)));
  }
  if (options.orientation != Orientation::kIgnore && options.orientation != Orientation::kApply) {
    throw std::runtime_error("options.orientation must be 'ignore' or 'apply', not an unknown orientation");
  }
}

PictureSummary summarizePicture(ByteView file, const PictureSummaryOptions& options) {
  checkPictureSummaryOptions(options);
  const codec::Format format = codec::formatOf(file);
  if (format == codec::Format::kUnknown) throw NotAPictureError(codec::notAPictureText(file));

  PictureSummary summary;
  summary.format = scriptFormatName(format);
  ThumbnailSink sink(static_cast<uint32_t>(options.side), options.limitInputPixels);
#ifdef _WIN32
  if (options.orientation == Orientation::kApply) {
    throw std::runtime_error(
        "options.orientation 'apply' is not available in the Windows build, which reads no EXIF data");
  }
  decodePngToRgba(file, systemImaging(), sink);
  summary.thumbnail = sink.take();
#else
  // The rows come as stored (a TIFF reader's partly turned): the small
  // image is turned afterwards, as pictureForGlobe turns the whole one.
  const int turn = options.orientation == Orientation::kApply ? orientationLeft(file) : 1;
  decodePicture(file, sink);
  summary.thumbnail = applyOrientation(sink.take(), turn);
  summary.orientation = exifOrientation(file);
#endif
  summary.width = sink.width();
  summary.height = sink.height();
  summary.hasAlpha = sink.hasAlpha();
  summary.png = encodePng(summary.thumbnail);
  return summary;
}

}  // namespace quorvel
