// Picture files made in memory for the tests and the fuzzing seeds: PNG,
// JPEG, GIF, TIFF and WebP through the libraries' own encoders, BMP byte by
// byte. Each maker throws std::runtime_error when its encoder fails.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {

struct ByteView;

namespace fixtures {

using Bytes = std::vector<uint8_t>;
using Colour = std::array<uint8_t, 3>;

// A file as the readers take it, and a decoded picture's pixels as bytes to
// compare. Templates, so that this header needs none of the core's: the seed
// maker builds without them.
template <class View = ByteView>
View view(const Bytes& file) {
  return View{file.data(), file.size()};
}
template <class Picture>
Bytes pixelsOf(const Picture& picture) {
  return Bytes(picture.pixels.data(), picture.pixels.data() + picture.pixels.size());
}

inline void putLe16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void putLe32(Bytes& out, uint32_t v) {
  putLe16(out, v & 0xFFFF);
  putLe16(out, v >> 16);
}
inline void setLe32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.at(at + i) = uint8_t(v >> (8 * i));
}
inline uint32_t readLe32Of(const Bytes& in, size_t at) {
  return uint32_t{in.at(at)} | uint32_t{in.at(at + 1)} << 8 | uint32_t{in.at(at + 2)} << 16 |
         uint32_t{in.at(at + 3)} << 24;
}
inline void setBe32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.at(at + i) = uint8_t(v >> (24 - 8 * i));
}

// Deterministic bytes that vary along both axes.
inline Bytes pattern(size_t count, uint32_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t((i * 2654435761u + seed) >> 13);
  return bytes;
}

// ---- PNG ----

// Straight RGBA8 or the samples of another colour type, unfiltered rows.
inline Bytes png(uint32_t width, uint32_t height, const Bytes& samples,
                 uint8_t colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, uint8_t bitDepth = 8,
                 const std::vector<Colour>* palette = nullptr, bool interlaced = false) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.color_type = colourType;
  header.bit_depth = bitDepth;
  header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &header);
  if (palette != nullptr) {
    spng_plte plte{};
    plte.n_entries = static_cast<uint32_t>(palette->size());
    for (size_t i = 0; i < palette->size(); ++i) {
      plte.entries[i] = {(*palette)[i][0], (*palette)[i][1], (*palette)[i][2], 0};
    }
    spng_set_plte(ctx, &plte);
  }
  int error = spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  void* file = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  spng_ctx_free(ctx);
  if (file == nullptr) throw std::runtime_error(std::string("PNG fixture: ") + spng_strerror(error));
  Bytes bytes(static_cast<uint8_t*>(file), static_cast<uint8_t*>(file) + size);
  std::free(file);
  return bytes;
}

// Offset of the length field of the first chunk of this type.
inline size_t pngChunk(const Bytes& file, const char* type) {
  for (size_t at = 8; at + 8 <= file.size();) {
    const size_t length = size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], type, 4) == 0) return at;
    at += 12 + length;
  }
  throw std::runtime_error("PNG fixture: no chunk");
}

inline uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Recomputes the checksum of the chunk at `at` after its data was edited.
inline void fixPngCrc(Bytes& file, size_t at) {
  const uint32_t length = uint32_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
  setBe32(file, at + 8 + length, crc32(&file[at + 4], 4 + length));
}

// ---- JPEG ----

inline Bytes jpeg(uint32_t width, uint32_t height, int components, J_COLOR_SPACE space,
                  const Bytes& samples, bool progressive = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* file = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &file, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<uint8_t*>(&samples[size_t{info.next_scanline} * width * components]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  Bytes bytes(file, file + size);
  std::free(file);
  jpeg_destroy_compress(&info);
  return bytes;
}

// Offset of the first marker 0xFF `code`.
inline size_t jpegMarker(const Bytes& file, uint8_t code) {
  for (size_t at = 2; at + 1 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == code) return at;
  }
  throw std::runtime_error("JPEG fixture: no marker");
}

// ---- GIF ----

struct GifFrame {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes indices;  // row by row, top to bottom
  bool interlaced = false;
  int transparent = -1;
  std::vector<Colour> localPalette;  // empty: the global one
};

