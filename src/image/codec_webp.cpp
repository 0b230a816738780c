// WebP through libwebp: a still picture, or the first frame of an animation
// at the frame's own size; lossy or lossless, with or without alpha. A
// picture larger than a band of rows is decoded a band at a time, each band
// cropped out of a decoding from the top (libwebp cannot stop and resume a
// decoding it was given all the data for, and its incremental decoder
// writes every row into one buffer of the whole picture): memory for the
// band alone, and work that grows with the square of the number of bands.
// libwebp itself still keeps, for a lossless picture, all of its pixels up
// to the band (four bytes each): such a picture costs its size whatever is
// done here, and is cut in few bands. A lossy picture with alpha is decoded
// whole: its RGBA and libwebp's alpha plane, five bytes a pixel.
#include <webp/decode.h>
#include <webp/demux.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "common/memory.h"
#include "image/codec.h"

namespace quorvel {
namespace codec {
namespace {

HResult webpStatus(VP8StatusCode status, HResult otherwise) {
  return status == VP8_STATUS_OUT_OF_MEMORY ? kEOutOfMemory : otherwise;
}

// libwebp gives a status code only; these are its meanings.
const char* webpText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

class WebpCodec final : public Codec {
 public:
  WebpCodec() = default;
  WebpCodec(const WebpCodec&) = delete;
  WebpCodec& operator=(const WebpCodec&) = delete;
  ~WebpCodec() override { WebPDemuxDelete(demux_); }

  HResult open(ByteView data) override {
    WebPDemuxDelete(demux_);
    demux_ = nullptr;
    row_ = 0;
    bandRows_ = 0;
    scaled_ = false;
    band_ = nullptr;
    WebPBitstreamFeatures features;
    HResult status = check(WebPGetFeatures(data.data, data.size, &features), kWincodecErrBadHeader);
    if (failed(status)) return status;
    frame_ = data;
    if (features.has_animation) {
      // The frame's bytes inside the file, found by the demuxer, which
      // reads the whole container and keeps pointers into it.
      const WebPData whole = {data.data, data.size};
      demux_ = WebPDemux(&whole);
      if (demux_ == nullptr) return fail(kWincodecErrBadHeader, "damaged animation container");
      WebPIterator frame;
      if (WebPDemuxGetFrame(demux_, 1, &frame) == 0) {
        return fail(kWincodecErrBadHeader, "the animation holds no frame");
      }
      frame_ = {frame.fragment.bytes, frame.fragment.size};
      WebPDemuxReleaseIterator(&frame);
      status = check(WebPGetFeatures(frame_.data, frame_.size, &features), kWincodecErrBadHeader);
      if (failed(status)) return status;
    }
    if (features.width <= 0 || features.height <= 0) {
      return fail(kWincodecErrBadHeader, "no picture size");
    }
    width = static_cast<uint32_t>(features.width);
    height = static_cast<uint32_t>(features.height);
    // libwebp's crops of a lossy picture with alpha carry the alpha of the
    // wrong rows (seen with libwebp 1.2 on wide pictures), so such a
    // picture is decoded whole.
    whole_ = features.has_alpha != 0 && features.format != 2;
    lossless_ = features.format == 2;
    return kSOk;
  }

  // libwebp scales to any size as it decodes; a scaled picture is small, and
  // decoded in one piece (its crops would be scaled apart, with seams).
  HResult scaleDown(uint32_t factor) override {
    if (factor < 2 || row_ != 0) return kSOk;
    scaled_ = true;
    whole_ = true;
    width = (width + factor - 1) / factor;
    height = (height + factor - 1) / factor;
    return kSOk;
  }

