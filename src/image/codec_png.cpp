// PNG through libspng: every colour type and bit depth as straight RGBA8,
// tRNS applied. Rows are decoded one at a time as they are asked for; an
// interlaced file is read by one libspng decoder per pass over the same
// bytes, so that each row is put together from its passes without the
// picture ever being held.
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

// Where each Adam7 pass's pixels lie: its first row and column and how far
// apart its rows and columns are.
constexpr uint32_t kAdam7FirstRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint32_t kAdam7RowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr uint32_t kAdam7FirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t kAdam7ColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kPasses = 7;

// An interlaced file's passes lie one after another in its data, and every
// pass holds pixels of rows all down the picture. To hand rows over from
// the top without holding the picture, each pass is read by a decoder of its
// own, which first decodes (and checks) the passes before it and then
// follows its pass row by row. Each decoder keeps libspng's few rows of the
// file's width; reaching the passes costs about one more decoding of the
// file in all. The decoders only ever read further into the same data, and
// the one for the last pass has read everything before it by the second
// row, so damage is found in the order of the data and reported in the
// words a single decoding would use.
class PngCodec final : public Codec {
 public:
  HResult open(ByteView data) override {
    data_ = data;
    for (SpngContext& pass : passes_) pass.reset();
    row_ = 0;
    SpngContext context;
    const int error = startContext(context, false);
    if (error != 0) return failure(error, kWincodecErrBadHeader);
    spng_ihdr header{};
    spng_get_ihdr(context.get(), &header);
    width = header.width;
    height = header.height;
    bitDepth_ = header.bit_depth;
    indexed_ = header.color_type == SPNG_COLOR_TYPE_INDEXED;
    interlaced_ = header.interlace_method != 0;
    if (indexed_) {
      const HResult status = readPalette(context.get());
      if (failed(status)) return status;
    }
    passes_[0] = std::move(context);
    return kSOk;
  }

