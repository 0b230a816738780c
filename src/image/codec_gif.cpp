// GIF through giflib: the first frame only, at its own size, its palette
// colours opaque except the transparent index of its graphic control; a
// line at a time. An interlaced frame keeps its rows in four passes, one
// after another in the data, each with rows all down the picture: each pass
// is read by a giflib decoder of its own over the same bytes, which first
// decodes (and checks) the passes before it, so that the rows come out from
// the top with no more than a line held per pass, for under twice the work
// of one decoding. Those decoders only ever read further into the data, and
// the one for the last pass has read all before it by the second row, so
// damage is found in the order of the data and told in giflib's words.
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
    row_ = 0;
    transparent_ = -1;
    line_.reset();
    const HResult status = startCursor(cursors_[0], true);
    if (failed(status)) return status;
    GifFileType* gif = cursors_[0].gif;
    colours_ = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    if (colours_ == nullptr || colours_->Colors == nullptr || colours_->ColorCount <= 0) {
      return fail(kWincodecErrBadHeader, "no palette to map the picture's indices through");
    }
    width = static_cast<uint32_t>(gif->Image.Width);
    height = static_cast<uint32_t>(gif->Image.Height);
    interlaced_ = gif->Image.Interlace;
    return kSOk;
  }

  HResult readRows(uint8_t* out, size_t stride, uint32_t count) override {
    if (line_ == nullptr) {
      line_.reset(new (std::nothrow) GifPixelType[width]);
      if (line_ == nullptr) return kEOutOfMemory;
    }
    for (uint32_t i = 0; i < count; ++i, ++row_, out += stride) {
      const int pass = interlaced_ ? passOf(row_) : 0;
      if (cursors_[pass].gif == nullptr) {
        const HResult status = reachPass(pass, out);
        if (failed(status)) return status;
      }
      const HResult status = readLine(cursors_[pass], out);
      if (failed(status)) return status;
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

  // One giflib decoder over the data and where it has read to.
  struct Cursor {
    GifCodec* codec = nullptr;
    GifFileType* gif = nullptr;
    size_t position = 0;
  };

  // Interlaced rows come in four passes: every 8th from 0, every 8th from
  // 4, every 4th from 2, every 2nd from 1.
  static int passOf(uint32_t row) { return row % 8 == 0 ? 0 : row % 8 == 4 ? 1 : row % 4 == 2 ? 2 : 3; }
  static constexpr uint32_t kPassStart[] = {0, 4, 2, 1};
  static constexpr uint32_t kPassStep[] = {8, 8, 4, 2};

  // A decoder at the start of the first image's pixels. Extensions before
  // it are skipped, but for the graphic control that says which index is
  // transparent (the last one counts; read by the first decoder only).
  HResult startCursor(Cursor& cursor, bool first) {
    cursor.codec = this;
    cursor.position = 0;
    int error = 0;
    cursor.gif = DGifOpen(&cursor, &GifCodec::readBytes, &error);
    if (cursor.gif == nullptr) return fail(gifStatus(error, kWincodecErrBadHeader), gifText(error));
    GifFileType* gif = cursor.gif;
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif, &type) == GIF_ERROR) return failure(gif, kWincodecErrBadHeader);
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      if (type != EXTENSION_RECORD_TYPE) return fail(kWincodecErrBadHeader, "the file holds no picture");
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failure(gif, kWincodecErrBadHeader);
      // block[0] is the length of the data after it.
      if (first && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        transparent_ = (block[1] & 0x01) != 0 ? block[4] : -1;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failure(gif, kWincodecErrBadHeader);
      }
    }
    // The header of the image alone: its descriptor and local palette.
    if (DGifGetImageHeader(gif) == GIF_ERROR) return failure(gif, kWincodecErrBadHeader);
    return kSOk;
  }

  // The decoder of `pass`, past the lines of the passes before it, decoded
  // into `scratch` (a row) and checked as if they were kept.
  HResult reachPass(int pass, uint8_t* scratch) {
    Cursor& cursor = cursors_[pass];
    HResult status = startCursor(cursor, false);
    for (int before = 0; before < pass && !failed(status); ++before) {
      for (uint64_t y = kPassStart[before]; y < height && !failed(status); y += kPassStep[before]) {
        status = readLine(cursor, scratch);
      }
    }
    return status;
  }

  HResult readLine(Cursor& cursor, uint8_t* row) {
    if (DGifGetLine(cursor.gif, line_.get(), static_cast<int>(width)) == GIF_ERROR) {
      return failure(cursor.gif, kWincodecErrBadImage);
    }
    if (!writeRow(line_.get(), row)) {
      return fail(kWincodecErrBadImage, "a pixel's index lies past the end of the palette");
    }
    return kSOk;
  }

  HResult failure(GifFileType* gif, HResult otherwise) {
    return fail(gifStatus(gif->Error, otherwise), gifText(gif->Error));
  }

  void close() {
    for (Cursor& cursor : cursors_) {
      if (cursor.gif == nullptr) continue;
      int error = 0;
      DGifCloseFile(cursor.gif, &error);  // frees the file's state whatever it reports
      cursor.gif = nullptr;
    }
    colours_ = nullptr;
  }

  static int readBytes(GifFileType* gif, GifByteType* buffer, int length) {
    auto* cursor = static_cast<Cursor*>(gif->UserData);
    const ByteView data = cursor->codec->data_;
    if (length <= 0) return 0;
    const size_t left = data.size - cursor->position;
    const size_t count = static_cast<size_t>(length) < left ? static_cast<size_t>(length) : left;
    if (count != 0) std::memcpy(buffer, data.data + cursor->position, count);
    cursor->position += count;
    return static_cast<int>(count);
  }

  Cursor cursors_[4];  // [0] alone for a frame that is not interlaced
  const ColorMapObject* colours_ = nullptr;
  std::unique_ptr<GifPixelType[]> line_;
  ByteView data_;
  uint32_t row_ = 0;  // the next row to hand over
  int transparent_ = -1;
  bool interlaced_ = false;
};

}  // namespace

Codec* newGifCodec() { return new (std::nothrow) GifCodec; }

}  // namespace codec
}  // namespace quorvel
