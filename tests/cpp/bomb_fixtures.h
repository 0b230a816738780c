// Pictures that declare far more pixels than their files are long, made in
// memory row by row (no picture buffer of the declared size is ever built):
// the memory tests and benchmarks decode them.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <gif_lib.h>
#include <spng.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format_fixtures.h"

namespace quorvel {
namespace bombs {

using fixtures::Bytes;

// A value 0 to 255 for each pixel: broad stripes both ways, so that the
// picture is not one colour and still compresses to almost nothing.
inline uint8_t stripes(uint32_t x, uint32_t y) { return ((x / 1000 + y / 1000) % 2) != 0 ? 255 : 32; }

// A PNG of 1-bit grey (or 8-bit grey when `eightBit`), encoded row by row.
inline Bytes png(uint32_t width, uint32_t height, bool interlaced, bool eightBit = false) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  header.bit_depth = eightBit ? 8 : 1;
  header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &header);
  const size_t rowBytes = eightBit ? width : (size_t{width} + 7) / 8;
  Bytes row(rowBytes);
  int error = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  while (error == 0) {
    spng_row_info info{};
    error = spng_get_row_info(ctx, &info);
    if (error != 0) break;
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = stripes(x, info.row_num);
      if (eightBit) {
        row[x] = v;
      } else if (v > 128) {
        row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
    error = spng_encode_row(ctx, row.data(), row.size());
  }
  if (error != SPNG_EOI) {
    spng_ctx_free(ctx);
    throw std::runtime_error(std::string("PNG bomb: ") + spng_strerror(error));
  }
  size_t size = 0;
  void* file = spng_get_png_buffer(ctx, &size, &error);
  spng_ctx_free(ctx);
  if (file == nullptr) throw std::runtime_error(std::string("PNG bomb: ") + spng_strerror(error));
  Bytes bytes(static_cast<uint8_t*>(file), static_cast<uint8_t*>(file) + size);
  std::free(file);
  return bytes;
}

// A small PNG whose header says another size: the data ends long before.
inline Bytes pngDeclaring(uint32_t width, uint32_t height) {
  Bytes file = fixtures::png(4, 4, fixtures::pattern(4 * 4 * 4, 1));
  fixtures::setBe32(file, 16, width);
  fixtures::setBe32(file, 20, height);
  fixtures::fixPngCrc(file, 8);
  return file;
}

// A small baseline JPEG whose frame says another size.
inline Bytes jpegDeclaring(uint32_t width, uint32_t height) {
  Bytes file = fixtures::jpeg(32, 16, 3, JCS_RGB, fixtures::pattern(32 * 16 * 3, 2));
  const size_t frame = fixtures::jpegMarker(file, 0xC0);
  file.at(frame + 5) = uint8_t(height >> 8);
  file.at(frame + 6) = uint8_t(height);
  file.at(frame + 7) = uint8_t(width >> 8);
  file.at(frame + 8) = uint8_t(width);
  return file;
}

// A GIF of four colours, its lines written as the frame stores them.
inline Bytes gif(uint32_t width, uint32_t height, bool interlaced) {
  Bytes out;
  auto write = [](GifFileType* file, const GifByteType* bytes, int length) {
    auto* target = static_cast<Bytes*>(file->UserData);
    target->insert(target->end(), bytes, bytes + length);
    return length;
  };
  int error = 0;
  GifFileType* file = EGifOpen(&out, write, &error);
  if (file == nullptr) throw std::runtime_error("GIF bomb: open");
  const GifColorType colours[4] = {{32, 32, 32}, {255, 255, 255}, {200, 10, 10}, {10, 10, 200}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  bool ok = EGifPutScreenDesc(file, int(width), int(height), 2, 0, map) == GIF_OK &&
            EGifPutImageDesc(file, 0, 0, int(width), int(height), interlaced, nullptr) == GIF_OK;
  GifFreeMapObject(map);
  std::vector<GifPixelType> line(width);
  auto putLine = [&](uint32_t y) {
    for (uint32_t x = 0; x < width; ++x) line[x] = stripes(x, y) > 128 ? 1 : 0;
    return EGifPutLine(file, line.data(), int(width)) == GIF_OK;
  };
  const uint32_t start[] = {0, 4, 2, 1};
  const uint32_t step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
    for (uint32_t y = interlaced ? start[pass] : 0; ok && y < height; y += interlaced ? step[pass] : 1) {
      ok = putLine(y);
    }
  }
  if (EGifCloseFile(file, &error) != GIF_OK || !ok) throw std::runtime_error("GIF bomb: write");
  return out;
}

// A small GIF whose screen and frame say another size.
inline Bytes gifDeclaring(uint32_t width, uint32_t height) {
  Bytes file = gif(16, 16, false);
  const size_t frame = 13 + 3 * 4;  // after the screen and its four colours
  for (size_t at : {size_t{6}, frame + 5}) {
    file.at(at) = uint8_t(width);
    file.at(at + 1) = uint8_t(width >> 8);
    file.at(at + 2) = uint8_t(height);
    file.at(at + 3) = uint8_t(height >> 8);
  }
  return file;
}

// A TIFF of 1-bit grey, deflated, as strips of `rowsPerStrip` rows or as
// tiles of `tileSide` pixels, written row by row (or tile by tile).
inline Bytes tiff(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint32_t tileSide = 0) {
  fixtures::detail::MemoryFile file;
  TIFF* t = TIFFClientOpen("bomb", "w", &file, fixtures::detail::tiffRead, fixtures::detail::tiffWrite,
                           fixtures::detail::tiffSeek, fixtures::detail::tiffClose, fixtures::detail::tiffSize,
                           fixtures::detail::tiffMap, fixtures::detail::tiffUnmap);
  if (t == nullptr) throw std::runtime_error("TIFF bomb: open");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  bool ok = true;
  auto bit = [](Bytes& row, uint32_t x, uint32_t y) {
    if (stripes(x, y) > 128) row[x / 8] |= uint8_t(0x80 >> (x % 8));
  };
  if (tileSide != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tileSide);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tileSide);
    Bytes tile(size_t{tileSide} * tileSide / 8);
    for (uint32_t ty = 0; ok && ty < height; ty += tileSide) {
      for (uint32_t tx = 0; ok && tx < width; tx += tileSide) {
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < tileSide; ++y) {
          for (uint32_t x = 0; x < tileSide; ++x) {
            if (stripes(tx + x, ty + y) > 128) tile[(size_t{y} * tileSide + x) / 8] |= uint8_t(0x80 >> (x % 8));
          }
        }
        ok = TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
      }
    }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    Bytes row((size_t{width} + 7) / 8);
    for (uint32_t y = 0; ok && y < height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < width; ++x) bit(row, x, y);
      ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
  }
  ok = ok && TIFFWriteDirectory(t) != 0;
  TIFFClose(t);
  if (!ok) throw std::runtime_error("TIFF bomb: write");
  return file.bytes;
}

