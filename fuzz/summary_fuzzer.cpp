// libFuzzer target: the picture summary against the globe's own decoding of
// the same file. A file refused as no picture must be one whose first bytes
// name no format; otherwise both fail with the same message or both
// succeed, and then the summary's size, transparency and thumbnail must
// agree with the picture the globe reads, and its PNG must hold exactly
// the thumbnail's pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "image/codec.h"
#include "image/picture_codecs.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/picture_summary.h"

namespace {

// Small enough that every decoding stays quick.
constexpr uint64_t kLimit = uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const quorvel::ByteView file{data, size};
  quorvel::PictureSummaryOptions options;
  options.side = static_cast<int32_t>(1 + size % 40);
  options.orientation = size % 2 == 0 ? quorvel::Orientation::kApply : quorvel::Orientation::kIgnore;
  options.limitInputPixels = kLimit;
  quorvel::GlobeOptions globe;
  globe.orientation = options.orientation;
  globe.limitInputPixels = kLimit;

  quorvel::PictureSummary summary;
  std::string summaryError;
  bool notAPicture = false;
  try {
    summary = quorvel::summarizePicture(file, options);
  } catch (const quorvel::NotAPictureError& e) {
    notAPicture = true;
    summaryError = e.what();
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::runtime_error& e) {
    summaryError = e.what();
  }
  const bool known = quorvel::codec::formatOf(file) != quorvel::codec::Format::kUnknown;
  if (notAPicture == known) std::abort();
  if (notAPicture) return 0;

  quorvel::RgbaImage picture;
  std::string globeError;
  try {
    picture = quorvel::pictureForGlobe(file, globe);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::runtime_error& e) {
    globeError = e.what();
  }
  if (summaryError != globeError) std::abort();
  if (!summaryError.empty()) return 0;

  // The globe's picture is turned whole; the summary's size is as stored.
  const bool swapped = picture.width != static_cast<int32_t>(summary.width);
  const uint32_t storedW = static_cast<uint32_t>(swapped ? picture.height : picture.width);
  const uint32_t storedH = static_cast<uint32_t>(swapped ? picture.width : picture.height);
  if (storedW != summary.width || storedH != summary.height) std::abort();
  const quorvel::RgbaImage& thumb = summary.thumbnail;
  const int32_t longest = thumb.width > thumb.height ? thumb.width : thumb.height;
  if (thumb.width < 1 || thumb.height < 1 || longest > options.side) std::abort();
  if ((thumb.width > thumb.height) != (picture.width > picture.height) && thumb.width != thumb.height &&
      picture.width != picture.height && longest > 1) {
    std::abort();
  }
  bool transparent = false;
  for (size_t i = 3; i < picture.pixels.size(); i += 4) transparent = transparent || picture.pixels[i] != 255;
  if (transparent != summary.hasAlpha) std::abort();
  for (size_t i = 3; i < thumb.pixels.size(); i += 4) {
    if (thumb.pixels[i] != 255) std::abort();
  }

  const quorvel::RgbaImage fromPng = quorvel::decodePicture({summary.png.data(), summary.png.size()});
  if (fromPng.width != thumb.width || fromPng.height != thumb.height ||
      fromPng.pixels.size() != thumb.pixels.size() ||
      std::memcmp(fromPng.pixels.data(), thumb.pixels.data(), thumb.pixels.size()) != 0) {
    std::abort();
  }
  return 0;
}
