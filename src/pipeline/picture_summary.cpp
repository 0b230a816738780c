// A picture file to its summary: sniff, decode, one pass into the thumbnail.
#include "pipeline/picture_summary.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "geometry/picture_sampling.h"
#include "image/codec.h"
#include "pipeline/globe_pipeline.h"
#include "preview/png_encoder.h"
#ifndef _WIN32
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

// Where each box starts along a side of `source` pixels cut into `boxes`:
// starts[i] = floor(i * source / boxes), with starts[boxes] = source.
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

// The box average over white of `picture` at (thumbW x thumbH), read row by
// row once; the running sums hold one row of boxes.
RgbaImage boxAverageOverWhite(const RgbaImage& picture, uint32_t thumbW, uint32_t thumbH, bool* hasAlpha) {
  const uint32_t width = static_cast<uint32_t>(picture.width);
  const uint32_t height = static_cast<uint32_t>(picture.height);
  double light[256];
  for (int c = 0; c < 256; ++c) light[c] = srgbToLinear(static_cast<uint8_t>(c));

  const std::vector<uint32_t> columns = boxStarts(width, thumbW);
  const std::vector<uint32_t> rows = boxStarts(height, thumbH);
  std::vector<uint32_t> boxOfColumn(width);
  for (uint32_t b = 0; b < thumbW; ++b) {
    for (uint32_t x = columns[b]; x < columns[b + 1]; ++x) boxOfColumn[x] = b;
  }

  RgbaImage thumb;
  thumb.width = static_cast<int32_t>(thumbW);
  thumb.height = static_cast<int32_t>(thumbH);
  thumb.channels = 4;
  thumb.pixels = ByteBuffer::zeroed(size_t{thumbW} * thumbH * 4);
  std::vector<double> sums(size_t{thumbW} * 3);
  bool transparent = false;
  const uint8_t* pixels = picture.pixels.data();
  const size_t stride = size_t{width} * 4;
  for (uint32_t by = 0; by < thumbH; ++by) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (uint32_t y = rows[by]; y < rows[by + 1]; ++y) {
      const uint8_t* p = pixels + y * stride;
      for (uint32_t x = 0; x < width; ++x, p += 4) {
        double* sum = &sums[size_t{boxOfColumn[x]} * 3];
        if (p[3] == 255) {
          sum[0] += light[p[0]];
          sum[1] += light[p[1]];
          sum[2] += light[p[2]];
        } else {
          transparent = true;
          const double a = p[3] / 255.0;
          sum[0] += light[p[0]] * a + (1.0 - a);
          sum[1] += light[p[1]] * a + (1.0 - a);
          sum[2] += light[p[2]] * a + (1.0 - a);
        }
      }
    }
    uint8_t* out = thumb.pixels.data() + size_t{by} * thumbW * 4;
    const double boxRows = rows[by + 1] - rows[by];
    for (uint32_t bx = 0; bx < thumbW; ++bx, out += 4) {
      const double count = boxRows * (columns[bx + 1] - columns[bx]);
      for (int c = 0; c < 3; ++c) out[c] = linearToCode(sums[size_t{bx} * 3 + c] / count);
      out[3] = 255;
    }
  }
  *hasAlpha = transparent;
  return thumb;
}

}  // namespace

std::string thumbnailSideMessage(const std::string& shown) {
  return "options.side must be a whole number from 1 to " + std::to_string(kMaxThumbnailSide) + ", not " + shown;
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
  if (format == codec::Format::kUnknown) throw NotAPictureError(codec::kNotAPictureText);

  PictureSummary summary;
  summary.format = scriptFormatName(format);
  RgbaImage picture;
  int turn = 1;  // what is left to apply to the decoded rows
#ifdef _WIN32
  GlobeOptions globe;
  globe.orientation = options.orientation;
  picture = pictureForGlobe(file, globe);
#else
  if (options.orientation == Orientation::kApply) {
    DecodedPicture decoded = decodePictureAndOrientation(file);
    picture = std::move(decoded.picture);
    turn = decoded.orientation;
  } else {
    picture = decodePicture(file);
  }
  summary.orientation = exifOrientation(file);
#endif
  if (picture.channels != 4) throw std::runtime_error("Expected RGBA image from decoder");
  summary.width = static_cast<uint32_t>(picture.width);
  summary.height = static_cast<uint32_t>(picture.height);
  uint32_t thumbW = 0;
  uint32_t thumbH = 0;
  thumbnailSize(summary.width, summary.height, static_cast<uint32_t>(options.side), &thumbW, &thumbH);
  summary.thumbnail = boxAverageOverWhite(picture, thumbW, thumbH, &summary.hasAlpha);
  picture = RgbaImage{};  // the full picture is no longer needed
#ifndef _WIN32
  summary.thumbnail = applyOrientation(std::move(summary.thumbnail), turn);
#else
  (void)turn;
#endif
  summary.png = encodePng(summary.thumbnail);
  return summary;
}

}  // namespace quorvel
