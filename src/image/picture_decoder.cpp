// Picture file to RGBA through the imaging component: a memory stream, the
// decoder's first frame, a converter to straight 8-bit RGBA, and the copy,
// a band of rows at a time.
#include "common/memory.h"
#include "image/picture_decoder.h"
#include "image/picture_sink.h"

#include <cstring>
#include <stdexcept>

namespace quorvel {
namespace {

constexpr uint64_t kMaxUint32 = 0xFFFFFFFFu;

// What one call has created. Everything is let go in one fixed order,
// converter, frame, decoder, stream (or the bare memory block before a stream
// owns it), factory, and the apartment last, limited to what exists.
class ImagingHandles {
 public:
  explicit ImagingHandles(ImagingPlatform& platform) : platform_(platform) {}
  ImagingHandles(const ImagingHandles&) = delete;
  ImagingHandles& operator=(const ImagingHandles&) = delete;
  ~ImagingHandles() {
    releaseObjects();
    if (apartmentEntered) platform_.uninitializeApartment();
  }

  void releaseObjects() {
    for (ImagingObject** object : {&converter, &frame, &decoder, &stream}) releaseOne(*object);
    if (block != nullptr) {
      platform_.freeMemory(block);
      block = nullptr;
    }
    releaseOne(factory);
  }

  // Releases before the failure is raised; the apartment follows while it passes.
  [[noreturn]] void fail(const char* text) {
    releaseObjects();
    throw std::runtime_error(text);
  }
  void check(HResult status, const char* text) {
    if (!failed(status)) return;
    releaseObjects();
    throwIfFailed(status, text);
  }
  // A failed create hands nothing over, whatever it left in its out slot.
  void check(HResult status, ImagingObject*& created, const char* text) {
    if (failed(status)) created = nullptr;
    check(status, text);
  }

  bool apartmentEntered = false;
  ImagingObject* factory = nullptr;
  MemoryBlock* block = nullptr;
  ImagingObject* stream = nullptr;
  ImagingObject* decoder = nullptr;
  ImagingObject* frame = nullptr;
  ImagingObject* converter = nullptr;

 private:
  void releaseOne(ImagingObject*& object) {
    if (object == nullptr) return;
    platform_.release(object);
    object = nullptr;
  }

  ImagingPlatform& platform_;
};

}  // namespace

void throwIfFailed(HResult status, const char* text) {
  if (!failed(status)) return;
  throw std::runtime_error(std::string(text) +
                           " (HRESULT=" + std::to_string(static_cast<uint32_t>(status)) + ")");
}

RgbaImage decodePngToRgba(ByteView bytes) { return decodePngToRgba(bytes, systemImaging()); }

RgbaImage decodePngToRgba(ByteView bytes, ImagingPlatform& platform) {
  PictureSink sink;
  decodePngToRgba(bytes, platform, sink);
  return sink.take();
}

void decodePngToRgba(ByteView bytes, ImagingPlatform& platform, PixelSink& sink) {
  ImagingHandles call(platform);

  // A thread already in a single-threaded apartment is used as it is and
  // left as it was.
  const HResult apartment = platform.initializeApartment();
  if (apartment != kRpcEChangedMode) throwIfFailed(apartment, "COM initialization failed");
  call.apartmentEntered = !failed(apartment);

  call.check(platform.createFactory(&call.factory), call.factory, "Failed to create WIC factory");

  call.block = platform.allocateMovable(bytes.size);
  if (call.block == nullptr) call.fail("GlobalAlloc failed");
  void* target = platform.lockMemory(call.block);
  if (target == nullptr) call.fail("GlobalLock failed");
  if (bytes.size != 0) std::memcpy(target, bytes.data, bytes.size);
  platform.unlockMemory(call.block);

  call.check(platform.createStreamOnMemory(call.block, true, &call.stream), call.stream,
             "CreateStreamOnHGlobal failed");
  call.block = nullptr;  // the stream frees it on its final release

  call.check(platform.createDecoderFromStream(call.factory, call.stream, &call.decoder),
             call.decoder, "Failed to create PNG decoder from stream");
  call.check(platform.getFrame(call.decoder, 0, &call.frame), call.frame,
             "Failed to get PNG frame");

  uint32_t width = 0;
  uint32_t height = 0;
  call.check(platform.getSize(call.frame, &width, &height), "Failed to read PNG dimensions");
  if (width == 0 || height == 0) call.fail("Failed to read PNG dimensions");

  call.check(platform.createFormatConverter(call.factory, &call.converter), call.converter,
             "Failed to create WIC format converter");
  call.check(platform.initializeConverterToRgba(call.converter, call.frame),
             "Failed to convert PNG to RGBA");

  // The copy takes stride and size as 32-bit numbers, and a picture once
  // went to it whole: one too large for them fails here as it always has,
  // before anything is allocated, instead of wrapping round. Computed in 64
  // bits; the stride test first keeps the product itself from overflowing.
  const uint64_t stride = uint64_t{width} * 4;
  if (stride > kMaxUint32 || stride * height > kMaxUint32) {
    call.check(kEInvalidArg, "Failed to copy RGBA pixels");
  }

  // Then band after band from the top, each one copy of whole rows: every
  // row is still decoded, in the order the whole copy decoded them, so a
  // picture whose data fails does so in the copy of the band that holds the
  // failing row, with the status and message the whole copy gave. Only the
  // band, and what the sink keeps of it, is ever held.
  streamBands(sink, width, height, static_cast<size_t>(stride), [&](uint8_t* pixels, uint32_t y, uint32_t rows) {
    const PixelRect rect{0, static_cast<int32_t>(y), static_cast<int32_t>(width), static_cast<int32_t>(rows)};
    call.check(platform.copyPixels(call.converter, &rect, static_cast<uint32_t>(stride),
                                   static_cast<uint32_t>(stride * rows), pixels),
               "Failed to copy RGBA pixels");
  });
  call.releaseObjects();
}

}  // namespace quorvel
