// The imaging component on Linux: small reference-counted objects in the
// manner of COM over libspng and libjpeg-turbo here and giflib, libtiff,
// libwebp and a BMP reader beside this file, the format chosen from the
// data's first bytes.
#include "image/imaging_platform.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <spng.h>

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

// ---- PNG through libspng ----

// Bounds against hostile files: libspng's row buffers grow with the width,
// its chunk cache with the text and profiles it keeps, inflated.
constexpr uint32_t kMaxPngSide = 1u << 20;
constexpr size_t kMaxPngChunkBytes = size_t{1} << 24;
constexpr size_t kMaxPngChunkCacheBytes = size_t{1} << 26;

struct SpngContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

HResult pngStatus(int error, HResult otherwise) {
  return error == SPNG_EMEM ? kEOutOfMemory : otherwise;
}

// Columns of each Adam7 pass: where the first lies and how far apart they are.
constexpr uint32_t kAdam7FirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t kAdam7ColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

class PngCodec final : public Codec {
 public:
  HResult open(ByteView data) override {
    context_.reset(spng_ctx_new(0));
    spng_ctx* png = context_.get();
    if (png == nullptr) return kEOutOfMemory;
    spng_set_image_limits(png, kMaxPngSide, kMaxPngSide);
    spng_set_chunk_limits(png, kMaxPngChunkBytes, kMaxPngChunkCacheBytes);
    spng_set_png_buffer(png, data.data, data.size);
    // Everything before the image data counts as header, checksums included.
    spng_ihdr header{};
    int error = spng_decode_chunks(png);
    if (error == 0) error = spng_get_ihdr(png, &header);
    if (error != 0) return pngStatus(error, kWincodecErrBadHeader);
    width = header.width;
    height = header.height;
    bitDepth_ = header.bit_depth;
    indexed_ = header.color_type == SPNG_COLOR_TYPE_INDEXED;
    return indexed_ ? readPalette() : kSOk;
  }

  // Row by row straight into the caller's rows; for an interlaced file
  // libspng hands each pass's row to its place in the picture.
  HResult decode(uint8_t* out, size_t stride) override {
    if (indexed_) return decodeIndexed(out, stride);
    spng_ctx* png = context_.get();
    int error = spng_decode_image(png, nullptr, 0, SPNG_FMT_RGBA8,
                                  SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    const size_t rowBytes = size_t{width} * 4;
    spng_row_info row{};
    while (error == 0 && (error = spng_get_row_info(png, &row)) == 0) {
      error = spng_decode_row(png, out + row.row_num * stride, rowBytes);
    }
    return error == SPNG_EOI ? kSOk : pngStatus(error, kWincodecErrBadImage);
  }

 private:
  // The palette as RGBA, with the alpha of tRNS; entries past it opaque.
  HResult readPalette() {
    spng_plte plte{};
    const int error = spng_get_plte(context_.get(), &plte);
    if (error != 0) return pngStatus(error, kWincodecErrBadHeader);
    paletteCount_ = plte.n_entries;
    for (uint32_t i = 0; i < paletteCount_; ++i) {
      palette_[i][0] = plte.entries[i].red;
      palette_[i][1] = plte.entries[i].green;
      palette_[i][2] = plte.entries[i].blue;
      palette_[i][3] = 255;
    }
    spng_trns trns{};
    if (spng_get_trns(context_.get(), &trns) == 0) {
      for (uint32_t i = 0; i < trns.n_type3_entries && i < paletteCount_; ++i) {
        palette_[i][3] = trns.type3_alpha[i];
      }
    }
    return kSOk;
  }

  // libspng maps an index past the palette to black without a word; here it
  // is damage. The raw indices of each row (or of each pass's share of a
  // row) go through one row buffer and out through the palette.
  HResult decodeIndexed(uint8_t* out, size_t stride) {
    spng_ctx* png = context_.get();
    size_t rawBytes = 0;
    int error = spng_decoded_image_size(png, SPNG_FMT_PNG, &rawBytes);
    if (error != 0) return pngStatus(error, kWincodecErrBadImage);
    const size_t rowBytes = rawBytes / height;
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[rowBytes]);
    if (raw == nullptr) return kEOutOfMemory;
    error = spng_decode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    const bool interlaced = spngInterlaced();
    const unsigned bits = bitDepth_;
    const unsigned perByte = 8 / bits;
    const unsigned valueMask = (1u << bits) - 1;
    spng_row_info row{};
    while (error == 0 && (error = spng_get_row_info(png, &row)) == 0) {
      // Below 8 bits libspng ORs a pass's pixels into the row: it must start clear.
      std::memset(raw.get(), 0, rowBytes);
      error = spng_decode_row(png, raw.get(), rowBytes);
      if (error != 0 && error != SPNG_EOI) break;
      const bool pass = interlaced && row.pass >= 0 && row.pass < 7;
      const uint32_t first = pass ? kAdam7FirstColumn[row.pass] : 0;
      const uint32_t step = pass ? kAdam7ColumnStep[row.pass] : 1;
      uint8_t* target = out + row.row_num * stride;
      for (uint64_t x = first; x < width; x += step) {
        const unsigned shift = 8 - bits - static_cast<unsigned>(x % perByte) * bits;
        const unsigned index = (raw[x / perByte] >> shift) & valueMask;
        if (index >= paletteCount_) return kWincodecErrBadImage;
        std::memcpy(target + x * 4, palette_[index], 4);
      }
    }
    return error == SPNG_EOI ? kSOk : pngStatus(error, kWincodecErrBadImage);
  }