  HResult readRows(uint8_t* out, size_t stride, uint32_t count) override {
    const size_t rowBytes = size_t{width} * 4;
    while (count > 0) {
      if (row_ >= bandFirst_ && row_ < bandFirst_ + bandRows_) {  // rows of the band in hand
        const uint32_t rows = count < bandFirst_ + bandRows_ - row_ ? count : bandFirst_ + bandRows_ - row_;
        for (uint32_t i = 0; i < rows; ++i, out += stride) {
          std::memcpy(out, band_.get() + (row_ + i - bandTop_) * rowBytes, rowBytes);
        }
        row_ += rows;
        count -= rows;
        continue;
      }
      const uint32_t band = whole_ ? height : bandRows();
      const uint32_t rows = band < height - row_ ? band : height - row_;
      // libwebp upsamples a crop's first and last rows of colour as it does
      // a picture's edges: two rows more on each side, from an even row (it
      // starts crops there), are decoded and dropped, so that every row
      // handed over is the whole decoding's.
      const uint32_t top = row_ >= 2 ? (row_ - 2) & ~1u : 0;
      const uint32_t bottom = height - row_ - rows > 2 ? row_ + rows + 2 : height;
      if (band_ == nullptr) {
        band_ = allocatePages<uint8_t>(rowBytes * (size_t{band} + (whole_ ? 0 : 4)));
        if (band_ == nullptr) return kEOutOfMemory;
      }
      bandRows_ = 0;
      const HResult status = decodeRows(top, bottom - top, band_.get(), rowBytes);
      if (failed(status)) return status;
      bandTop_ = top;
      bandFirst_ = row_;
      bandRows_ = rows;
    }
    return kSOk;
  }

 private:
  // Each crop decodes the picture from the top again, so its bands are
  // larger than other readers' (measured on lossy pictures of one colour
  // and a little noise, 16 MiB bands against whole decodings: 8192 x 8192
  // in 1.2 s with 17 MiB against 0.4 s with 257 MiB, 16383 x 16383 in 14 s
  // with 18 MiB against 1.5 s with 1 GiB; 4 MiB bands took four times as
  // long).
  // A lossless picture's decoding holds all its pixels up to the band
  // anyway, and redoes that for every band: it is cut in at most four
  // (a 16383 x 16383 picture of no bits a pixel, 16 MiB bands against
  // quarters: 1 GiB in 60 s against 1.3 GiB in 4 s; whole, 2 GiB in 1.5 s).
  uint32_t bandRows() const {
    constexpr uint64_t kBandBytes = uint64_t{16} << 20;
    uint64_t rows = kBandBytes / (uint64_t{width} * 4);
    if (lossless_ && rows < (uint64_t{height} + 3) / 4) rows = (uint64_t{height} + 3) / 4;
    return static_cast<uint32_t>(rows < 1 ? 1 : (rows < height ? rows : height));
  }

  // Rows first to first + rows - 1, cropped out of a decoding from the top.
  HResult decodeRows(uint32_t first, uint32_t rows, uint8_t* out, size_t stride) {
    if (stride > INT_MAX) return fail(kEInvalidArg, "rows too long for libwebp");  // it takes an int
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return fail(kEFail, "libwebp version mismatch");
    if (first != 0 || rows != height) {
      config.options.use_cropping = 1;
      config.options.crop_left = 0;
      config.options.crop_top = static_cast<int>(first);
      config.options.crop_width = static_cast<int>(width);
      config.options.crop_height = static_cast<int>(rows);
    }
    if (scaled_) {
      config.options.use_scaling = 1;
      config.options.scaled_width = static_cast<int>(width);
      config.options.scaled_height = static_cast<int>(height);
    }
    config.output.colorspace = MODE_RGBA;  // straight alpha; opaque without it
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * (rows - 1) + size_t{width} * 4;
    const VP8StatusCode status = WebPDecode(frame_.data, frame_.size, &config);
    WebPFreeDecBuffer(&config.output);  // the rows are the caller's; only libwebp's own state goes
    return check(status, kWincodecErrBadImage);
  }

  HResult check(VP8StatusCode status, HResult otherwise) {
    return status == VP8_STATUS_OK ? kSOk : fail(webpStatus(status, otherwise), webpText(status));
  }

  WebPDemuxer* demux_ = nullptr;
  ByteView frame_;
  uint32_t row_ = 0;  // the next row to hand over
  bool whole_ = false;  // decoded in one piece
  bool scaled_ = false;  // to width x height, smaller than stored
  bool lossless_ = false;
  PageArray<uint8_t> band_;  // rows bandTop_ on, as decoded
  uint32_t bandTop_ = 0;
  uint32_t bandFirst_ = 0;            // the rows of it to hand over
  uint32_t bandRows_ = 0;
};

}  // namespace

Codec* newWebpCodec() { return new (std::nothrow) WebpCodec; }

}  // namespace codec
}  // namespace quorvel