// A classic little-endian TIFF of 8-bit grey with one strip of 64 bytes,
// which declares any size up to 2^32 - 1 a side.
inline Bytes tiffDeclaring(uint32_t width, uint32_t height) {
  Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const Entry entries[] = {
      {TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, width},
      {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height},
      {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 8},
      {TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE},
      {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_MINISBLACK},
      {TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, 8 + 2 + 8 * 12 + 4},
      {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, height},
      {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, 64},
  };
  fixtures::putLe16(file, 8);
  for (const Entry& e : entries) {
    fixtures::putLe16(file, e.tag);
    fixtures::putLe16(file, e.type);
    fixtures::putLe32(file, e.count);
    fixtures::putLe32(file, e.value);
  }
  fixtures::putLe32(file, 0);
  file.resize(file.size() + 64, 0x80);
  return file;
}

// A lossless WebP of one colour whose every pixel costs no bits: five
// one-symbol codes and nothing after them. About 30 bytes for any size up
// to 16384 a side.
inline Bytes webpWithoutBits(uint32_t width, uint32_t height) {
  Bytes data;
  size_t bits = 0;
  auto put = [&](uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++bits) {
      if (bits % 8 == 0) data.push_back(0);
      if ((value >> i) & 1) data.back() |= uint8_t(1 << (bits % 8));
    }
  };
  put(0x2f, 8);
  put(width - 1, 14);
  put(height - 1, 14);
  put(0, 1);  // no alpha
  put(0, 3);  // version
  put(0, 1);  // no transform
  put(0, 1);  // no colour cache
  put(0, 1);  // one group of codes
  for (int code = 0; code < 5; ++code) {  // green, red, blue, alpha, distance
    put(1, 1);  // a simple code
    put(0, 1);  // of one symbol
    put(1, 1);  // an 8-bit symbol
    put(code == 3 ? 255 : code == 4 ? 0 : 40 * (code + 1), 8);  // opaque; distance symbols are under 40
  }
  Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
  fixtures::putLe32(file, uint32_t(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) file.push_back(0);
  fixtures::setLe32(file, 4, uint32_t(file.size() - 8));
  return file;
}