  HResult readRows(uint8_t* out, size_t stride, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i, ++row_, out += stride) {
      const HResult status = interlaced_ ? interlacedRow(out) : plainRow(out);
      if (failed(status)) return status;
    }
    return kSOk;
  }

 private:
  // A decoder over the data, past its header (and, with `decoding`, set up
  // to decode rows progressively). Everything before the image data counts
  // as header, checksums included.
  int startContext(SpngContext& context, bool decoding) {
    context.reset(spng_ctx_new(0));
    spng_ctx* png = context.get();
    if (png == nullptr) return SPNG_EMEM;
    spng_set_image_limits(png, kMaxPngSide, kMaxPngSide);
    spng_set_chunk_limits(png, kMaxPngChunkBytes, kMaxPngChunkCacheBytes);
    spng_set_png_buffer(png, data_.data, data_.size);
    spng_ihdr header{};
    int error = spng_decode_chunks(png);
    if (error == 0) error = spng_get_ihdr(png, &header);
    if (error == 0 && decoding) error = beginDecoding(png);
    return error;
  }

  // Indices come raw, so that one past the palette is found (libspng would
  // map it to black without a word); everything else as RGBA8.
  int beginDecoding(spng_ctx* png) {
    if (indexed_) {
      size_t rawBytes = 0;
      const int error = spng_decoded_image_size(png, SPNG_FMT_PNG, &rawBytes);
      if (error != 0) return error;
      rawBytes_ = rawBytes / height;
      if (raw_ == nullptr) raw_.reset(new (std::nothrow) uint8_t[rawBytes_]);
      if (raw_ == nullptr) return SPNG_EMEM;
      return spng_decode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    }
    return spng_decode_image(png, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  }

  HResult plainRow(uint8_t* out) {
    spng_ctx* png = passes_[0].get();
    if (row_ == 0) {
      const int error = beginDecoding(png);
      if (error != 0) return failure(error, kWincodecErrBadImage);
    }
    spng_row_info info{};
    int error = spng_get_row_info(png, &info);
    if (error == 0 && info.row_num != row_) error = SPNG_EINTERNAL;
    if (error == 0) error = decodeRow(png, info, out);
    return finished(error);
  }

  HResult interlacedRow(uint8_t* out) {
    for (int pass = 0; pass < kPasses; ++pass) {
      if (!passHasRow(pass, row_)) continue;
      SpngContext& context = passes_[pass];
      int error = 0;
      if (context == nullptr || (pass == 0 && row_ == 0)) error = reachPass(pass);
      spng_row_info info{};
      if (error == 0) error = spng_get_row_info(context.get(), &info);
      if (error == 0 && (info.pass != pass || info.row_num != row_)) error = SPNG_EINTERNAL;
      if (error == 0) error = decodeRow(context.get(), info, out);
      const HResult status = finished(error);
      if (failed(status)) return status;
    }
    return kSOk;
  }

  bool passHasRow(int pass, uint32_t row) const {
    return width > kAdam7FirstColumn[pass] && row >= kAdam7FirstRow[pass] &&
           (row - kAdam7FirstRow[pass]) % kAdam7RowStep[pass] == 0;
  }

  // A decoder for `pass`, its passes before decoded into a row of its own
  // and thrown away. The first pass's decoder is the one open made.
  int reachPass(int pass) {
    SpngContext& context = passes_[pass];
    int error = pass == 0 ? beginDecoding(context.get()) : startContext(context, true);
    if (error == 0 && pass > 0 && scratch_ == nullptr) {
      scratch_.reset(new (std::nothrow) uint8_t[size_t{width} * 4]);
      if (scratch_ == nullptr) error = SPNG_EMEM;
    }
    spng_row_info info{};
    while (error == 0 && (error = spng_get_row_info(context.get(), &info)) == 0 && info.pass < pass) {
      error = decodeRow(context.get(), info, scratch_.get());
      if (error == SPNG_EOI) error = SPNG_EINTERNAL;  // the pass lies past the end
    }
    return error;
  }

  // One row (or one pass's share of it) into `out`: libspng puts a pass's
  // pixels in their columns and leaves the others as they were. 0 or
  // SPNG_EOI after the image's last row; an error code otherwise, or -1 for
  // an index past the palette.
  int decodeRow(spng_ctx* png, const spng_row_info& info, uint8_t* out) {
    if (!indexed_) return spng_decode_row(png, out, size_t{width} * 4);
    // Below 8 bits libspng ORs a pass's pixels into the row: it must start clear.
    std::memset(raw_.get(), 0, rawBytes_);
    const int error = spng_decode_row(png, raw_.get(), rawBytes_);
    if (error != 0 && error != SPNG_EOI) return error;
    const bool pass = interlaced_ && info.pass >= 0 && info.pass < kPasses;
    const uint32_t first = pass ? kAdam7FirstColumn[info.pass] : 0;
    const uint32_t step = pass ? kAdam7ColumnStep[info.pass] : 1;
    const unsigned bits = bitDepth_;
    const unsigned perByte = 8 / bits;
    const unsigned valueMask = (1u << bits) - 1;
    for (uint64_t x = first; x < width; x += step) {
      const unsigned shift = 8 - bits - static_cast<unsigned>(x % perByte) * bits;
      const unsigned index = (raw_[x / perByte] >> shift) & valueMask;
      if (index >= paletteCount_) return kPastPalette;
      std::memcpy(out + x * 4, palette_[index], 4);
    }
    return error;
  }

  // The last row's decoding ends the image with SPNG_EOI.
  HResult finished(int error) {
    if (error == 0 || error == SPNG_EOI) return kSOk;
    if (error == kPastPalette) {
      return fail(kWincodecErrBadImage, "a pixel's index lies past the end of the palette");
    }
    return failure(error, kWincodecErrBadImage);
  }

  HResult failure(int error, HResult otherwise) {
    return fail(pngStatus(error, otherwise), spng_strerror(error));
  }

  // The palette as RGBA, with the alpha of tRNS; entries past it opaque.
  HResult readPalette(spng_ctx* png) {
    spng_plte plte{};
    const int error = spng_get_plte(png, &plte);
    if (error != 0) return failure(error, kWincodecErrBadHeader);
    paletteCount_ = plte.n_entries;
    for (uint32_t i = 0; i < paletteCount_; ++i) {
      palette_[i][0] = plte.entries[i].red;
      palette_[i][1] = plte.entries[i].green;
      palette_[i][2] = plte.entries[i].blue;
      palette_[i][3] = 255;
    }
    spng_trns trns{};
    if (spng_get_trns(png, &trns) == 0) {
      for (uint32_t i = 0; i < trns.n_type3_entries && i < paletteCount_; ++i) {
        palette_[i][3] = trns.type3_alpha[i];
      }
    }
    return kSOk;
  }

  static constexpr int kPastPalette = -1;

  ByteView data_;
  SpngContext passes_[kPasses];  // [0] alone for a file that is not interlaced
  uint32_t row_ = 0;             // the next row to hand over
  unsigned bitDepth_ = 8;
  bool indexed_ = false;
  bool interlaced_ = false;
  std::unique_ptr<uint8_t[]> raw_;      // one row of raw indices
  std::unique_ptr<uint8_t[]> scratch_;  // the rows a pass's decoder passes over
  size_t rawBytes_ = 0;
  uint8_t palette_[256][4] = {};
  uint32_t paletteCount_ = 0;
};

}  // namespace

Codec* newPngCodec() { return new (std::nothrow) PngCodec; }

}  // namespace codec
}  // namespace quorvel
