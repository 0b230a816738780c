// The Linux imaging layer, end to end through decodePngToRgba and call by
// call, on pictures encoded here with libspng and libjpeg.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <spng.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "format_fixtures.h"
#include "imaging_handles.h"
#include "image/imaging_platform.h"
#include "image/picture_decoder.h"

namespace quorvel {
namespace {

using fixtures::Bytes;
using fixtures::pattern;
using fixtures::pixelsOf;
using fixtures::view;

// The pointers are borrowed and must stay valid until encodePng returns; null leaves that chunk
// out. Cases fill the struct by position, so a reordered or inserted field would change their
// meaning.
struct PngOptions {
  uint8_t colorType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  uint8_t bitDepth = 8;
  bool interlaced = false;
  const spng_plte* palette = nullptr;
  const spng_trns* transparency = nullptr;
  const spng_text* text = nullptr;
};

// `samples` are PNG scanlines without filter bytes: packed below 8 bits,
// host-endian at 16 bits.
Bytes encodePng(uint32_t width, uint32_t height, const Bytes& samples,
                const PngOptions& options = {}) {
  spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
  // Makes libspng collect the file in memory of its own, which spng_get_png_buffer hands over
  // after encoding. The option has to be set before the image is encoded.
  spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.color_type = options.colorType;
  header.bit_depth = options.bitDepth;
  header.interlace_method = options.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(png, &header);
  // libspng's setters take non-const pointers, hence the casts; the const globals passed in by the
  // cases are only inputs.
  if (options.palette != nullptr) spng_set_plte(png, const_cast<spng_plte*>(options.palette));
  if (options.transparency != nullptr) {
    spng_set_trns(png, const_cast<spng_trns*>(options.transparency));
  }
  if (options.text != nullptr) spng_set_text(png, const_cast<spng_text*>(options.text), 1);
  int error =
      spng_encode_image(png, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  void* file = error == 0 ? spng_get_png_buffer(png, &size, &error) : nullptr;
  // Once fetched, the buffer belongs to the caller, so the context can go first and `file` is
  // released with std::free below. Freeing the context before the check also covers the path that
  // throws.
  spng_ctx_free(png);
  if (file == nullptr) {
    throw std::runtime_error(std::string("test PNG encoding: ") + spng_strerror(error));
  }
  Bytes bytes(static_cast<uint8_t*>(file), static_cast<uint8_t*>(file) + size);
  std::free(file);
  return bytes;
}

Bytes encodeJpeg(uint32_t width, uint32_t height, int components, J_COLOR_SPACE space,
                 const Bytes& samples, bool progressive = false,
                 const std::vector<jpeg_scan_info>* scans = nullptr) {
  // libjpeg's standard error handler prints a message and ends the process on a fatal error, so a
  // wrong combination of arguments stops the whole test program and not just one case. The handler
  // has to be in place before jpeg_create_compress, which may already report through it.
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* file = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates the output itself. `file` and `size` are
  // only final after jpeg_finish_compress, which is why they are read below that call, and the
  // buffer is the caller's to free.
  jpeg_mem_dest(&info, &file, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  // The defaults depend on the input colour space, so that must be set before this call. Quality,
  // progression and the scan script come after it, or they would be overwritten.
  jpeg_set_defaults(&info);  // CMYK input gets YCCK with an Adobe marker
  jpeg_set_quality(&info, 95, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  if (scans != nullptr) {
    // The library keeps only the pointer, so the script must live until compression ends. A script
    // that sends partial ranges of coefficients makes the file progressive even when `progressive`
    // is false.
    info.scan_info = scans->data();
    info.num_scans = static_cast<int>(scans->size());
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    // The library advances next_scanline as it accepts rows, so the row address is worked out from
    // it each time. `samples` must hold width * height * components bytes; the cast only satisfies
    // the non-const interface.
    JSAMPROW row = const_cast<uint8_t*>(&samples[size_t{info.next_scanline} * width * components]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  Bytes bytes(file, file + size);
  std::free(file);
  jpeg_destroy_compress(&info);
  return bytes;
}

RgbaImage decode(const Bytes& file) { return decodePngToRgba(view(file)); }

// Only std::runtime_error is turned into text; another exception type would escape and fail the
// test. The fallback string equals none of the expected messages, so a damaged file that decodes
// after all shows up as a mismatch.
std::string failureOf(const Bytes& file) {
  try {
    decode(file);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

// Packs sub-byte samples into PNG scanlines, most significant bits first.
Bytes packRows(const Bytes& values, uint32_t width, uint32_t height, unsigned bits) {
  // Each row starts on a fresh byte, so the size is rounded up per row: five 2-bit samples are 10
  // bits and take 2 bytes.
  const size_t rowBytes = (size_t{width} * bits + 7) / 8;
  Bytes packed(rowBytes * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t bit = size_t{x} * bits;
      // The first sample goes to the top bits. At 2 bits, the sample for x = 1 is shifted by 8 - 2
      // - 2 = 4, and 0, 1, 2, 3, 1 becomes 0x1B, 0x40. `bits` must divide 8 and values must fit in
      // it, or they would spill into a neighbour.
      packed[y * rowBytes + bit / 8] |=
          static_cast<uint8_t>(values[y * width + x] << (8 - bits - bit % 8));
    }
  }
  return packed;
}

// PNG stores 16-bit samples big-endian, but the encoder is given SPNG_FMT_PNG, which takes them in
// host order and does the swap itself. Swapping here too would undo that.
Bytes hostEndian16(const std::vector<uint16_t>& values) {
  Bytes bytes(values.size() * 2);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

TEST(LinuxImaging, SmallRgbaPng) {
  const Bytes source = {
      10,  20,  30,  40,  50,  60,  70,  80,  90,  100, 110, 120,  // top row
      130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 255,
  };
  RgbaImage image = decode(encodePng(3, 2, source));
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.channels, 4);
  ASSERT_EQ(image.pixels.size(), 24u);
  EXPECT_EQ(pixelsOf(image), source);  // the first four are the top-left pixel
}

struct PngCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  std::function<Bytes()> file;
  std::function<Bytes()> rgba;
};
void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

class PngFormat : public testing::TestWithParam<PngCase> {};

// These checks can be EXPECTs because comparing two vectors of different lengths is well defined.
// A wrong size is then reported along with the pixel difference. PNG is lossless, so there is no
// tolerance.
TEST_P(PngFormat, DecodesToStraightRgba8) {
  const PngCase& c = GetParam();
  RgbaImage image = decode(c.file());
  EXPECT_EQ(image.width, static_cast<int32_t>(c.width));
  EXPECT_EQ(image.height, static_cast<int32_t>(c.height));
  EXPECT_EQ(image.channels, 4);
  EXPECT_EQ(pixelsOf(image), c.rgba());
}

// 16-bit values of the form 0xXYXY reduce to 0xXY by any rounding rule.
const std::vector<uint16_t> kWide = {0x0000, 0x1212, 0xABAB, 0xFFFF,
                                     0x5555, 0x8080, 0xEEEE, 0x0101};

spng_plte fourColours() {
  spng_plte palette{};
  palette.n_entries = 4;
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 99, 199}};
  // The fourth member is not part of a PNG palette entry; transparency reaches the file only
  // through the separate list given in PngOptions.
  for (int i = 0; i < 4; ++i) palette.entries[i] = {colours[i][0], colours[i][1], colours[i][2], 0};
  return palette;
}

const spng_plte kPalette = fourColours();
// Index 0 becomes fully transparent and index 1 half transparent, while 2 and 3 are left to the
// default.
const spng_trns kPaletteAlpha = [] {
  spng_trns t{};
  t.n_type3_entries = 2;  // entries past the list are opaque
  t.type3_alpha[0] = 0;
  t.type3_alpha[1] = 128;
  return t;
}();
// The key matches a pixel only if all three channels agree. In Rgb8ColourKey the pixel 1, 2, 3
// gets alpha 0 and keeps its colour, while 1, 2, 4 stays opaque.
const spng_trns kRgbKey = [] {
  spng_trns t{};
  t.red = 1;
  t.green = 2;
  t.blue = 3;
  return t;
}();

INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngFormat,
    testing::Values(
        PngCase{"Rgb8GetsOpaqueAlpha", 2, 2,
                [] {
                  return encodePng(2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                   {SPNG_COLOR_TYPE_TRUECOLOR});
                },
                [] { return Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}; }},
        PngCase{"Rgb8ColourKey", 2, 1,
                [] {
                  return encodePng(2, 1, {1, 2, 3, 1, 2, 4},
                                   {SPNG_COLOR_TYPE_TRUECOLOR, 8, false, nullptr, &kRgbKey});
                },
                [] { return Bytes{1, 2, 3, 0, 1, 2, 4, 255}; }},
        PngCase{"Palette2BitWithAlpha", 5, 1,
                [] {
                  return encodePng(5, 1, packRows({0, 1, 2, 3, 1}, 5, 1, 2),
                                   {SPNG_COLOR_TYPE_INDEXED, 2, false, &kPalette, &kPaletteAlpha});
                },
                [] {
                  return Bytes{255, 0,   0, 0,  0,   255, 0, 128, 0, 0,
                               255, 255, 9, 99, 199, 255, 0, 255, 0, 128};
                }},
        PngCase{
            "Rgba16", 2, 1,
            [] {
              // The eight samples make two RGBA pixels here, with alphas 0xFFFF and 0x0101, and
              // eight grey pixels in the Gray16 case below.
              return encodePng(2, 1, hostEndian16(kWide), {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16});
            },
            [] { return Bytes{0x00, 0x12, 0xAB, 0xFF, 0x55, 0x80, 0xEE, 0x01}; }},
        PngCase{"Gray16", 4, 2,
                [] {
                  return encodePng(4, 2, hostEndian16(kWide), {SPNG_COLOR_TYPE_GRAYSCALE, 16});
                },
                [] {
                  Bytes rgba;
                  for (uint8_t v : {0x00, 0x12, 0xAB, 0xFF, 0x55, 0x80, 0xEE, 0x01}) {
                    rgba.insert(rgba.end(), {v, v, v, 255});
                  }
                  return rgba;
                }},
        PngCase{"Gray8", 3, 1,
                [] {
                  return encodePng(3, 1, {0, 77, 255}, {SPNG_COLOR_TYPE_GRAYSCALE});
                },
                [] { return Bytes{0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255}; }},
        PngCase{"GrayAlpha8", 2, 1,
                [] {
                  return encodePng(2, 1, {40, 0, 200, 99}, {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA});
                },
                [] { return Bytes{40, 40, 40, 0, 200, 200, 200, 99}; }},
        PngCase{"Gray2Bit", 4, 1,
                [] {
                  // Two-bit greys are stretched over the full range by 255 / 3 = 85, so 0, 1, 2, 3
                  // become 0, 85, 170, 255. Unlike palette indices they are values, not positions
                  // in a table.
                  return encodePng(4, 1, packRows({0, 1, 2, 3}, 4, 1, 2),
                                   {SPNG_COLOR_TYPE_GRAYSCALE, 2});
                },
                [] {
                  return Bytes{0,   0,   0,   255, 85,  85,  85,  255,
                               170, 170, 170, 255, 255, 255, 255, 255};
                }},
        PngCase{"Gray1Bit", 9, 1,
                [] {
                  // The ninth pixel falls into a second byte, of which only the top bit is used.
                  return encodePng(9, 1, packRows({1, 0, 1, 1, 0, 0, 0, 0, 1}, 9, 1, 1),
                                   {SPNG_COLOR_TYPE_GRAYSCALE, 1});
                },
                [] {
                  Bytes rgba;
                  for (uint8_t v : {255, 0, 255, 255, 0, 0, 0, 0, 255}) {
                    rgba.insert(rgba.end(), {v, v, v, 255});
                  }
                  return rgba;
                }},
        // Indices are checked and looked up here, pass by pass when interlaced.
        PngCase{"InterlacedPalette4Bit", 9, 7,
                [] {
                  Bytes indices = pattern(9 * 7, 4);
                  // Four bits could name 16 entries, but the palette has 4, so the pattern is
                  // reduced to indices that exist. The expectation repeats the reduction with `v %
                  // 4`.
                  for (uint8_t& v : indices) v %= 4;
                  return encodePng(9, 7, packRows(indices, 9, 7, 4),
                                   {SPNG_COLOR_TYPE_INDEXED, 4, true, &kPalette, &kPaletteAlpha});
                },
                [] {
                  Bytes indices = pattern(9 * 7, 4);
                  Bytes rgba;
                  for (uint8_t v : indices) {
                    const spng_plte_entry& e = kPalette.entries[v % 4];
                    const uint8_t alpha = v % 4 == 0 ? 0 : v % 4 == 1 ? 128 : 255;
                    rgba.insert(rgba.end(), {e.red, e.green, e.blue, alpha});
                  }
                  return rgba;
                }},
        // 9 x 7 gives every Adam7 pass pixels; 1 x 5 leaves some passes empty.
        PngCase{"InterlacedRgba", 9, 7,
                [] {
                  return encodePng(9, 7, pattern(9 * 7 * 4, 1),
                                   {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true});
                },
                [] { return pattern(9 * 7 * 4, 1); }},
        PngCase{"InterlacedNarrowGray", 1, 5,
                [] {
                  // With a single column, passes 2, 4 and 6 have no pixels, since they start at
                  // columns 4, 2 and 1. Rows 0, 4, 2 and then 1 and 3 come from passes 1, 3, 5 and
                  // 7.
                  return encodePng(1, 5, {5, 6, 7, 8, 9}, {SPNG_COLOR_TYPE_GRAYSCALE, 8, true});
                },
                [] {
                  return Bytes{5, 5,   5, 255, 6, 6,   6, 255, 7, 7,
                               7, 255, 8, 8,   8, 255, 9, 9,   9, 255};
                }}),
    [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// ---- JPEG ----

constexpr uint32_t kJpegWidth = 32;
constexpr uint32_t kJpegHeight = 16;

// Smooth, so chroma subsampling and quantisation stay within a few levels.
Bytes gradientRgb() {
  Bytes rgb;
  for (uint32_t y = 0; y < kJpegHeight; ++y) {
    for (uint32_t x = 0; x < kJpegWidth; ++x) {
      // The largest values are 31 * 8 = 248 and 40 + 15 * 12 = 220, so nothing wraps at 32 x 16. A
      // larger picture would wrap, and the sharp edge would break the tolerance of 8.
      rgb.insert(rgb.end(), {uint8_t(x * 8), uint8_t(40 + y * 12), 128});
    }
  }
  return rgb;
}

// Inverted black falling from 255 across each row.
uint8_t adobeBlack(size_t pixel) { return uint8_t(255 - pixel % kJpegWidth * 3); }

// Colour and alpha are judged apart: JPEG has no alpha, so the test demands exactly 255 there and
// allows a difference only in these three channels.
struct JpegCase {
  const char* name;
  std::function<Bytes()> file;
  std::function<Bytes()> rgb;  // expected colour, three bytes a pixel
};
void PrintTo(const JpegCase& c, std::ostream* out) { *out << c.name; }

class JpegFormat : public testing::TestWithParam<JpegCase> {};

TEST_P(JpegFormat, DecodesWithinToleranceAndOpaque) {
  const JpegCase& c = GetParam();
  RgbaImage image = decode(c.file());
  ASSERT_EQ(image.width, static_cast<int32_t>(kJpegWidth));
  ASSERT_EQ(image.height, static_cast<int32_t>(kJpegHeight));
  ASSERT_EQ(image.pixels.size(), size_t{kJpegWidth} * kJpegHeight * 4);
  const Bytes expected = c.rgb();
  int worst = 0;
  for (size_t p = 0; p < size_t{kJpegWidth} * kJpegHeight; ++p) {
    ASSERT_EQ(image.pixels[p * 4 + 3], 255) << "alpha of pixel " << p;
    for (size_t k = 0; k < 3; ++k) {
      worst = std::max(worst, std::abs(image.pixels[p * 4 + k] - expected[p * 3 + k]));
    }
  }
  EXPECT_LE(worst, 8) << "largest channel difference";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegFormat,
    testing::Values(
        JpegCase{"Baseline",
                 [] { return encodeJpeg(kJpegWidth, kJpegHeight, 3, JCS_RGB, gradientRgb()); },
                 gradientRgb},
        JpegCase{
            "Progressive",
            [] { return encodeJpeg(kJpegWidth, kJpegHeight, 3, JCS_RGB, gradientRgb(), true); },
            gradientRgb},
        JpegCase{"Grayscale",
                 [] {
                   Bytes gray;
                   for (size_t i = 0; i < size_t{kJpegWidth} * kJpegHeight; ++i) {
                     gray.push_back(uint8_t(i % 32 * 8));
                   }
                   return encodeJpeg(kJpegWidth, kJpegHeight, 1, JCS_GRAYSCALE, gray);
                 },
                 [] {
                   Bytes rgb;
                   for (size_t i = 0; i < size_t{kJpegWidth} * kJpegHeight; ++i) {
                     const uint8_t v = uint8_t(i % 32 * 8);
                     rgb.insert(rgb.end(), {v, v, v});
                   }
                   return rgb;
                 }},
        // Adobe files hold inverted inks (255 is no ink), so each colour is
        // its inverted ink times the inverted black over 255.
        JpegCase{"AdobeCmyk",
                 [] {
                   Bytes cmyk;
                   const Bytes rgb = gradientRgb();
                   for (size_t i = 0; i < rgb.size(); i += 3) {
                     // `i` steps through bytes, so i / 3 is the pixel number. The RGB values
                     // themselves serve as the inverted cyan, magenta and yellow, which keeps all
                     // four channels smooth.
                     cmyk.insert(cmyk.end(), {rgb[i], rgb[i + 1], rgb[i + 2], adobeBlack(i / 3)});
                   }
                   return encodeJpeg(kJpegWidth, kJpegHeight, 4, JCS_CMYK, cmyk);
                 },
                 [] {
                   Bytes rgb = gradientRgb();
                   for (size_t i = 0; i < rgb.size(); ++i) {
                     // For the last pixel of the top row the black value is 255 - 31 * 3 = 162,
                     // and red 248 becomes (248 * 162 + 127) / 255 = 158. A reader that ignored
                     // black, or took the inks as not inverted, would be far outside the
                     // tolerance.
                     rgb[i] = uint8_t((rgb[i] * adobeBlack(i / 3) + 127) / 255);
                   }
                   return rgb;
                 }}),
    [](const testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

// ---- Damaged and foreign data ----

Bytes smallPng() { return encodePng(16, 16, pattern(16 * 16 * 4, 7)); }
Bytes smallJpeg() { return encodeJpeg(kJpegWidth, kJpegHeight, 3, JCS_RGB, gradientRgb()); }

// `count` must not exceed the file's size, as the end iterator is computed without a check.
Bytes firstBytes(const Bytes& file, size_t count) {
  return Bytes(file.begin(), file.begin() + count);
}

// Offset of the data of the first chunk of this type.
size_t chunkData(const Bytes& png, const char* type) {
  // The walk starts behind the 8-byte signature. A chunk is a 4-byte big-endian length, a 4-byte
  // type, the data and a 4-byte CRC, so the next one lies 12 + length further on.
  for (size_t at = 8; at + 8 <= png.size();) {
    const size_t length =
        size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0) return at + 8;
    at += 12 + length;
  }
  throw std::runtime_error("no chunk");
}

// Halfway into the entropy-coded data after the first start-of-scan marker.
Bytes jpegCutInScan(const Bytes& file) {
  for (size_t at = 2; at + 1 < file.size(); ++at) {
    // In a progressive file this finds the first of several scans, and the cut is made halfway
    // through all the bytes that follow it. The headers before the marker stay complete, so the
    // damage is only met while pixels are read.
    if (file[at] == 0xFF && file[at + 1] == 0xDA) {
      return firstBytes(file, at + (file.size() - at) / 2);
    }
  }
  throw std::runtime_error("no scan");
}

// A legal but costly progressive script for one component: every
// coefficient sent bit by bit, 704 scans.
const std::vector<jpeg_scan_info>& bitByBitScans() {
  static const std::vector<jpeg_scan_info> scans = [] {
    std::vector<jpeg_scan_info> list;
    for (int coefficient = 0; coefficient < 64; ++coefficient) {
      list.push_back({1, {0}, coefficient, coefficient, 0, 10});
      // The scan before this loop sends everything above bit 10, and each further scan adds one
      // bit until bit 0 is reached. That is 1 + 10 scans for each of 64 coefficients, or 704. The
      // list is static because encodeJpeg hands libjpeg a pointer to it.
      for (int bit = 10; bit > 0; --bit) {
        list.push_back({1, {0}, coefficient, coefficient, bit, bit - 1});
      }
    }
    return list;
  }();
  return scans;
}

Bytes flipped(Bytes file, size_t at) {
  // One flipped bit leaves the stored CRC out of date. In PngHeaderCrc it turns the width from 16
  // into 0x2010 = 8208, still a legal size, so the refusal has to come from the checksum.
  file[at] ^= 0x20;
  return file;
}

// Each message names the step that failed and gives the code as an unsigned decimal; 2291674960 is
// 0x88982F50. The first two both come from creating the decoder and differ only in the code.
const std::string kNoDecoder = "Failed to create PNG decoder from stream (HRESULT=2291674960)";
const std::string kBadHeader = "Failed to create PNG decoder from stream (HRESULT=2291674977)";
// Raised by the pixel copy, so a case that expects this message also shows that the header was
// accepted.
const std::string kBadImage = "Failed to copy RGBA pixels (HRESULT=2291674976)";

struct DamageCase {
  const char* name;
  std::function<Bytes()> file;
  std::string message;
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class Damaged : public testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, FailsAtTheStepThatMeetsTheDamage) {
  // The file is built while the argument is evaluated, outside the try block in failureOf. An
  // encoder that throws therefore cannot pass for a decoding failure. The whole message is
  // compared, code included.
  EXPECT_EQ(failureOf(GetParam().file()), GetParam().message);
}

// The empty file stops before any decoder is looked for, because a block of zero bytes locks to
// null, as the MemoryBlocks test shows. A bare PNG signature or JPEG marker is enough to choose a
// reader, so those cases expect a bad header and not a missing decoder.
INSTANTIATE_TEST_SUITE_P(
    Files, Damaged,
    testing::Values(
        DamageCase{"PlainText",
                   [] { return Bytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'}; },
                   kNoDecoder},
        DamageCase{"Empty", [] { return Bytes{}; }, "GlobalLock failed"},
        DamageCase{"PngSignatureOnly", [] { return firstBytes(smallPng(), 8); }, kBadHeader},
        DamageCase{"PngCutInHeader", [] { return firstBytes(smallPng(), 20); }, kBadHeader},
        DamageCase{"PngHeaderCrc",
                   [] { return flipped(smallPng(), chunkData(smallPng(), "IHDR") + 2); },
                   kBadHeader},
        DamageCase{"PngCutInImageData",
                   [] { return firstBytes(smallPng(), chunkData(smallPng(), "IDAT") + 40); },
                   kBadImage},
        DamageCase{"PngImageDataCrc",
                   [] { return flipped(smallPng(), chunkData(smallPng(), "IDAT") + 10); },
                   kBadImage},
        // Wider than the reader accepts: refused from the header, before any row buffer.
        DamageCase{
            "PngTooWide",
            [] {
              // The width is 1048577, and at one bit per pixel the single row takes 131073 bytes.
              // The file is a valid PNG with correct checksums, so nothing but its size can be the
              // reason for the refusal.
              const uint32_t width = (1u << 20) + 1;
              return encodePng(width, 1, Bytes((width + 7) / 8, 0), {SPNG_COLOR_TYPE_GRAYSCALE, 1});
            },
            kBadHeader},
        // 40 MB of text compressed to a few kilobytes: refused, not inflated.
        DamageCase{"PngTextBomb",
                   [] {
                     std::string comment(40u << 20, 'a');
                     spng_text text{};
                     std::strcpy(text.keyword, "Comment");
                     text.type = SPNG_ZTXT;
                     text.length = comment.size();
                     // The struct only points into `comment`, and `options` only points to the
                     // struct, so all three must live until encodePng returns. The picture itself
                     // is a single grey pixel.
                     text.text = comment.data();
                     PngOptions options;
                     options.colorType = SPNG_COLOR_TYPE_GRAYSCALE;
                     options.text = &text;
                     return encodePng(1, 1, {7}, options);
                   },
                   kBadHeader},
        DamageCase{"JpegMarkerOnly",
                   [] {
                     return Bytes{0xFF, 0xD8, 0xFF};
                   },
                   kBadHeader},
        DamageCase{"JpegCutInHeader", [] { return firstBytes(smallJpeg(), 100); }, kBadHeader},
        DamageCase{"JpegCutInImageData", [] { return jpegCutInScan(smallJpeg()); }, kBadImage},
        DamageCase{"ProgressiveJpegCut",
                   [] {
                     // Here whole later scans are gone, which a lenient decoder could pass off as
                     // a coarser picture. The expected failure shows that the reader insists on
                     // complete data.
                     return jpegCutInScan(
                         encodeJpeg(kJpegWidth, kJpegHeight, 3, JCS_RGB, gradientRgb(), true));
                   },
                   kBadImage},
        // Hundreds of scans would each cost a pass over the whole picture.
        DamageCase{"JpegTooManyScans",
                   [] {
                     // `progressive` stays false because the script itself makes the file
                     // progressive. The file is complete and undamaged, and the scans follow the
                     // header, so the refusal comes from the copy and not from opening it.
                     return encodeJpeg(16, 16, 1, JCS_GRAYSCALE, pattern(256, 3), false,
                                       &bitByBitScans());
                   },
                   kBadImage}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// ---- The layer call by call ----

// A small picture of each format, 16 x 16 or 32 x 16.
Bytes layerFile(const std::string& format) {
  namespace f = fixtures;
  // Names are matched one by one, and whatever matches none of them, "Bmp" included, ends as the
  // 24-bit BMP at the bottom. A misspelt format would therefore test BMP without any warning.
  if (format == "Png") return smallPng();
  if (format == "Jpeg") return smallJpeg();
  Bytes indices = pattern(16 * 16, 5);
  for (uint8_t& v : indices) v %= 4;
  const std::vector<f::Colour> palette = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{9, 99, 199}}};
  if (format == "Gif") return f::gif(16, 16, palette, {f::gifFrame(16, 16, indices)});
  if (format == "Tiff" || format == "TiffTiled") {
    f::TiffRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.compression = COMPRESSION_LZW;
    // A side of 16 makes the whole picture a single tile; 0 asks for no tiles.
    recipe.tileSide = format == "TiffTiled" ? 16 : 0;
    recipe.samples = pattern(16 * 16 * 3, 8);
    return f::tiff(recipe);
  }
  if (format == "Webp") return f::webpLossless(16, 16, pattern(16 * 16 * 4, 6));
  // Lossy data is fine here because the layer tests compare one decoding with another and never
  // with the source pixels.
  if (format == "WebpLossy") return f::webpLossy(16, 16, pattern(16 * 16 * 4, 6), true);
  f::BmpRecipe recipe;
  recipe.width = 16;
  recipe.height = 16;
  if (format == "BmpRle") {
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    recipe.palette = palette;
    // Each row is a run of nine, a run of seven and an end-of-row code, 16 pixels in all. The
    // first run's colour changes with the row, so rows written in the wrong order would show.
    for (int row = 0; row < 16; ++row) recipe.pixels.insert(recipe.pixels.end(), {9, uint8_t(row % 4), 7, 2, 0, 0});
    recipe.pixels.insert(recipe.pixels.end(), {0, 1});
  } else {
    std::vector<uint32_t> values;
    // The multiplication copies the byte into three channels, and the XOR then makes them differ:
    // 0x10 becomes 0x101010 and then 0x022446. The result always fits in 24 bits.
    for (uint8_t v : pattern(16 * 16, 4)) values.push_back(v * 0x10101u ^ 0x123456);
    recipe.pixels = f::bmpRows(values, 16, 16, 24);
  }
  return f::bmp(recipe);
}

class LayerCopy : public testing::TestWithParam<const char*> {
 protected:
  Bytes file() const { return layerFile(GetParam()); }
};

// Buffers are filled with this before a copy, so a byte that no longer has this value was written
// by the layer.
constexpr uint8_t kUntouched = 0xEE;

// Rows land at the stride; the padding and everything past bufferSize stay as they were.
TEST_P(LayerCopy, WritesRowsAtTheStrideAndNothingElse) {
  const Bytes source = file();
  const RgbaImage reference = decode(source);
  const uint32_t width = static_cast<uint32_t>(reference.width);
  const uint32_t height = static_cast<uint32_t>(reference.height);
  const uint32_t rowBytes = width * 4;
  const uint32_t stride = rowBytes + 8;
  // For a picture 16 pixels wide and high the stride is 72 and the size 72 * 15 + 64 = 1144. A
  // layer that demanded stride * height would refuse this buffer, though each row fits.
  const uint32_t bufferSize = stride * (height - 1) + rowBytes;  // no padding after the last row

  Handles h;
  openConverter(source, h);
  // The 16 bytes past bufferSize belong to the vector but not to the size that is passed on, so an
  // overrun is caught by the last check instead of corrupting memory.
  Bytes buffer(bufferSize + 16, kUntouched);
  ASSERT_EQ(h.imaging.copyPixels(h.converter, nullptr, stride, bufferSize, buffer.data()), kSOk);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = &buffer[size_t{y} * stride];
    const uint8_t* expected = reference.pixels.data() + size_t{y} * rowBytes;
    EXPECT_EQ(Bytes(row, row + rowBytes), Bytes(expected, expected + rowBytes)) << "row " << y;
    if (y + 1 < height) {
      EXPECT_EQ(Bytes(row + rowBytes, row + stride), Bytes(stride - rowBytes, kUntouched))
          << "padding of row " << y;
    }
  }
  EXPECT_EQ(Bytes(buffer.begin() + bufferSize, buffer.end()), Bytes(16, kUntouched));
}

TEST_P(LayerCopy, RefusesAShortStrideOrBufferWithoutWriting) {
  Handles h;
  openConverter(file(), h);
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(h.imaging.getSize(h.frame, &width, &height), kSOk);
  const uint32_t stride = width * 4 + 4;
  Bytes buffer(size_t{stride} * height, kUntouched);

  // The stride is one byte short of a row while the buffer is large enough, so only the stride can
  // be at fault. The next call does the reverse: a good stride, and a size one byte short of the
  // last row's end.
  EXPECT_EQ(h.imaging.copyPixels(h.converter, nullptr, width * 4 - 1, static_cast<uint32_t>(buffer.size()),
                                 buffer.data()),
            kEInvalidArg);
  EXPECT_EQ(h.imaging.copyPixels(h.converter, nullptr, stride, stride * (height - 1) + width * 4 - 1,
                                 buffer.data()),
            kWincodecErrInsufficientBuffer);
  // Both refusals must come before the first row is delivered. A layer that noticed the short
  // buffer only on reaching the last row would already have changed this one.
  EXPECT_EQ(buffer, Bytes(buffer.size(), kUntouched));
}

// A reader decodes once; a second copy must read the file again, not fail or repeat stale state.
TEST_P(LayerCopy, SecondCopyGivesTheSamePicture) {
  Handles h;
  openConverter(file(), h);
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(h.imaging.getSize(h.frame, &width, &height), kSOk);
  const uint32_t size = width * 4 * height;
  Bytes first(size, 0);
  Bytes second(size, 0);
  ASSERT_EQ(h.imaging.copyPixels(h.converter, nullptr, width * 4, size, first.data()), kSOk);
  ASSERT_EQ(h.imaging.copyPixels(h.converter, nullptr, width * 4, size, second.data()), kSOk);
  EXPECT_EQ(first, second);
  // Two copies that wrote nothing would be equal as well, since both buffers start as zeros.
  // Comparing with a separate decoding rules that out.
  EXPECT_EQ(first, pixelsOf(decode(file())));
}

// Each object holds what it depends on, so releasing early frees nothing in use.
TEST_P(LayerCopy, ConverterKeepsItsSourcesAlive) {
  const Bytes source = file();
  Handles h;
  openConverter(source, h);
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(h.imaging.getSize(h.frame, &width, &height), kSOk);
  // The size has to be read before this point, as it comes from the frame. `drop` also clears each
  // handle, so the destructor of Handles does not release the same object twice.
  h.drop(h.stream);
  h.drop(h.decoder);
  h.drop(h.frame);
  h.drop(h.factory);
  Bytes pixels(size_t{width} * 4 * height, 0);
  ASSERT_EQ(h.imaging.copyPixels(h.converter, nullptr, width * 4, static_cast<uint32_t>(pixels.size()),
                                 pixels.data()),
            kSOk);
  EXPECT_EQ(pixels, pixelsOf(decode(source)));
}

// The strings serve both as the argument of layerFile and as the test names, so they must match
// its comparisons and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(Formats, LayerCopy,
                         testing::Values("Png", "Jpeg", "Gif", "Tiff", "TiffTiled", "Webp", "WebpLossy",
                                         "Bmp", "BmpRle"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(LinuxImaging, OnlyTheFirstFrameExists) {
  Handles h;
  openConverter(smallPng(), h);
  ImagingObject* second = nullptr;
  EXPECT_TRUE(failed(h.imaging.getFrame(h.decoder, 1, &second)));
  // A failing call must leave the output null, so that a caller who releases its handles in any
  // case does not release a stray pointer.
  EXPECT_EQ(second, nullptr);
}

// A progressive header claiming 20000 x 20000 would need about 1.2 GB of
// coefficient buffers: the copy is refused before they exist.
TEST(LinuxImaging, HugeProgressiveJpegIsRefusedBeforeItsBuffers) {
  constexpr uint32_t kSide = 20000;
  // libjpeg's defaults halve the chroma in both directions, so a pixel costs 1.5 coefficients of 2
  // bytes each. For 400 million pixels that makes the 1.2 GB, although the file itself is tiny.
  Bytes file = encodeJpeg(kJpegWidth, kJpegHeight, 3, JCS_RGB, gradientRgb(), true);
  const uint8_t progressiveFrame[] = {0xFF, 0xC2};
  const size_t at = std::search(file.begin(), file.end(), std::begin(progressiveFrame),
                                std::end(progressiveFrame)) -
                    file.begin();
  // If the marker was not found, `at` equals the file's size and the test stops here. Otherwise
  // the check covers the last byte patched below, at + 8.
  ASSERT_LT(at + 9, file.size());
  for (size_t field : {at + 5, at + 7}) {  // height, then width, big-endian
    // 20000 is 0x4E20, so the two bytes are 0x4E and 0x20. After the marker come two bytes of
    // length and one of precision, which puts the height at +5 and the width at +7.
    file[field] = kSide >> 8;
    file[field + 1] = kSide & 0xFF;
  }

  Handles h;
  openConverter(file, h);
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(h.imaging.getSize(h.frame, &width, &height), kSOk);
  // Confirms that the patch hit the right fields; otherwise the copy could fail, or succeed, for a
  // reason unrelated to the size.
  ASSERT_EQ(width, kSide);
  ASSERT_EQ(height, kSide);
  // Address space only: no page is touched unless the refusal fails.
  const size_t size = size_t{kSide} * 4 * kSide;
  void* buffer = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(buffer, MAP_FAILED);
  EXPECT_EQ(h.imaging.copyPixels(h.converter, nullptr, kSide * 4, static_cast<uint32_t>(size),
                                 static_cast<uint8_t*>(buffer)),
            kEOutOfMemory);
  munmap(buffer, size);
}

TEST(LinuxImaging, MemoryBlocks) {
  ImagingPlatform& imaging = systemImaging();
  MemoryBlock* empty = imaging.allocateMovable(0);
  ASSERT_NE(empty, nullptr);
  // A block of no bytes is still a real block that has to be freed, but locking it gives null.
  // This is what an empty file runs into in the Damaged suite.
  EXPECT_EQ(imaging.lockMemory(empty), nullptr);
  imaging.freeMemory(empty);

  // Without delete-on-release the block outlives its stream.
  MemoryBlock* block = imaging.allocateMovable(3);
  ASSERT_NE(block, nullptr);
  std::memcpy(imaging.lockMemory(block), "abc", 3);
  imaging.unlockMemory(block);
  ImagingObject* stream = nullptr;
  // `false` leaves ownership with the test, which therefore frees the block itself at the end.
  // With `true`, as in openConverter, the stream would do it, and the lock after the release would
  // touch freed memory.
  ASSERT_EQ(imaging.createStreamOnMemory(block, false, &stream), kSOk);
  imaging.release(stream);
  const void* data = imaging.lockMemory(block);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
  imaging.unlockMemory(block);
  imaging.freeMemory(block);
}

TEST(LinuxImaging, ApartmentCountIsPerThreadAndBalancedByDecoding) {
  ImagingPlatform& imaging = systemImaging();
  ASSERT_EQ(imaging.initializeApartment(), kSOk);
  decode(smallPng());  // nested inside: must leave the count as it found it
  // kSFalse means the thread was already initialized, and the call still counts. Had decoding
  // released once too often, the count would have been 0 and this would return kSOk.
  EXPECT_EQ(imaging.initializeApartment(), kSFalse);
  HResult elsewhere = kEFail;
  std::thread([&] {
    // The new thread must get kSOk although the outer thread holds two counts at this moment.
    // `elsewhere` starts as a failure code and is read only after the join.
    elsewhere = imaging.initializeApartment();
    imaging.uninitializeApartment();
  }).join();
  EXPECT_EQ(elsewhere, kSOk);
  imaging.uninitializeApartment();
  imaging.uninitializeApartment();
  // Two releases have matched the two calls above, so kSOk here proves that the count is back at
  // zero. A count leaked by decoding would show as kSFalse. The release that follows leaves the
  // thread clean for later tests.
  EXPECT_EQ(imaging.initializeApartment(), kSOk);
  imaging.uninitializeApartment();
}

TEST(LinuxImaging, ThreadsDecodeIndependently) {
  std::vector<Bytes> files;
  std::vector<Bytes> expected;
  for (const char* format : {"Png", "Jpeg", "Gif", "Tiff", "Webp", "Bmp", "BmpRle"}) {
    files.push_back(layerFile(format));
    // The references are decoded one after another before any thread starts, so a difference later
    // on points to interference between threads.
    expected.push_back(pixelsOf(decode(files.back())));
  }
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // `t` is captured by value because the loop changes it while threads start. The rest is shared
    // by reference: the files and references are only read, and each thread adds to its own
    // element, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        for (size_t f = 0; f < files.size(); ++f) mismatches[t] += pixelsOf(decode(files[f])) != expected[f];
      }
    });
  }
  // Joining must come before the comparison, since it makes the counters final and visible to this
  // thread. The threads only count mismatches, and the one assertion is made here.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quorvel
