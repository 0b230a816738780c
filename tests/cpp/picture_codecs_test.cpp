// decodePicture: the codecs called directly give the very pixels of the
// imaging layer, and say in words what is wrong with a file they refuse.
#include "image/picture_codecs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format_fixtures.h"
#include "image/picture_decoder.h"

namespace quorvel {
namespace {

namespace f = fixtures;
using f::Bytes;

ByteView view(const Bytes& file) { return {file.data(), file.size()}; }

Bytes pixelsOf(const RgbaImage& image) {
  return Bytes(image.pixels.data(), image.pixels.data() + image.pixels.size());
}

Bytes cut(Bytes file, size_t size) {
  file.resize(size);
  return file;
}

const std::vector<f::Colour> kFour = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{9, 99, 199}}};

Bytes indices(size_t count, unsigned modulo) {
  Bytes out = f::pattern(count, 3);
  for (uint8_t& v : out) v = uint8_t(v % modulo);
  return out;
}

// Odd widths throughout, so that a wrong row length cannot pass unseen.
Bytes smallPng() { return f::png(7, 5, f::pattern(7 * 5 * 4, 1)); }
Bytes smallJpeg() { return f::jpeg(13, 7, 3, JCS_RGB, f::pattern(13 * 7 * 3, 2)); }
Bytes smallGif() { return f::gif(9, 4, kFour, {f::gifFrame(9, 4, indices(36, 4))}); }

f::TiffRecipe tiffRecipe(uint32_t width, uint32_t height) {
  f::TiffRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.samples = f::pattern(size_t{width} * height * 3, 4);
  return recipe;
}

