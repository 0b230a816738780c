// decodePicture: the codecs called directly give the pixels a lossless file
// was made from, the very pixels of the imaging layer, and say in words what
// is wrong with a file they refuse.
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
using f::pixelsOf;
using f::view;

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
Bytes smallPngPixels() { return f::pattern(7 * 5 * 4, 1); }
Bytes smallPng() { return f::png(7, 5, smallPngPixels()); }
Bytes smallJpeg() { return f::jpeg(13, 7, 3, JCS_RGB, f::pattern(13 * 7 * 3, 2)); }
Bytes smallGif() { return f::gif(9, 4, kFour, {f::gifFrame(9, 4, indices(36, 4))}); }

// The straight RGBA a lossless file was made from, put together from its
// maker's inputs: RGB made opaque, or indices through a palette (the
// transparent index keeps its colour at alpha 0).
Bytes opaque(const Bytes& rgb) {
  Bytes rgba;
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}
Bytes throughPalette(const Bytes& indices, const std::vector<f::Colour>& palette, int transparent = -1) {
  Bytes rgba;
  for (uint8_t i : indices) {
    const f::Colour& c = palette.at(i);
    rgba.insert(rgba.end(), {c[0], c[1], c[2], uint8_t(i == transparent ? 0 : 255)});
  }
  return rgba;
}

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

// Lossless cases name the pixels their file was made from, which both
// paths must give; lossy ones can only be held to each other.
struct PictureCase {
  const char* name;
  int32_t width, height;
  std::function<Bytes()> file;
  std::function<Bytes()> pixels;  // empty: lossy
};
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class DirectDecoding : public testing::TestWithParam<PictureCase> {};

TEST_P(DirectDecoding, GivesTheFilesPixelsAsTheImagingLayerDoes) {
  const PictureCase& c = GetParam();
  const Bytes file = c.file();
  const RgbaImage direct = decodePicture(view(file));
  const RgbaImage layered = decodePngToRgba(view(file));
  ASSERT_EQ(direct.width, c.width);
  ASSERT_EQ(direct.height, c.height);
  ASSERT_EQ(direct.channels, 4);
  ASSERT_EQ(direct.pixels.size(), size_t(direct.width) * direct.height * 4);
  if (c.pixels) {
    EXPECT_EQ(pixelsOf(direct), c.pixels());
  }
  ASSERT_EQ(layered.width, c.width);
  ASSERT_EQ(layered.height, c.height);
  EXPECT_EQ(pixelsOf(layered), pixelsOf(direct));
}

// Two bits an index, leftmost pixel in the high bits: 0x1B is 0 1 2 3, 0xE4
// is 3 2 1 and the padding.
const Bytes kPaletteRow = {0, 1, 2, 3, 3, 2, 1};
Bytes palette2BitPng() {
  Bytes packed;
  for (int row = 0; row < 3; ++row) packed.insert(packed.end(), {0x1B, 0xE4});
  return f::png(7, 3, packed, SPNG_COLOR_TYPE_INDEXED, 2, &kFour);
}

// 16-bit samples go to the encoder host-endian (little-endian here); eight
// bits keep each one's high byte.
Bytes grey16Samples() { return f::pattern(30, 6); }
Bytes grey16Pixels() {
  const Bytes samples = grey16Samples();
  Bytes rgba;
  for (size_t i = 0; i < samples.size(); i += 2) {
    const uint8_t high = samples[i + 1];
    rgba.insert(rgba.end(), {high, high, high, 255});
  }
  return rgba;
}

f::GifFrame interlacedTransparentFrame() {
  f::GifFrame frame = f::gifFrame(5, 11, indices(55, 4));
  frame.interlaced = true;
  frame.transparent = 2;
  return frame;
}

