// libFuzzer target: picture files through the imaging layer, as the module
// decodes them. Built once per format (QUORVEL_FUZZ_FORMAT), each keeping to
// files of its own signature so that its time goes into that reader. A
// failure must be one of the imaging messages; a success must be a whole
// picture, and decoding it again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/mman.h>

#include "image/picture_decoder.h"

namespace {

bool ofThisFormat(const uint8_t* data, size_t size) {
  const std::string format = QUORVEL_FUZZ_FORMAT;
  auto starts = [&](const char* s, size_t n) { return size >= n && std::memcmp(data, s, n) == 0; };
  if (format == "png") return starts("\x89PNG\r\n\x1a\n", 8);
  if (format == "jpeg") return starts("\xFF\xD8\xFF", 3);
  if (format == "gif") return starts("GIF8", 4);
  if (format == "tiff") return starts("II", 2) || starts("MM", 2);
  if (format == "webp") return starts("RIFF", 4);
  if (format == "bmp") return starts("BM", 2);
  std::abort();
}

bool imagingMessage(const char* what) {
  static const char* const kPrefixes[] = {
      "GlobalLock failed",
      "Failed to create PNG decoder from stream (HRESULT=",
      "Failed to read PNG dimensions",
      "Failed to copy RGBA pixels (HRESULT=",
  };
  for (const char* prefix : kPrefixes) {
    if (std::strncmp(what, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

constexpr uint64_t kLarge = uint64_t{64} << 20;

// The picture's declared size through the layer, or false when the file
// fails before it has one.
bool declaredSize(const uint8_t* data, size_t size, uint64_t& width, uint64_t& height) {
  quorvel::ImagingPlatform& imaging = quorvel::systemImaging();
  quorvel::ImagingObject* factory = nullptr;
  quorvel::ImagingObject* stream = nullptr;
  quorvel::ImagingObject* decoder = nullptr;
  quorvel::ImagingObject* frame = nullptr;
  bool known = false;
  if (size != 0 && !quorvel::failed(imaging.createFactory(&factory))) {
    quorvel::MemoryBlock* block = imaging.allocateMovable(size);
    std::memcpy(imaging.lockMemory(block), data, size);
    imaging.unlockMemory(block);
    uint32_t w = 0;
    uint32_t h = 0;
    known = !quorvel::failed(imaging.createStreamOnMemory(block, true, &stream)) &&
            !quorvel::failed(imaging.createDecoderFromStream(factory, stream, &decoder)) &&
            !quorvel::failed(imaging.getFrame(decoder, 0, &frame)) &&
            !quorvel::failed(imaging.getSize(frame, &w, &h));
    width = w;
    height = h;
    quorvel::ImagingObject* converter = nullptr;
    // Pictures of more than 64 MB are copied here into address space that
    // costs nothing until written, instead of through the sanitizer's heap,
    // whose bookkeeping of gigabyte blocks would take most of the run's time.
    const bool fits = width != 0 && width * 4 <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu / (width * 4);
    const uint64_t bytes = fits ? width * 4 * height : 0;
    if (known && fits && bytes > kLarge &&
        !quorvel::failed(imaging.createFormatConverter(factory, &converter)) &&
        !quorvel::failed(imaging.initializeConverterToRgba(converter, frame))) {
      void* buffer = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (buffer != MAP_FAILED) {
        imaging.copyPixels(converter, nullptr, uint32_t(width * 4), uint32_t(bytes), static_cast<uint8_t*>(buffer));
        munmap(buffer, bytes);
      }
    }
    for (quorvel::ImagingObject* object : {converter, frame, decoder, stream, factory}) imaging.release(object);
  }
  return known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ofThisFormat(data, size)) return -1;  // not kept in this target's corpus
  uint64_t width = 0;
  uint64_t height = 0;
  // Sizes the 32-bit copy cannot take are refused by decodePngToRgba before
  // any allocation; only the large ones that fit went the other way.
  if (declaredSize(data, size, width, height) && height != 0 && width * 4 > kLarge / height &&
      width * 4 <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu / (width * 4)) {
    return 0;
  }
  try {
    const quorvel::RgbaImage image = quorvel::decodePngToRgba({data, size});
    if (image.width <= 0 || image.height <= 0 || image.channels != 4 ||
        image.pixels.size() != size_t(image.width) * 4 * size_t(image.height)) {
      std::abort();
    }
    // Deterministic: a second decoding gives the same bytes.
    const quorvel::RgbaImage again = quorvel::decodePngToRgba({data, size});
    if (again.pixels.size() != image.pixels.size() ||
        std::memcmp(again.pixels.data(), image.pixels.data(), image.pixels.size()) != 0) {
      std::abort();
    }
  } catch (const std::runtime_error& e) {
    if (!imagingMessage(e.what())) std::abort();
  }
  return 0;
}