// A legal progressive script that sends each coefficient bit by bit: 704
// scans, past the reader's limit.
Bytes jpegOfManyScans() {
  std::vector<jpeg_scan_info> scans;
  for (int k = 0; k < 64; ++k) {
    scans.push_back({1, {0}, k, k, 0, 10});
    for (int bit = 10; bit > 0; --bit) scans.push_back({1, {0}, k, k, bit, bit - 1});
  }
  const Bytes grey = f::pattern(16 * 16, 5);
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* file = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &file, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  info.scan_info = scans.data();
  info.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < 16) {
    JSAMPROW row = const_cast<uint8_t*>(&grey[size_t{info.next_scanline} * 16]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  Bytes bytes(file, file + size);
  std::free(file);
  jpeg_destroy_compress(&info);
  return bytes;
}

// A one-pixel TIFF whose width field is rewritten as a 32-bit 2^31.
Bytes tiffTooWide() {
  f::TiffRecipe recipe = tiffRecipe(1, 1);
  recipe.rowsPerStrip = 1;
  Bytes file = f::tiff(recipe);
  const uint32_t directory = f::readLe32Of(file, 4);
  const unsigned entries = file.at(directory) | file.at(directory + 1) << 8;
  for (unsigned i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + size_t{12} * i;
    if ((file.at(entry) | file.at(entry + 1) << 8) != 256) continue;  // ImageWidth
    file.at(entry + 2) = 4;  // LONG
    file.at(entry + 3) = 0;
    f::setLe32(file, entry + 8, 0x80000000u);
    return file;
  }
  throw std::runtime_error("TIFF fixture: no width");
}

// ---- Pixels ----

struct PictureCase {
  const char* name;
  std::function<Bytes()> file;
};
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class DirectDecoding : public testing::TestWithParam<PictureCase> {};

TEST_P(DirectDecoding, GivesThePixelsOfTheImagingLayer) {
  const Bytes file = GetParam().file();
  const RgbaImage direct = decodePicture(view(file));
  const RgbaImage layered = decodePngToRgba(view(file));
  ASSERT_EQ(direct.width, layered.width);
  ASSERT_EQ(direct.height, layered.height);
  ASSERT_EQ(direct.channels, 4);
  ASSERT_EQ(direct.pixels.size(), size_t(direct.width) * direct.height * 4);
  EXPECT_EQ(pixelsOf(direct), pixelsOf(layered));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DirectDecoding,
    testing::Values(
        PictureCase{"PngRgba", smallPng},
        PictureCase{"PngPalette2Bit",
                    [] {
                      Bytes packed;
                      for (int row = 0; row < 3; ++row) packed.insert(packed.end(), {0x1B, 0xE4});
                      return f::png(7, 3, packed, SPNG_COLOR_TYPE_INDEXED, 2, &kFour);
                    }},
        PictureCase{"PngGrey16",
                    [] { return f::png(5, 3, f::pattern(30, 6), SPNG_COLOR_TYPE_GRAYSCALE, 16); }},
        PictureCase{"JpegRgb", smallJpeg},
        PictureCase{"JpegProgressive",
                    [] { return f::jpeg(13, 7, 3, JCS_RGB, f::pattern(13 * 7 * 3, 2), true); }},
        PictureCase{"JpegCmyk", [] { return f::jpeg(9, 5, 4, JCS_CMYK, f::pattern(9 * 5 * 4, 7)); }},
        PictureCase{"Gif", smallGif},
        PictureCase{"GifInterlacedTransparent",
                    [] {
                      f::GifFrame frame = f::gifFrame(5, 11, indices(55, 4));
                      frame.interlaced = true;
                      frame.transparent = 2;
                      return f::gif(5, 11, kFour, {frame});
                    }},
        PictureCase{"TiffLzw",
                    [] {
                      f::TiffRecipe recipe = tiffRecipe(7, 5);
                      recipe.compression = COMPRESSION_LZW;
                      return f::tiff(recipe);
                    }},
        PictureCase{"TiffMirroredWithAlpha",
                    [] {
                      f::TiffRecipe recipe = tiffRecipe(7, 5);
                      recipe.samplesPerPixel = 4;
                      recipe.extraSample = EXTRASAMPLE_ASSOCALPHA;
                      recipe.orientation = ORIENTATION_TOPRIGHT;
                      recipe.samples = f::pattern(7 * 5 * 4, 8);
                      return f::tiff(recipe);
                    }},
        PictureCase{"WebpLossless", [] { return f::webpLossless(7, 5, f::pattern(7 * 5 * 4, 9)); }},
        PictureCase{"WebpLossy", [] { return f::webpLossy(9, 5, f::pattern(9 * 5 * 4, 9), true); }},
        PictureCase{"WebpAnimationFirstFrame",
                    [] {
                      return f::webpAnimation(12, 8, {{2, 2, 5, 3, f::pattern(5 * 3 * 4, 1)},
                                                      {0, 0, 12, 8, f::pattern(12 * 8 * 4, 2)}});
                    }},
        PictureCase{"Bmp24BottomUp",
                    [] {
                      f::BmpRecipe recipe;
                      recipe.width = 5;
                      recipe.height = 3;
                      std::vector<uint32_t> values;
                      for (uint8_t v : f::pattern(15, 4)) values.push_back(v * 0x10101u ^ 0x123456);
                      recipe.pixels = f::bmpRows(values, 5, 3, 24);
                      return f::bmp(recipe);
                    }},
        PictureCase{"BmpRle8",
                    [] {
                      f::BmpRecipe recipe;
                      recipe.width = 7;
                      recipe.height = 3;
                      recipe.bitsPerPixel = 8;
                      recipe.compression = 1;
                      recipe.palette = kFour;
                      recipe.pixels = {5, 1, 2, 3, 0, 0, 7, 2, 0, 0, 3, 0, 0, 1};
                      return f::bmp(recipe);
                    }}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// ---- Failures ----

struct BadCase {
  const char* name;
  std::function<Bytes()> file;
  std::string message;
};
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class RefusedPicture : public testing::TestWithParam<BadCase> {};

TEST_P(RefusedPicture, SaysWhatIsWrong) {
  const Bytes file = GetParam().file();
  std::string message = "(decoded)";
  try {
    decodePicture(view(file));
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, GetParam().message);
}

const std::string kNotAPicture = "Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP)";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedPicture,
    testing::Values(
        BadCase{"Empty", [] { return Bytes{}; }, kNotAPicture},
        BadCase{"PlainText", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; }, kNotAPicture},
        BadCase{"RiffButNotWebp",
                [] { return Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}; }, kNotAPicture},
        BadCase{"PngSignatureOnly", [] { return cut(smallPng(), 8); },
                "Damaged PNG header: end of stream"},
        BadCase{"PngHeaderChecksum",
                [] {
                  Bytes file = smallPng();
                  file[f::pngChunk(file, "IHDR") + 10] ^= 0x20;
                  return file;
                },
                "Damaged PNG header: invalid chunk checksum"},
        BadCase{"PngCutInImageData",
                [] { return cut(smallPng(), f::pngChunk(smallPng(), "IDAT") + 30); },
                "Damaged PNG picture data: end of stream"},
        BadCase{"PngIndexPastPalette",
                [] {
                  const std::vector<f::Colour> two = {{{1, 2, 3}}, {{4, 5, 6}}};
                  return f::png(4, 1, {0x1B}, SPNG_COLOR_TYPE_INDEXED, 2, &two);
                },
                "Damaged PNG picture data: a pixel's index lies past the end of the palette"},
        BadCase{"JpegCutInHeader", [] { return cut(smallJpeg(), 100); },
                "Damaged JPEG header: Premature end of JPEG file"},
        BadCase{"JpegCutInScan", [] { return cut(smallJpeg(), f::jpegMarker(smallJpeg(), 0xDA) + 40); },
                "Damaged JPEG picture data: Premature end of JPEG file"},
        BadCase{"JpegTooManyScans", jpegOfManyScans,
                "Damaged JPEG picture data: more than 500 progressive scans"},
        // A screen of 1 x 1 without a palette, then the trailer.
        BadCase{"GifWithoutPicture",
                [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}; },
                "Damaged GIF header: the file holds no picture"},
        BadCase{"GifCutInImageData", [] { return cut(smallGif(), smallGif().size() - 8); },
                "Damaged GIF picture data: Failed to read from given file"},
        BadCase{"TiffCutInDirectory", [] { return cut(f::tiff(tiffRecipe(4, 4)), 40); },
                "Damaged TIFF header: Can not read TIFF directory count"},
        BadCase{"TiffUnreadableKind",
                [] {
                  f::TiffRecipe recipe = tiffRecipe(4, 4);
                  recipe.photometric = PHOTOMETRIC_SEPARATED;
                  return f::tiff(recipe);
                },
                "Damaged TIFF header: Sorry, can not handle separated image with Samples/pixel=3"},
        BadCase{"TiffTooLarge", tiffTooWide, "TIFF picture too large: 2147483648 x 1 pixels"},
        BadCase{"WebpCutInHeader", [] { return cut(f::webpLossless(8, 8, f::pattern(256, 3)), 20); },
                "Damaged WebP header: not enough data"},
        BadCase{"WebpCutInImageData",
                [] {
                  const Bytes file = f::webpLossless(8, 8, f::pattern(256, 3));
                  return cut(file, file.size() - 10);
                },
                "Damaged WebP picture data: not enough data"},
        BadCase{"BmpWithoutColumns",
                [] {
                  f::BmpRecipe recipe;
                  recipe.height = 4;
                  return f::bmp(recipe);
                },
                "Empty BMP picture: 0 x 4 pixels"},
        BadCase{"BmpCutShort",
                [] {
                  f::BmpRecipe recipe;
                  recipe.width = 5;
                  recipe.height = 3;
                  recipe.pixels = Bytes(32, 0);  // two of three rows of 16 bytes
                  return f::bmp(recipe);
                },
                "Damaged BMP picture data: the file ends before its last row"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
