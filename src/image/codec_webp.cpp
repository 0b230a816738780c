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
  if (status == VP8_STATUS_OK) return kSOk;
  return status == VP8_STATUS_OUT_OF_MEMORY ? kEOutOfMemory : otherwise;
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
    HResult status = webpStatus(WebPGetFeatures(data.data, data.size, &features), kWincodecErrBadHeader);
    if (failed(status)) return status;
    frame_ = data;
    if (features.has_animation) {
      // The frame's bytes inside the file, found by the demuxer, which
      // reads the whole container and keeps pointers into it.
      const WebPData whole = {data.data, data.size};
      demux_ = WebPDemux(&whole);
      if (demux_ == nullptr) return kWincodecErrBadHeader;
      WebPIterator frame;
      if (WebPDemuxGetFrame(demux_, 1, &frame) == 0) return kWincodecErrBadHeader;
      frame_ = {frame.fragment.bytes, frame.fragment.size};
      WebPDemuxReleaseIterator(&frame);
      status = webpStatus(WebPGetFeatures(frame_.data, frame_.size, &features), kWincodecErrBadHeader);
      if (failed(status)) return status;
    }
    if (features.width <= 0 || features.height <= 0) return kWincodecErrBadHeader;
    width = static_cast<uint32_t>(features.width);
    height = static_cast<uint32_t>(features.height);
    return kSOk;
  }

  HResult decode(uint8_t* out, size_t stride) override {
    if (stride > INT_MAX) return kEInvalidArg;  // libwebp takes an int
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return kEFail;
    config.output.colorspace = MODE_RGBA;  // straight alpha; opaque without it
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * (height - 1) + size_t{width} * 4;
    const VP8StatusCode status = WebPDecode(frame_.data, frame_.size, &config);
    WebPFreeDecBuffer(&config.output);  // the rows are the caller's; only libwebp's own state goes
    return webpStatus(status, kWincodecErrBadImage);
  }

 private:
  WebPDemuxer* demux_ = nullptr;
  ByteView frame_;
};

}  // namespace

Codec* newWebpCodec() { return new (std::nothrow) WebpCodec; }

}  // namespace codec
}  // namespace quorvel
