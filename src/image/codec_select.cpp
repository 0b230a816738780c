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

// An ISO-BMFF file's brands: the major one, then the compatible ones, as
// its leading ftyp box lists them. True when any is one of `brands`.
bool hasBrand(ByteView data, const char* const* brands, size_t count) {
  if (data.size < 12 || std::memcmp(data.data + 4, "ftyp", 4) != 0) return false;
  // The box's own size bounds the compatible brands; one that claims more
  // than the file holds is read as far as the file goes.
  const uint64_t boxSize = uint64_t{data.data[0]} << 24 | uint64_t{data.data[1]} << 16 |
                           uint64_t{data.data[2]} << 8 | uint64_t{data.data[3]};
  const size_t end = static_cast<size_t>(boxSize < data.size ? boxSize : data.size);
  const auto matches = [&](size_t at) {
    for (size_t i = 0; i < count; ++i) {
      if (std::memcmp(data.data + at, brands[i], 4) == 0) return true;
    }
    return false;
  };
  if (matches(8)) return true;
  // Bytes 12 to 15 are the minor version; the compatible brands follow.
  for (size_t at = 16; at + 4 <= end; at += 4) {
    if (matches(at)) return true;
  }
  return false;
}

}  // namespace

const char* notAPictureText(ByteView data) {
  // AVIF is HEIF's container too and lists mif1 among its brands, so its own
  // brands are looked for first.
  static constexpr const char* kAvif[] = {"avif", "avis"};
  static constexpr const char* kHeif[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
  static constexpr char kAvifText[] =
      "Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP). "
      "AVIF pictures are not read yet: export it as JPEG or PNG";
  static constexpr char kHeicText[] =
      "Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP). "
      "HEIC photos are not read yet: export it as JPEG, or set the camera to Most Compatible";
  // An empty file is said to be one: it is what a copy or a download that
  // never finished leaves, and the first thing to check.
  static constexpr char kEmptyText[] =
      "Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP). "
      "The file is empty: it holds no bytes";
  if (data.size == 0) return kEmptyText;
  if (hasBrand(data, kAvif, sizeof kAvif / sizeof kAvif[0])) return kAvifText;
  if (hasBrand(data, kHeif, sizeof kHeif / sizeof kHeif[0])) return kHeicText;
  return kNotAPictureText;
}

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