// `palette` sizes must be powers of two from 2 to 256; an empty global
// palette writes none.
inline Bytes gif(uint32_t screenWidth, uint32_t screenHeight, const std::vector<Colour>& palette,
                 const std::vector<GifFrame>& frames) {
  Bytes out;
  auto write = [](GifFileType* file, const GifByteType* bytes, int length) {
    auto* target = static_cast<Bytes*>(file->UserData);
    target->insert(target->end(), bytes, bytes + length);
    return length;
  };
  auto makeMap = [](const std::vector<Colour>& colours) -> ColorMapObject* {
    if (colours.empty()) return nullptr;
    std::vector<GifColorType> entries;
    for (const Colour& c : colours) entries.push_back({c[0], c[1], c[2]});
    return GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
  };
  int error = 0;
  GifFileType* file = EGifOpen(&out, write, &error);
  if (file == nullptr) throw std::runtime_error("GIF fixture: open");
  EGifSetGifVersion(file, true);
  ColorMapObject* global = makeMap(palette);
  bool ok = EGifPutScreenDesc(file, int(screenWidth), int(screenHeight), 8, 0, global) == GIF_OK;
  GifFreeMapObject(global);
  for (const GifFrame& frame : frames) {
    if (frame.transparent >= 0) {
      const GifByteType control[4] = {1, 0, 0, uint8_t(frame.transparent)};
      ok = ok && EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ColorMapObject* local = makeMap(frame.localPalette);
    ok = ok && EGifPutImageDesc(file, int(frame.left), int(frame.top), int(frame.width),
                                int(frame.height), frame.interlaced, local) == GIF_OK;
    GifFreeMapObject(local);
    // An interlaced image is written in its four passes.
    std::vector<uint32_t> order;
    if (frame.interlaced) {
      const uint32_t start[] = {0, 4, 2, 1};
      const uint32_t step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (uint32_t y = start[p]; y < frame.height; y += step[p]) order.push_back(y);
      }
    } else {
      for (uint32_t y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (uint32_t y : order) {
      Bytes row(frame.indices.begin() + size_t{y} * frame.width,
                frame.indices.begin() + size_t{y + 1} * frame.width);
      ok = ok && EGifPutLine(file, row.data(), int(frame.width)) == GIF_OK;
    }
  }
  if (EGifCloseFile(file, &error) != GIF_OK || !ok) throw std::runtime_error("GIF fixture: write");
  return out;
}

inline GifFrame gifFrame(uint32_t width, uint32_t height, Bytes indices) {
  GifFrame frame;
  frame.width = width;
  frame.height = height;
  frame.indices = std::move(indices);
  return frame;
}

// ---- TIFF ----

struct TiffRecipe {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samplesPerPixel = 3;
  uint16_t bitsPerSample = 8;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t extraSample = 0xFFFF;  // none; else EXTRASAMPLE_* for the last sample
  uint16_t orientation = ORIENTATION_TOPLEFT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint32_t rowsPerStrip = 4;
  uint32_t tileSide = 0;  // tiled when not 0 (a multiple of 16)
  Bytes samples;  // interleaved, host-endian at 16 bits; rows as stored
  std::vector<uint16_t> colourMap;  // palette: 3 x 2^bits entries, 16-bit
  bool secondPage = false;  // a second, different page after the first
};

namespace detail {
struct MemoryFile {
  Bytes bytes;
  uint64_t position = 0;
};
inline tmsize_t tiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t left = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
  const uint64_t count = uint64_t(n) < left ? uint64_t(n) : left;
  std::memcpy(buf, f->bytes.data() + f->position, count);
  f->position += count;
  return tmsize_t(count);
}
inline tmsize_t tiffWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->position + n > f->bytes.size()) f->bytes.resize(f->position + n);
  std::memcpy(f->bytes.data() + f->position, buf, size_t(n));
  f->position += n;
  return n;
}
inline toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  if (whence == SEEK_SET) f->position = off;
  if (whence == SEEK_CUR) f->position += off;
  if (whence == SEEK_END) f->position = f->bytes.size() + off;
  return f->position;
}
inline int tiffClose(thandle_t) { return 0; }
inline toff_t tiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
inline int tiffMap(thandle_t, void**, toff_t*) { return 0; }
inline void tiffUnmap(thandle_t, void*, toff_t) {}

