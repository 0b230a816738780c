// The codecs of the Linux imaging layer called directly: one reader, a band
// of rows at a time.
#include "image/picture_codecs.h"

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/memory.h"
#include "image/codec.h"
#include "image/picture_orientation.h"
#include "image/picture_sink.h"

namespace quorvel {
namespace {

[[noreturn]] void throwFailure(HResult status, const codec::Codec& reader, const std::string& format) {
  if (status == kEOutOfMemory) throw std::bad_alloc();
  std::string text = status == kWincodecErrBadHeader  ? "Damaged " + format + " header"
                     : status == kWincodecErrBadImage ? "Damaged " + format + " picture data"
                                                      : "Failed to decode the " + format + " picture";
  if (reader.reason()[0] != '\0') text += std::string(": ") + reader.reason();
  throw std::runtime_error(text);
}

std::string sizeText(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace

RgbaImage decodePicture(ByteView file) {
  PictureSink sink;
  decodePicture(file, sink);
  return sink.take();
}

void decodePicture(ByteView file, PixelSink& sink) {
  const codec::Format format = codec::formatOf(file);
  if (format == codec::Format::kUnknown) {
    throw std::runtime_error(codec::notAPictureText(file));
  }
  const std::string name = codec::formatName(format);
  std::unique_ptr<codec::Codec> reader(codec::newCodec(format));
  if (reader == nullptr) throw std::bad_alloc();

  HResult status = reader->open(file);
  if (failed(status)) throwFailure(status, *reader, name);
  uint32_t width = reader->width;
  uint32_t height = reader->height;
  // No reader is asked to decode nothing (the BMP reader would divide by a
  // zero row length).
  if (width == 0 || height == 0) {
    throw std::runtime_error("Empty " + name + " picture: " + sizeText(width, height));
  }
  // Both sides must fit the picture's int32_t fields, and width * 4 * height
  // must fit size_t: tested by division, before anything is allocated, so
  // that a hostile size cannot wrap round to a small buffer.
  uint64_t rowBytes = uint64_t{width} * 4;
  if (width > INT32_MAX || height > INT32_MAX || rowBytes > SIZE_MAX / height) {
    throw std::runtime_error(name + " picture too large: " + sizeText(width, height));
  }
  // A sink that needs fewer pixels than the picture holds gets it scaled
  // where the format's decoder scales as it decodes, which costs a fraction
  // of the whole decoding.
  const uint32_t factor = sink.reduction(width, height);
  if (factor > 1) {
    status = reader->scaleDown(factor);
    if (failed(status)) throwFailure(status, *reader, name);
    width = reader->width;
    height = reader->height;
    rowBytes = uint64_t{width} * 4;
  }

  streamBands(sink, width, height, static_cast<size_t>(rowBytes), [&](uint8_t* pixels, uint32_t, uint32_t rows) {
    status = reader->readRows(pixels, static_cast<size_t>(rowBytes), rows);
    if (failed(status)) throwFailure(status, *reader, name);
  });
}

}  // namespace quorvel

namespace quorvel {

DecodedPicture decodePictureAndOrientation(ByteView file) {
  DecodedPicture decoded;
  decoded.picture = decodePicture(file);
  decoded.orientation = orientationLeft(file);
  return decoded;
}

int orientationLeft(ByteView file) {
  const int orientation = exifOrientation(file);
  if (codec::formatOf(file) != codec::Format::kTiff) return orientation;
  // What the TIFF reader leaves undone: it mirrors for 2, 6 and 7 and
  // turns over for 3, 4, 7 and 8, but never swaps rows and columns. What
  // remains of 6 after its mirror, and of 8 after its turn-over, is the
  // anti-diagonal mirror (7); of 5 and of 7 after its half turn, the
  // diagonal one (5).
  static constexpr int kLeft[9] = {1, 1, 1, 1, 1, 5, 7, 5, 7};
  return kLeft[orientation];
}

}  // namespace quorvel
