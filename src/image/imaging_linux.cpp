// The imaging component on Linux: small reference-counted objects in the
// manner of COM over the readers of codec_*.cpp (libspng, libjpeg-turbo,
// giflib, libtiff, libwebp and a BMP reader of our own), the format chosen
// from the data's first bytes.
#include "image/imaging_platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/types.h"
#include "image/codec.h"

namespace quorvel {

// Every handle given out; the creator holds the first reference. The count
// is atomic so that a release may come from any thread.
struct ImagingObject {
  virtual ~ImagingObject() = default;
  std::atomic<uint32_t> references{1};
};

// data is null for a zero-byte block, which therefore cannot be locked.
struct MemoryBlock {
  uint8_t* data = nullptr;
  size_t size = 0;
};

namespace {

void addReference(ImagingObject* object) {
  object->references.fetch_add(1, std::memory_order_relaxed);
}

void dropReference(ImagingObject* object) {
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

// One reference held by an object on another it depends on, so that the
// caller may release them in any order.
template <class T>
class Reference {
 public:
  Reference() = default;
  explicit Reference(T* object) { reset(object); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ~Reference() { reset(nullptr); }

  void reset(T* object) {
    if (object != nullptr) addReference(object);
    if (object_ != nullptr) dropReference(object_);
    object_ = object;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }

 private:
  T* object_ = nullptr;
};

void freeBlock(MemoryBlock* block) {
  std::free(block->data);
  delete block;
}

using codec::Codec;

// The reader for the data's format, told by its signature alone.
HResult makeCodec(ByteView data, std::unique_ptr<Codec>& reader) {
  const codec::Format format = codec::formatOf(data);
  if (format == codec::Format::kUnknown) return kWincodecErrComponentNotFound;
  reader.reset(codec::newCodec(format));
  return reader != nullptr ? kSOk : kEOutOfMemory;
}

// ---- The objects ----

struct Factory final : ImagingObject {};

struct Stream final : ImagingObject {
  Stream(MemoryBlock* memory, bool freeOnRelease) : block(memory), ownsBlock(freeOnRelease) {}
  ~Stream() override {
    if (ownsBlock) freeBlock(block);
  }
  ByteView bytes() const { return {block->data, block->size}; }

  MemoryBlock* block;
  bool ownsBlock;
};

struct Decoder final : ImagingObject {
  Decoder(Stream* source, Codec* reader) : stream(source), codec(reader) {}

  Reference<Stream> stream;  // the codec reads the stream's block in place
  std::unique_ptr<Codec> codec;
  // The codec's next row; a copy above it, or after a failure, reads the
  // file afresh. Sequential bands thus decode the picture once.
  uint32_t nextRow = 0;
  bool broken = false;
  // One row, for the rows a copy skips and for rectangles narrower than the
  // picture; allocated when first needed.
  std::unique_ptr<uint8_t[]> scratch;
};

struct Frame final : ImagingObject {
  explicit Frame(Decoder* owner) : decoder(owner) {}
  Reference<Decoder> decoder;
};

struct Converter final : ImagingObject {
  Reference<Frame> source;  // set by initialisation
};

template <class T>
T* as(ImagingObject* object) {
  return dynamic_cast<T*>(object);
}

template <class T>
HResult handOut(T* object, ImagingObject** out) {
  *out = object;
  return object != nullptr ? kSOk : kEOutOfMemory;
}

// Per thread, like COM's own count: the first entry says S_OK, nested ones S_FALSE.
thread_local unsigned apartmentDepth = 0;

class LinuxImaging final : public ImagingPlatform {
 public:
  HResult initializeApartment() override { return apartmentDepth++ == 0 ? kSOk : kSFalse; }
  void uninitializeApartment() override {
    if (apartmentDepth > 0) --apartmentDepth;
  }

  HResult createFactory(ImagingObject** factory) override {
    if (factory == nullptr) return kEInvalidArg;
    return handOut(new (std::nothrow) Factory, factory);
  }

  // Like GlobalAlloc, a zero-byte request still gives a block.
  MemoryBlock* allocateMovable(size_t bytes) override {
    auto* block = new (std::nothrow) MemoryBlock;
    if (block == nullptr || bytes == 0) return block;
    block->data = static_cast<uint8_t*>(std::malloc(bytes));
    if (block->data == nullptr) {
      delete block;
      return nullptr;
    }
    block->size = bytes;
    return block;
  }
  void* lockMemory(MemoryBlock* block) override { return block != nullptr ? block->data : nullptr; }
  void unlockMemory(MemoryBlock*) override {}
  void freeMemory(MemoryBlock* block) override {
    if (block != nullptr) freeBlock(block);
  }

  HResult createStreamOnMemory(MemoryBlock* block, bool deleteOnRelease,
                               ImagingObject** stream) override {
    if (block == nullptr || stream == nullptr) return kEInvalidArg;
    return handOut(new (std::nothrow) Stream(block, deleteOnRelease), stream);
  }

  HResult createDecoderFromStream(ImagingObject* factory, ImagingObject* stream,
                                  ImagingObject** decoder) override {
    if (decoder == nullptr) return kEInvalidArg;
    *decoder = nullptr;
    Stream* source = as<Stream>(stream);
    if (as<Factory>(factory) == nullptr || source == nullptr) return kEInvalidArg;
    std::unique_ptr<Codec> codec;
    HResult status = makeCodec(source->bytes(), codec);
    if (!failed(status)) status = codec->open(source->bytes());
    if (failed(status)) return status;
    auto* created = new (std::nothrow) Decoder(source, codec.get());
    if (created != nullptr) codec.release();  // now the decoder's
    return handOut(created, decoder);
  }

  HResult getFrame(ImagingObject* decoder, uint32_t index, ImagingObject** frame) override {
    if (frame == nullptr) return kEInvalidArg;
    *frame = nullptr;
    Decoder* owner = as<Decoder>(decoder);
    if (owner == nullptr || index != 0) return kEInvalidArg;  // every file here has one frame
    return handOut(new (std::nothrow) Frame(owner), frame);
  }

  HResult getSize(ImagingObject* frame, uint32_t* width, uint32_t* height) override {
    Frame* source = as<Frame>(frame);
    if (source == nullptr || width == nullptr || height == nullptr) return kEInvalidArg;
    *width = source->decoder->codec->width;
    *height = source->decoder->codec->height;
    return kSOk;
  }

  HResult createFormatConverter(ImagingObject* factory, ImagingObject** converter) override {
    if (converter == nullptr) return kEInvalidArg;
    *converter = nullptr;
    if (as<Factory>(factory) == nullptr) return kEInvalidArg;
    return handOut(new (std::nothrow) Converter, converter);
  }

  HResult initializeConverterToRgba(ImagingObject* converter, ImagingObject* source) override {
    Converter* target = as<Converter>(converter);
    Frame* frame = as<Frame>(source);
    if (target == nullptr || frame == nullptr) return kEInvalidArg;
    if (target->source.get() != nullptr) return kEFail;  // configured once, as in COM
    target->source.reset(frame);
    return kSOk;
  }

  HResult copyPixels(ImagingObject* converter, const PixelRect* rect, uint32_t stride,
                     uint32_t bufferSize, uint8_t* buffer) override {
    Converter* target = as<Converter>(converter);
    if (target == nullptr || buffer == nullptr) return kEInvalidArg;
    if (target->source.get() == nullptr) return kEFail;
    Decoder& decoder = *target->source->decoder.get();
    Codec& codec = *decoder.codec;

    const PixelRect whole{0, 0, static_cast<int32_t>(codec.width), static_cast<int32_t>(codec.height)};
    const PixelRect area = rect != nullptr ? *rect : whole;
    if (area.x < 0 || area.y < 0 || area.width < 0 || area.height < 0 ||
        uint64_t(area.x) + uint64_t(area.width) > codec.width ||
        uint64_t(area.y) + uint64_t(area.height) > codec.height) {
      return kEInvalidArg;
    }
    const uint64_t rowBytes = uint64_t(area.width) * 4;
    if (stride < rowBytes) return kEInvalidArg;
    // The last row needs no padding after it.
    const uint64_t needed = area.height == 0 ? 0 : uint64_t{stride} * (area.height - 1) + rowBytes;
    if (bufferSize < needed) return kWincodecErrInsufficientBuffer;
    if (area.width == 0 || area.height == 0) return kSOk;  // nothing to write

    const uint32_t first = static_cast<uint32_t>(area.y);
    if (decoder.broken || first < decoder.nextRow) {
      decoder.broken = true;
      const HResult status = codec.open(decoder.stream->bytes());
      if (failed(status)) return status;
      decoder.broken = false;
      decoder.nextRow = 0;
    }
    const bool fullRows = area.x == 0 && uint32_t(area.width) == codec.width;
    if ((first > decoder.nextRow || !fullRows) && decoder.scratch == nullptr) {
      decoder.scratch.reset(new (std::nothrow) uint8_t[size_t{codec.width} * 4]);
      if (decoder.scratch == nullptr) return kEOutOfMemory;
    }
    HResult status = kSOk;
    while (!failed(status) && decoder.nextRow < first) {
      status = codec.readRows(decoder.scratch.get(), size_t{codec.width} * 4, 1);
      ++decoder.nextRow;
    }
    if (!failed(status) && fullRows) {
      status = codec.readRows(buffer, stride, static_cast<uint32_t>(area.height));
    } else {
      for (int32_t row = 0; !failed(status) && row < area.height; ++row) {
        status = codec.readRows(decoder.scratch.get(), size_t{codec.width} * 4, 1);
        if (!failed(status)) {
          std::memcpy(buffer + size_t{stride} * row, decoder.scratch.get() + size_t(area.x) * 4,
                      static_cast<size_t>(rowBytes));
        }
      }
    }
    decoder.nextRow = first + static_cast<uint32_t>(area.height);
    decoder.broken = failed(status);
    return status;
  }

  void release(ImagingObject* object) override {
    if (object != nullptr) dropReference(object);
  }
};

}  // namespace

ImagingPlatform& systemImaging() {
  // Stateless apart from the per-thread apartment count, so one instance
  // serves every thread.
  static LinuxImaging imaging;
  return imaging;
}

}  // namespace quorvel