inline void writeTiffPage(TIFF* tiff, const TiffRecipe& s) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, s.samplesPerPixel);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, s.bitsPerSample);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, s.orientation);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, s.planar);
  if (s.extraSample != 0xFFFF) {
    const uint16_t kinds[1] = {s.extraSample};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  if (!s.colourMap.empty()) {
    const size_t n = s.colourMap.size() / 3;
    TIFFSetField(tiff, TIFFTAG_COLORMAP, &s.colourMap[0], &s.colourMap[n], &s.colourMap[2 * n]);
  }
  const size_t rowBytes = (size_t{s.width} * s.samplesPerPixel * s.bitsPerSample + 7) / 8;
  if (s.tileSide != 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, s.tileSide);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, s.tileSide);
    const size_t pixelBytes = size_t{s.samplesPerPixel} * s.bitsPerSample / 8;
    Bytes tile(size_t{s.tileSide} * s.tileSide * pixelBytes);
    for (uint32_t ty = 0; ty < s.height; ty += s.tileSide) {
      for (uint32_t tx = 0; tx < s.width; tx += s.tileSide) {
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < s.tileSide && ty + y < s.height; ++y) {
          for (uint32_t x = 0; x < s.tileSide && tx + x < s.width; ++x) {
            std::memcpy(&tile[(size_t{y} * s.tileSide + x) * pixelBytes],
                        &s.samples[size_t{ty + y} * rowBytes + size_t{tx + x} * pixelBytes], pixelBytes);
          }
        }
        if (TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) < 0) throw std::runtime_error("TIFF fixture: tile");
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    // Separate planes: `samples` holds each plane's rows in turn.
    const bool separate = s.planar == PLANARCONFIG_SEPARATE;
    const uint16_t planes = separate ? s.samplesPerPixel : 1;
    const size_t planeRowBytes = separate ? (size_t{s.width} * s.bitsPerSample + 7) / 8 : rowBytes;
    size_t at = 0;
    for (uint16_t plane = 0; plane < planes; ++plane) {
      for (uint32_t y = 0; y < s.height; ++y, at += planeRowBytes) {
        if (TIFFWriteScanline(tiff, const_cast<uint8_t*>(&s.samples[at]), y, plane) < 0) {
          throw std::runtime_error("TIFF fixture: row");
        }
      }
    }
  }
  if (TIFFWriteDirectory(tiff) == 0) throw std::runtime_error("TIFF fixture: directory");
}
}  // namespace detail

inline Bytes tiff(const TiffRecipe& recipe) {
  detail::MemoryFile file;
  TIFF* tiff = TIFFClientOpen("fixture", "w", &file, detail::tiffRead, detail::tiffWrite, detail::tiffSeek,
                              detail::tiffClose, detail::tiffSize, detail::tiffMap, detail::tiffUnmap);
  if (tiff == nullptr) throw std::runtime_error("TIFF fixture: open");
  detail::writeTiffPage(tiff, recipe);
  if (recipe.secondPage) {
    TiffRecipe other = recipe;
    for (uint8_t& b : other.samples) b = uint8_t(255 - b);
    detail::writeTiffPage(tiff, other);
  }
  TIFFClose(tiff);
  return file.bytes;
}

// ---- WebP ----

inline Bytes webpLossless(uint32_t width, uint32_t height, const Bytes& rgba) {
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), int(width), int(height), int(width * 4), &out);
  if (size == 0) throw std::runtime_error("WebP fixture: lossless");
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

inline Bytes webpLossy(uint32_t width, uint32_t height, const Bytes& rgba, bool alpha) {
  uint8_t* out = nullptr;
  size_t size = 0;
  if (alpha) {
    size = WebPEncodeRGBA(rgba.data(), int(width), int(height), int(width * 4), 90, &out);
  } else {
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    size = WebPEncodeRGB(rgb.data(), int(width), int(height), int(width * 3), 90, &out);
  }
  if (size == 0) throw std::runtime_error("WebP fixture: lossy");
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// An animation on a canvas, each frame a still lossless file's VP8L chunk
// at an (even) offset.
struct WebpFrame {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rgba;
};

inline Bytes webpAnimation(uint32_t canvasWidth, uint32_t canvasHeight, const std::vector<WebpFrame>& frames) {
  auto put24 = [](Bytes& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  };
  auto chunk = [](Bytes& out, const char* tag, const Bytes& body) {
    out.insert(out.end(), tag, tag + 4);
    putLe32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) out.push_back(0);
  };
  Bytes body = {'W', 'E', 'B', 'P'};
  Bytes vp8x = {0x12, 0, 0, 0};  // animation and alpha
  put24(vp8x, canvasWidth - 1);
  put24(vp8x, canvasHeight - 1);
  chunk(body, "VP8X", vp8x);
  chunk(body, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
  for (const WebpFrame& f : frames) {
    const Bytes still = webpLossless(f.width, f.height, f.rgba);
    Bytes anmf;
    put24(anmf, f.left / 2);
    put24(anmf, f.top / 2);
    put24(anmf, f.width - 1);
    put24(anmf, f.height - 1);
    put24(anmf, 100);   // duration
    anmf.push_back(0);  // blend, no dispose
    anmf.insert(anmf.end(), still.begin() + 12, still.end());  // the VP8L chunk
    chunk(body, "ANMF", anmf);
  }
  Bytes file = {'R', 'I', 'F', 'F'};
  putLe32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// ---- EXIF ----

// A TIFF structure of one directory holding only the Orientation tag, as
// the EXIF blocks of every format carry it.
inline Bytes exifOrientationBlock(int orientation, bool bigEndian) {
  auto u16 = [&](Bytes& b, uint32_t v) {
    if (bigEndian) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto u32 = [&](Bytes& b, uint32_t v) {
    if (bigEndian) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  Bytes t = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  u16(t, 42);
  u32(t, 8);       // first directory
  u16(t, 1);       // one entry
  u16(t, 0x0112);  // Orientation
  u16(t, 3);       // SHORT
  u32(t, 1);
  u16(t, uint32_t(orientation));
  u16(t, 0);
  u32(t, 0);  // no next directory
  return t;
}

// The JPEG with an APP1 segment ("Exif\0\0" and the block) right after its
// start-of-image marker.
inline Bytes jpegWithExif(Bytes file, const Bytes& block) {
  Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), block.begin(), block.end());
  app1[2] = uint8_t((app1.size() - 2) >> 8);
  app1[3] = uint8_t(app1.size() - 2);
  file.insert(file.begin() + 2, app1.begin(), app1.end());
  return file;
}

// The PNG with an eXIf chunk after its header chunk.
inline Bytes pngWithExif(Bytes file, const Bytes& block) {
  Bytes chunk(4, 0);
  setBe32(chunk, 0, uint32_t(block.size()));
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), block.begin(), block.end());
  chunk.insert(chunk.end(), 4, 0);
  const size_t at = 8 + 25;
  file.insert(file.begin() + long(at), chunk.begin(), chunk.end());
  fixPngCrc(file, at);
  return file;
}

