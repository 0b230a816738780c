// Which reader a file needs, told by its signature alone: the imaging layer
// and the direct decoding both choose here.
#include <cstring>

#include "image/codec.h"

namespace quorvel {
namespace codec {
namespace {

bool startsWith(ByteView data, const uint8_t* signature, size_t length) {
  return data.size >= length && std::memcmp(data.data, signature, length) == 0;
}

}  // namespace

Format formatOf(ByteView data) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr uint8_t kGif87[] = {'G', 'I', 'F', '8', '7', 'a'};
  static constexpr uint8_t kGif89[] = {'G', 'I', 'F', '8', '9', 'a'};
  static constexpr uint8_t kTiffIntel[] = {'I', 'I', 42, 0};
  static constexpr uint8_t kTiffMotorola[] = {'M', 'M', 0, 42};
  static constexpr uint8_t kBigTiffIntel[] = {'I', 'I', 43, 0};
  static constexpr uint8_t kBigTiffMotorola[] = {'M', 'M', 0, 43};
  static constexpr uint8_t kRiff[] = {'R', 'I', 'F', 'F'};
  static constexpr uint8_t kBmp[] = {'B', 'M'};
  if (startsWith(data, kPng, sizeof kPng)) return Format::kPng;
  if (startsWith(data, kJpeg, sizeof kJpeg)) return Format::kJpeg;
  if (startsWith(data, kGif87, sizeof kGif87) || startsWith(data, kGif89, sizeof kGif89)) {
    return Format::kGif;
  }
  if (startsWith(data, kTiffIntel, sizeof kTiffIntel) ||
      startsWith(data, kTiffMotorola, sizeof kTiffMotorola) ||
      startsWith(data, kBigTiffIntel, sizeof kBigTiffIntel) ||
      startsWith(data, kBigTiffMotorola, sizeof kBigTiffMotorola)) {
    return Format::kTiff;
  }
  if (startsWith(data, kRiff, sizeof kRiff) && data.size >= 12 &&
      std::memcmp(data.data + 8, "WEBP", 4) == 0) {
    return Format::kWebp;
  }
  if (startsWith(data, kBmp, sizeof kBmp)) return Format::kBmp;
  return Format::kUnknown;
}

const char* formatName(Format format) {
  switch (format) {
    case Format::kPng: return "PNG";
    case Format::kJpeg: return "JPEG";
    case Format::kGif: return "GIF";
    case Format::kTiff: return "TIFF";
    case Format::kWebp: return "WebP";
    case Format::kBmp: return "BMP";
    case Format::kUnknown: break;
  }
  return "picture";
}

#ifndef _WIN32
// The readers themselves exist on Linux only; Windows decodes through the
// system's component and uses no more of this file than the sniff.
Codec* newCodec(Format format) {
  switch (format) {
    case Format::kPng: return newPngCodec();
    case Format::kJpeg: return newJpegCodec();
    case Format::kGif: return newGifCodec();
    case Format::kTiff: return newTiffCodec();
    case Format::kWebp: return newWebpCodec();
    case Format::kBmp: return newBmpCodec();
    case Format::kUnknown: break;
  }
  return nullptr;
}
#endif

}  // namespace codec
}  // namespace quorvel
