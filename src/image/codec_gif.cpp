// GIF through giflib: the first frame only, at its own size, its palette
// colours opaque except the transparent index of its graphic control.
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <new>

#include "image/codec.h"

namespace quorvel {
namespace codec {
namespace {

HResult gifStatus(int error, HResult otherwise) {
  return error == D_GIF_ERR_NOT_ENOUGH_MEM ? kEOutOfMemory : otherwise;
}

// giflib's words for its error code.
const char* gifText(int error) {
  const char* text = GifErrorString(error);
  return text != nullptr ? text : "unknown error";
}

class GifCodec final : public Codec {
 public:
  GifCodec() = default;
  GifCodec(const GifCodec&) = delete;
  GifCodec& operator=(const GifCodec&) = delete;
  ~GifCodec() override { close(); }

  HResult open(ByteView data) override {
    close();
    data_ = data;
    position_ = 0;
    transparent_ = -1;
    int error = 0;
    gif_ = DGifOpen(this, &GifCodec::readBytes, &error);
    if (gif_ == nullptr) return fail(gifStatus(error, kWincodecErrBadHeader), gifText(error));

    // Extensions before the first image are skipped, but for the graphic
    // control that says which index is transparent; the last one counts.
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return failure(kWincodecErrBadHeader);
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      if (type != EXTENSION_RECORD_TYPE) return fail(kWincodecErrBadHeader, "the file holds no picture");
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return failure(kWincodecErrBadHeader);
      // block[0] is the length of the data after it.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        transparent_ = (block[1] & 0x01) != 0 ? block[4] : -1;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return failure(kWincodecErrBadHeader);
      }
    }
    // The header of the image alone: its descriptor and local palette.
    if (DGifGetImageHeader(gif_) == GIF_ERROR) return failure(kWincodecErrBadHeader);
    colours_ = gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
    if (colours_ == nullptr || colours_->Colors == nullptr || colours_->ColorCount <= 0) {
      return fail(kWincodecErrBadHeader, "no palette to map the picture's indices through");
    }
    width = static_cast<uint32_t>(gif_->Image.Width);
    height = static_cast<uint32_t>(gif_->Image.Height);
    interlaced_ = gif_->Image.Interlace;
    return kSOk;
  }

  HResult decode(uint8_t* out, size_t stride) override {
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[width]);
    if (line == nullptr) return kEOutOfMemory;
    // Interlaced rows come in four passes: every 8th from 0, every 8th from
    // 4, every 4th from 2, every 2nd from 1.
    static constexpr uint32_t kStart[] = {0, 4, 2, 1};
    static constexpr uint32_t kStep[] = {8, 8, 4, 2};
    const int passes = interlaced_ ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const uint32_t start = interlaced_ ? kStart[pass] : 0;
      const uint32_t step = interlaced_ ? kStep[pass] : 1;
      for (uint64_t y = start; y < height; y += step) {
        if (DGifGetLine(gif_, line.get(), static_cast<int>(width)) == GIF_ERROR) {
          return failure(kWincodecErrBadImage);
        }
        if (!writeRow(line.get(), out + y * stride)) {
          return fail(kWincodecErrBadImage, "a pixel's index lies past the end of the palette");
        }
      }
    }
    return kSOk;
  }

 private:
  // An index past the palette is damage, not a colour.
  bool writeRow(const GifPixelType* indices, uint8_t* row) const {
    const int count = colours_->ColorCount;
    for (uint32_t x = 0; x < width; ++x, row += 4) {
      const int index = indices[x];
      if (index >= count) return false;
      const GifColorType& colour = colours_->Colors[index];
      row[0] = colour.Red;
      row[1] = colour.Green;
      row[2] = colour.Blue;
      row[3] = index == transparent_ ? 0 : 255;
    }
    return true;
  }

  HResult failure(HResult otherwise) {
    return fail(gifStatus(gif_->Error, otherwise), gifText(gif_->Error));
  }

  void close() {
    if (gif_ == nullptr) return;
    int error = 0;
    DGifCloseFile(gif_, &error);  // frees the file's state whatever it reports
    gif_ = nullptr;
    colours_ = nullptr;
  }

  static int readBytes(GifFileType* gif, GifByteType* buffer, int length) {
    auto* self = static_cast<GifCodec*>(gif->UserData);
    if (length <= 0) return 0;
    const size_t left = self->data_.size - self->position_;
    const size_t count = static_cast<size_t>(length) < left ? static_cast<size_t>(length) : left;
    if (count != 0) std::memcpy(buffer, self->data_.data + self->position_, count);
    self->position_ += count;
    return static_cast<int>(count);
  }

  GifFileType* gif_ = nullptr;
  const ColorMapObject* colours_ = nullptr;
  ByteView data_;
  size_t position_ = 0;
  int transparent_ = -1;
  bool interlaced_ = false;
};

}  // namespace

Codec* newGifCodec() { return new (std::nothrow) GifCodec; }

}  // namespace codec
}  // namespace quorvel
