// PNG through libspng: every colour type and bit depth as straight RGBA8,
// tRNS applied, interlaced files row by row into their places.
#include <spng.h>

#include <cstring>
#include <memory>
#include <new>

#include "image/codec.h"
#include "image/spng_context.h"

namespace quorvel {
namespace codec {
namespace {

// Bounds against hostile files: libspng's row buffers grow with the width,
// its chunk cache with the text and profiles it keeps, inflated.
constexpr uint32_t kMaxPngSide = 1u << 20;
constexpr size_t kMaxPngChunkBytes = size_t{1} << 24;
constexpr size_t kMaxPngChunkCacheBytes = size_t{1} << 26;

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
    if (error != 0) return failure(error, kWincodecErrBadHeader);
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
    return error == SPNG_EOI ? kSOk : failure(error, kWincodecErrBadImage);
  }

 private:
  HResult failure(int error, HResult otherwise) {
    return fail(pngStatus(error, otherwise), spng_strerror(error));
  }

  // The palette as RGBA, with the alpha of tRNS; entries past it opaque.
  HResult readPalette() {
    spng_plte plte{};
    const int error = spng_get_plte(context_.get(), &plte);
    if (error != 0) return failure(error, kWincodecErrBadHeader);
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
    if (error != 0) return failure(error, kWincodecErrBadImage);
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
        if (index >= paletteCount_) {
          return fail(kWincodecErrBadImage, "a pixel's index lies past the end of the palette");
        }
        std::memcpy(target + x * 4, palette_[index], 4);
      }
    }
    return error == SPNG_EOI ? kSOk : failure(error, kWincodecErrBadImage);
  }

  bool spngInterlaced() {
    spng_ihdr header{};
    return spng_get_ihdr(context_.get(), &header) == 0 && header.interlace_method != 0;
  }

  SpngContext context_;
  unsigned bitDepth_ = 8;
  bool indexed_ = false;
  uint8_t palette_[256][4] = {};
  uint32_t paletteCount_ = 0;
};

}  // namespace

Codec* newPngCodec() { return new (std::nothrow) PngCodec; }

}  // namespace codec
}  // namespace quorvel