// Associated alpha from alphas that divide 255, each colour at most its
// alpha, so that straight colour is stored * (255 / alpha) exactly; alpha 0
// has colour 0. Stored with column 0 on the right.
constexpr uint32_t kTiffW = 7, kTiffH = 5;
Bytes premultipliedSamples() {
  const uint8_t alphas[] = {255, 85, 51, 17, 0};
  const Bytes seed = f::pattern(kTiffW * kTiffH * 4, 8);
  Bytes samples;
  for (size_t p = 0; p < kTiffW * kTiffH; ++p) {
    const uint8_t a = alphas[seed[4 * p + 3] % 5];
    for (int c = 0; c < 3; ++c) samples.push_back(uint8_t(seed[4 * p + c] % (a + 1)));
    samples.push_back(a);
  }
  return samples;
}
Bytes mirroredTiff() {
  f::TiffRecipe recipe = tiffRecipe(kTiffW, kTiffH);
  recipe.samplesPerPixel = 4;
  recipe.extraSample = EXTRASAMPLE_ASSOCALPHA;
  recipe.orientation = ORIENTATION_TOPRIGHT;
  recipe.samples = premultipliedSamples();
  return f::tiff(recipe);
}
Bytes mirroredTiffPixels() {
  const Bytes stored = premultipliedSamples();
  Bytes rgba;
  for (uint32_t y = 0; y < kTiffH; ++y) {
    for (uint32_t x = 0; x < kTiffW; ++x) {
      const uint8_t* s = &stored[(size_t{y} * kTiffW + (kTiffW - 1 - x)) * 4];
      const unsigned scale = s[3] == 0 ? 0 : 255 / s[3];
      rgba.insert(rgba.end(), {uint8_t(s[0] * scale), uint8_t(s[1] * scale), uint8_t(s[2] * scale), s[3]});
    }
  }
  return rgba;
}

Bytes webpFirstFramePixels() { return f::pattern(5 * 3 * 4, 1); }

// 24-bit values stored blue first, the bottom row first.
std::vector<uint32_t> bmp24Values() {
  std::vector<uint32_t> values;
  for (uint8_t v : f::pattern(15, 4)) values.push_back(v * 0x10101u ^ 0x123456);
  return values;
}
Bytes bmp24Pixels() {
  const std::vector<uint32_t> values = bmp24Values();
  Bytes rgba;
  for (int y = 2; y >= 0; --y) {
    for (int x = 0; x < 5; ++x) {
      const uint32_t v = values[size_t(y) * 5 + x];
      rgba.insert(rgba.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255});
    }
  }
  return rgba;
}