// A small lossless WebP whose header says another size (at most 16384 a side).
inline Bytes webpDeclaring(uint32_t width, uint32_t height) {
  Bytes file = fixtures::webpLossless(16, 16, fixtures::pattern(16 * 16 * 4, 6));
  for (size_t at = 12; at + 8 <= file.size();) {
    if (std::memcmp(&file[at], "VP8L", 4) == 0) {
      const size_t header = at + 9;  // after the chunk header and the signature byte
      const uint32_t old = fixtures::readLe32Of(file, header);
      fixtures::setLe32(file, header, (width - 1) | (height - 1) << 14 | (old & 0xF0000000u));
      return file;
    }
    at += 8 + ((fixtures::readLe32Of(file, at + 4) + 1) & ~1u);
  }
  throw std::runtime_error("WebP bomb: no VP8L chunk");
}

// An 8-bit BMP whose rows are runs (of 255 pixels, then the rest) and an
// end of line each: about two bytes per 128 pixels.
inline Bytes bmpRle(uint32_t width, uint32_t height) {
  fixtures::BmpRecipe recipe;
  recipe.width = int32_t(width);
  recipe.height = int32_t(height);
  recipe.bitsPerPixel = 8;
  recipe.compression = 1;
  recipe.palette = {{{32, 32, 32}}, {{255, 255, 255}}};
  recipe.pixels.reserve(size_t{height} * (width / 255 + 2) * 2 + 2);
  for (uint32_t fileRow = 0; fileRow < height; ++fileRow) {
    const uint32_t y = height - 1 - fileRow;
    for (uint32_t x = 0; x < width;) {
      const uint32_t run = std::min<uint32_t>(255, width - x);
      recipe.pixels.push_back(uint8_t(run));
      recipe.pixels.push_back(stripes(x, y) > 128 ? 1 : 0);
      x += run;
    }
    recipe.pixels.insert(recipe.pixels.end(), {0, 0});
  }
  recipe.pixels.insert(recipe.pixels.end(), {0, 1});
  return fixtures::bmp(recipe);
}

// An uncompressed 24-bit BMP header with 64 bytes of pixels.
inline Bytes bmpDeclaring(uint32_t width, uint32_t height) {
  fixtures::BmpRecipe recipe;
  recipe.width = int32_t(width);
  recipe.height = int32_t(height);
  recipe.pixels.assign(64, 0x55);
  return fixtures::bmp(recipe);
}

}  // namespace bombs
}  // namespace quorvel