// A still lossless picture in the extended container: VP8X with the EXIF
// flag, the VP8L chunk, then an EXIF chunk.
inline Bytes webpWithExif(uint32_t width, uint32_t height, const Bytes& rgba, const Bytes& block) {
  const Bytes still = webpLossless(width, height, rgba);
  auto chunk = [](Bytes& out, const char* tag, const Bytes& body) {
    out.insert(out.end(), tag, tag + 4);
    putLe32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
  };
  Bytes vp8x = {0x08, 0, 0, 0};
  for (uint32_t v : {width - 1, height - 1}) vp8x.insert(vp8x.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  Bytes body = {'W', 'E', 'B', 'P'};
  chunk(body, "VP8X", vp8x);
  body.insert(body.end(), still.begin() + 12, still.end());  // the VP8L chunk
  chunk(body, "EXIF", block);
  Bytes file = {'R', 'I', 'F', 'F'};
  putLe32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// ---- BMP ----

struct BmpRecipe {
  uint32_t infoBytes = 40;  // 12, 40, 52, 56, 108 or 124
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t bitsPerPixel = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> masks;  // red, green, blue[, alpha]
  std::vector<Colour> palette;
  uint32_t colourCount = 0;  // the header's count of colours used
  Bytes pixels;  // as stored: padded rows or an RLE stream
};

inline Bytes bmp(const BmpRecipe& s) {
  Bytes info;
  if (s.infoBytes == 12) {
    putLe32(info, 12);
    putLe16(info, uint32_t(s.width));
    putLe16(info, uint32_t(s.height));
    putLe16(info, 1);
    putLe16(info, s.bitsPerPixel);
  } else {
    putLe32(info, s.infoBytes);
    putLe32(info, uint32_t(s.width));
    putLe32(info, uint32_t(s.height));
    putLe16(info, 1);
    putLe16(info, s.bitsPerPixel);
    putLe32(info, s.compression);
    putLe32(info, uint32_t(s.pixels.size()));
    putLe32(info, 2835);
    putLe32(info, 2835);
    putLe32(info, s.colourCount);
    putLe32(info, 0);
    // A 40-byte header has its masks after it; larger ones hold them.
    for (uint32_t m : s.masks) putLe32(info, m);
    if (s.infoBytes > 40) info.resize(std::max<size_t>(info.size(), s.infoBytes), 0);
    if (s.infoBytes > 40 && s.masks.size() > 4) throw std::runtime_error("BMP fixture: masks");
  }
  for (const Colour& c : s.palette) {
    info.insert(info.end(), {c[2], c[1], c[0]});
    if (s.infoBytes != 12) info.push_back(0);
  }
  Bytes file = {'B', 'M'};
  putLe32(file, uint32_t(14 + info.size() + s.pixels.size()));
  putLe32(file, 0);
  putLe32(file, uint32_t(14 + info.size()));
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

// Packs values of `bits` bits into rows padded to four bytes, leftmost pixel
// in the high bits; rows in the order given.
inline Bytes bmpRows(const std::vector<uint32_t>& values, uint32_t width, uint32_t height, unsigned bits) {
  const size_t rowBytes = (size_t{width} * bits + 31) / 32 * 4;
  Bytes out(rowBytes * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = values[size_t{y} * width + x];
      uint8_t* row = &out[y * rowBytes];
      if (bits < 8) {
        const size_t bit = size_t{x} * bits;
        row[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
      } else {
        for (unsigned k = 0; k < bits / 8; ++k) row[x * (bits / 8) + k] = uint8_t(v >> (8 * k));
      }
    }
  }
  return out;
}

}  // namespace fixtures
}  // namespace quorvel