  bool spngInterlaced() {
    spng_ihdr header{};
    return spng_get_ihdr(context_.get(), &header) == 0 && header.interlace_method != 0;
  }

  std::unique_ptr<spng_ctx, SpngContextFree> context_;
  unsigned bitDepth_ = 8;
  bool indexed_ = false;
  uint8_t palette_[256][4] = {};
  uint32_t paletteCount_ = 0;
};

// ---- JPEG through libjpeg-turbo ----

// Bounds against hostile files: the coefficient buffers of a progressive
// file grow with its area, and each of its scans costs a pass over them.
constexpr long kMaxJpegMemoryBytes = 1L << 30;
constexpr int kMaxJpegScans = 500;

struct JpegError {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is ours
  std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Nothing is printed. Running out of data, or a scan's data ending before
// its picture does, only raises a warning, after which libjpeg would invent
// the rest of the picture (all of a huge one declared by a tiny file); both
// are treated as damage.
void jpegMessage(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) jpegFail(info);
}

void jpegSilent(j_common_ptr) {}

void jpegLimitScans(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
    ERREXIT(info, JERR_BAD_PROGRESSION);
  }
}

// In place, four bytes per pixel. Adobe's files store the inks inverted.
void cmykToRgba(uint8_t* pixel, JDIMENSION count, bool inverted) {
  for (JDIMENSION i = 0; i < count; ++i, pixel += 4) {
    unsigned ink[4] = {pixel[0], pixel[1], pixel[2], pixel[3]};
    if (!inverted) {
      for (unsigned& value : ink) value = 255 - value;
    }
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((ink[c] * ink[3] + 127) / 255);
    pixel[3] = 255;
  }
}

class JpegCodec final : public Codec {
 public:
  JpegCodec() {
    info_.err = jpeg_std_error(&error_.manager);
    error_.manager.error_exit = jpegFail;
    error_.manager.emit_message = jpegMessage;
    error_.manager.output_message = jpegSilent;
    progress_.progress_monitor = jpegLimitScans;
  }
  JpegCodec(const JpegCodec&) = delete;
  JpegCodec& operator=(const JpegCodec&) = delete;
  ~JpegCodec() override { jpeg_destroy_decompress(&info_); }

  HResult open(ByteView data) override {
    jpeg_destroy_decompress(&info_);
    data_ = data;
    if (!guarded(&JpegCodec::readHeader)) return status(kWincodecErrBadHeader);
    width = info_.image_width;
    height = info_.image_height;
    return kSOk;
  }

  HResult decode(uint8_t* out, size_t stride) override {
    out_ = out;
    stride_ = stride;
    const bool decoded = guarded(&JpegCodec::readPixels);
    jpeg_abort_decompress(&info_);  // frees the picture's working memory now
    return decoded ? kSOk : status(kWincodecErrBadImage);
  }