// The runs from the bottom row: five of 1 and two of 3; seven of 2; three
// of 0, then the end of the picture, past which it stays transparent black.
Bytes bmpRle8Pixels() {
  Bytes rgba = throughPalette({0, 0, 0}, kFour);
  rgba.resize(7 * 4, 0);
  const Bytes below = throughPalette({2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 3, 3}, kFour);
  rgba.insert(rgba.end(), below.begin(), below.end());
  return rgba;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DirectDecoding,
    testing::Values(
        PictureCase{"PngRgba", 7, 5, smallPng, smallPngPixels},
        PictureCase{"PngPalette2Bit", 7, 3, palette2BitPng,
                    [] {
                      Bytes rows;
                      for (int row = 0; row < 3; ++row) rows.insert(rows.end(), kPaletteRow.begin(), kPaletteRow.end());
                      return throughPalette(rows, kFour);
                    }},
        PictureCase{"PngGrey16", 5, 3,
                    [] { return f::png(5, 3, grey16Samples(), SPNG_COLOR_TYPE_GRAYSCALE, 16); }, grey16Pixels},
        PictureCase{"JpegRgb", 13, 7, smallJpeg, nullptr},
        PictureCase{"JpegProgressive", 13, 7,
                    [] { return f::jpeg(13, 7, 3, JCS_RGB, f::pattern(13 * 7 * 3, 2), true); }, nullptr},
        PictureCase{"JpegCmyk", 9, 5, [] { return f::jpeg(9, 5, 4, JCS_CMYK, f::pattern(9 * 5 * 4, 7)); },
                    nullptr},
        PictureCase{"Gif", 9, 4, smallGif, [] { return throughPalette(indices(36, 4), kFour); }},
        PictureCase{"GifInterlacedTransparent", 5, 11,
                    [] { return f::gif(5, 11, kFour, {interlacedTransparentFrame()}); },
                    [] { return throughPalette(indices(55, 4), kFour, 2); }},
        PictureCase{"TiffLzw", 7, 5,
                    [] {
                      f::TiffRecipe recipe = tiffRecipe(7, 5);
                      recipe.compression = COMPRESSION_LZW;
                      return f::tiff(recipe);
                    },
                    [] { return opaque(tiffRecipe(7, 5).samples); }},
        PictureCase{"TiffMirroredWithAlpha", kTiffW, kTiffH, mirroredTiff, mirroredTiffPixels},
        PictureCase{"WebpLossless", 7, 5, [] { return f::webpLossless(7, 5, f::pattern(7 * 5 * 4, 9)); },
                    [] { return f::pattern(7 * 5 * 4, 9); }},
        PictureCase{"WebpLossy", 9, 5, [] { return f::webpLossy(9, 5, f::pattern(9 * 5 * 4, 9), true); },
                    nullptr},
        PictureCase{"WebpAnimationFirstFrame", 5, 3,
                    [] {
                      return f::webpAnimation(12, 8, {{2, 2, 5, 3, webpFirstFramePixels()},
                                                      {0, 0, 12, 8, f::pattern(12 * 8 * 4, 2)}});
                    },
                    webpFirstFramePixels},
        PictureCase{"Bmp24BottomUp", 5, 3,
                    [] {
                      f::BmpRecipe recipe;
                      recipe.width = 5;
                      recipe.height = 3;
                      recipe.pixels = f::bmpRows(bmp24Values(), 5, 3, 24);
                      return f::bmp(recipe);
                    },
                    bmp24Pixels},
        PictureCase{"BmpRle8", 7, 3,
                    [] {
                      f::BmpRecipe recipe;
                      recipe.width = 7;
                      recipe.height = 3;
                      recipe.bitsPerPixel = 8;
                      recipe.compression = 1;
                      recipe.palette = kFour;
                      recipe.pixels = {5, 1, 2, 3, 0, 0, 7, 2, 0, 0, 3, 0, 0, 1};
                      return f::bmp(recipe);
                    },
                    bmpRle8Pixels}),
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
const std::string kHeic = kNotAPicture +
                          ". HEIC photos are not read yet: export it as JPEG, or set the camera to Most Compatible";
const std::string kAvif = kNotAPicture + ". AVIF pictures are not read yet: export it as JPEG or PNG";

// An ISO-BMFF file's leading ftyp box: its size (declared, or the brands'
// own), the brands, then a few bytes of a box that follows.
Bytes ftyp(const std::string& major, const std::vector<std::string>& compatible, uint32_t declared = 0,
           const std::string& after = "mdat") {
  const uint32_t size = declared != 0 ? declared : static_cast<uint32_t>(16 + 4 * compatible.size());
  Bytes file = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                static_cast<uint8_t>(size), 'f', 't', 'y', 'p'};
  const auto put = [&](const std::string& text) { file.insert(file.end(), text.begin(), text.end()); };
  put(major);
  put(std::string(4, '\0'));
  for (const std::string& brand : compatible) put(brand);
  put(std::string{0, 0, 0, 8});
  put(after);
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedPicture,
    testing::Values(
        BadCase{"Empty", [] { return Bytes{}; }, kNotAPicture + ". The file is empty: it holds no bytes"},
        BadCase{"PlainText", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; }, kNotAPicture},
        BadCase{"RiffButNotWebp",
                [] { return Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}; }, kNotAPicture},
        // HEIF and AVIF, told by any of their brands; their kin, by none.
        BadCase{"HeicOfAPhone", [] { return ftyp("heic", {"mif1", "heic"}); }, kHeic},
        BadCase{"HeifByCompatibleBrand", [] { return ftyp("mif1", {"heix"}); }, kHeic},
        BadCase{"HeifSequence", [] { return ftyp("msf1", {}); }, kHeic},
        BadCase{"HevcSequence", [] { return ftyp("hevc", {"msf1"}); }, kHeic},
        BadCase{"Avif", [] { return ftyp("avif", {"mif1", "miaf"}); }, kAvif},
        BadCase{"AvifOnlyCompatible", [] { return ftyp("mif1", {"miaf", "avif"}); }, kAvif},
        BadCase{"AvifSequence", [] { return ftyp("avis", {"msf1"}); }, kAvif},
        BadCase{"Mp4Video", [] { return ftyp("isom", {"iso2", "mp41"}); }, kNotAPicture},
        // The box ends before "heic": what follows is not its brands.
        BadCase{"BrandPastTheBox", [] { return ftyp("isom", {"mp41"}, 16, "heic"); }, kNotAPicture},
        BadCase{"BoxLongerThanTheFile", [] { return ftyp("isom", {"mp41", "heic"}, 4096); }, kHeic},
        BadCase{"FtypCutBeforeItsBrand", [] { return cut(ftyp("heic", {}), 11); }, kNotAPicture},
        BadCase{"FtypNotAtFour", [] { return Bytes{0, 0, 0, 0, 0, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}; },
                kNotAPicture},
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
