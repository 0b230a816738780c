// WebP through libwebp: a still picture, or the first frame of an animation
// at the frame's own size; lossy or lossless, with or without alpha.
#include <webp/decode.h>
#include <webp/demux.h>

#include <climits>
#include <new>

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
    return kSOk;
  }

  HResult decode(uint8_t* out, size_t stride) override {
    if (stride > INT_MAX) return fail(kEInvalidArg, "rows too long for libwebp");  // it takes an int
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return fail(kEFail, "libwebp version mismatch");
    config.output.colorspace = MODE_RGBA;  // straight alpha; opaque without it
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * (height - 1) + size_t{width} * 4;
    const VP8StatusCode status = WebPDecode(frame_.data, frame_.size, &config);
    WebPFreeDecBuffer(&config.output);  // the rows are the caller's; only libwebp's own state goes
    return check(status, kWincodecErrBadImage);
  }

 private:
  HResult check(VP8StatusCode status, HResult otherwise) {
    return status == VP8_STATUS_OK ? kSOk : fail(webpStatus(status, otherwise), webpText(status));
  }

  WebPDemuxer* demux_ = nullptr;
  ByteView frame_;
};

}  // namespace

Codec* newWebpCodec() { return new (std::nothrow) WebpCodec; }

}  // namespace codec
}  // namespace quorvel