 private:
  // The only frame libjpeg may jump back to: it holds nothing to destroy.
  bool guarded(void (JpegCodec::*step)()) {
    if (setjmp(error_.jump) != 0) return false;
    (this->*step)();
    return true;
  }

  void readHeader() {
    jpeg_create_decompress(&info_);
    info_.mem->max_memory_to_use = kMaxJpegMemoryBytes;
    info_.progress = &progress_;
    jpeg_mem_src(&info_, data_.data, static_cast<unsigned long>(data_.size));
    jpeg_read_header(&info_, TRUE);
    cmyk_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
    info_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGBA;  // RGBA fills alpha with 255
  }

  void readPixels() {
    jpeg_start_decompress(&info_);
    while (info_.output_scanline < info_.output_height) {
      JSAMPROW row = out_ + size_t{info_.output_scanline} * stride_;
      // A memory source never suspends; the test only keeps this loop finite.
      if (jpeg_read_scanlines(&info_, &row, 1) != 1) ERREXIT(&info_, JERR_INPUT_EOF);
      if (cmyk_) cmykToRgba(row, info_.output_width, info_.saw_Adobe_marker);
    }
  }

  HResult status(HResult otherwise) const {
    const int code = error_.manager.msg_code;
    return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? kEOutOfMemory : otherwise;
  }

  jpeg_decompress_struct info_{};
  JpegError error_{};
  jpeg_progress_mgr progress_{};
  ByteView data_;
  bool cmyk_ = false;
  uint8_t* out_ = nullptr;
  size_t stride_ = 0;
};

// ---- Format detection ----

bool startsWith(ByteView data, const uint8_t* signature, size_t length) {
  return data.size >= length && std::memcmp(data.data, signature, length) == 0;
}

// The reader for the data's format, told by its signature alone.
HResult makeCodec(ByteView data, std::unique_ptr<Codec>& reader) {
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
  if (startsWith(data, kPng, sizeof kPng)) {
    reader.reset(new (std::nothrow) PngCodec);
  } else if (startsWith(data, kJpeg, sizeof kJpeg)) {
    reader.reset(new (std::nothrow) JpegCodec);
  } else if (startsWith(data, kGif87, sizeof kGif87) || startsWith(data, kGif89, sizeof kGif89)) {
    reader.reset(codec::newGifCodec());
  } else if (startsWith(data, kTiffIntel, sizeof kTiffIntel) ||
             startsWith(data, kTiffMotorola, sizeof kTiffMotorola) ||
             startsWith(data, kBigTiffIntel, sizeof kBigTiffIntel) ||
             startsWith(data, kBigTiffMotorola, sizeof kBigTiffMotorola)) {
    reader.reset(codec::newTiffCodec());
  } else if (startsWith(data, kRiff, sizeof kRiff) && data.size >= 12 &&
             std::memcmp(data.data + 8, "WEBP", 4) == 0) {
    reader.reset(codec::newWebpCodec());
  } else if (startsWith(data, kBmp, sizeof kBmp)) {
    reader.reset(codec::newBmpCodec());
  } else {
    return kWincodecErrComponentNotFound;
  }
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
  bool decoded = false;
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

  HResult copyPixels(ImagingObject* converter, uint32_t stride, uint32_t bufferSize,
                     uint8_t* buffer) override {
    Converter* target = as<Converter>(converter);
    if (target == nullptr || buffer == nullptr) return kEInvalidArg;
    if (target->source.get() == nullptr) return kEFail;
    Decoder& decoder = *target->source->decoder.get();
    Codec& codec = *decoder.codec;

    const uint64_t rowBytes = uint64_t{codec.width} * 4;
    if (stride < rowBytes) return kEInvalidArg;
    // The last row needs no padding after it.
    const uint64_t needed =
        codec.height == 0 ? 0 : uint64_t{stride} * (codec.height - 1) + rowBytes;
    if (bufferSize < needed) return kWincodecErrInsufficientBuffer;

    // A codec decodes once per open; a second copy reads the file afresh.
    if (decoder.decoded) {
      const HResult status = codec.open(decoder.stream->bytes());
      if (failed(status)) return status;
    }
    decoder.decoded = true;
    if (codec.width == 0 || codec.height == 0) return kSOk;  // nothing to write
    return codec.decode(buffer, stride);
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
