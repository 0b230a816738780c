// Pictures handed over a band of rows at a time: every reader gives the
// same pixels over many bands as its file holds (the rows of interlaced,
// bottom-up, mirrored, run-length and cropped files put back in order), the
// imaging layer serves any rectangle, and the shell sampler fed stored rows
// through a layout reads the turned picture's pixels exactly.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format_fixtures.h"
#include "imaging_handles.h"
#include "geometry/globe_options.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "image/picture_codecs.h"
#include "image/picture_decoder.h"
#include "image/picture_orientation.h"
#include "image/pixel_sink.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/preview_pipeline.h"
#include "test_support.h"

namespace quorvel {
namespace {

namespace f = fixtures;
using f::Bytes;
using f::pixelsOf;
using f::view;
using testing_support::copyPicture;
using testing_support::expectRuntimeError;
using testing_support::makePicture;
using testing_support::Rgba;

// ---- Readers over many bands ----

struct Picture {
  Bytes file;
  uint32_t width;
  uint32_t height;
  Bytes rgba;  // what the file shows, top row first
};

struct BandCase {
  const char* name;
  std::function<Picture()> make;
};
void PrintTo(const BandCase& c, std::ostream* out) { *out << c.name; }

const std::vector<f::Colour> kFour = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{9, 99, 199}}};

Bytes opaque(const Bytes& rgb) {
  Bytes rgba;
  rgba.reserve(rgb.size() / 3 * 4);
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

Bytes throughPalette(const Bytes& indices) {
  Bytes rgba;
  rgba.reserve(indices.size() * 4);
  for (uint8_t i : indices) rgba.insert(rgba.end(), {kFour[i][0], kFour[i][1], kFour[i][2], 255});
  return rgba;
}

// Rows top to bottom as the picture shows them, from rows as stored.
Bytes turnedOver(const Bytes& rows, uint32_t height) {
  const size_t rowBytes = rows.size() / height;
  Bytes out;
  for (uint32_t y = height; y-- > 0;) out.insert(out.end(), rows.begin() + y * rowBytes, rows.begin() + (y + 1) * rowBytes);
  return out;
}
Bytes mirrored(Bytes rgba, uint32_t width) {
  for (size_t row = 0; row < rgba.size(); row += size_t{width} * 4) {
    for (uint32_t l = 0, r = width - 1; l < r; ++l, --r) {
      for (int c = 0; c < 4; ++c) std::swap(rgba[row + l * 4 + c], rgba[row + r * 4 + c]);
    }
  }
  return rgba;
}

// Wide pictures: 16 to 64 rows fill a band, so 40 to 150 rows are three.
Picture pngCase(bool interlaced, bool indexed) {
  const uint32_t w = 65536, h = 40;
  if (!indexed) {
    const Bytes rgba = f::pattern(size_t{w} * h * 4, 3);
    return {f::png(w, h, rgba, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, nullptr, interlaced), w, h, rgba};
  }
  Bytes indices = f::pattern(size_t{w} * h, 5);
  Bytes packed(size_t{w} / 4 * h, 0);
  for (size_t i = 0; i < indices.size(); ++i) {
    indices[i] %= 4;
    packed[i / 4] |= uint8_t(indices[i] << (6 - 2 * (i % 4)));
  }
  return {f::png(w, h, packed, SPNG_COLOR_TYPE_INDEXED, 2, &kFour, interlaced), w, h, throughPalette(indices)};
}

Picture gifCase(bool interlaced) {
  const uint32_t w = 65535, h = 40;
  Bytes indices = f::pattern(size_t{w} * h, 7);
  for (uint8_t& v : indices) v %= 4;
  f::GifFrame frame = f::gifFrame(w, h, indices);
  frame.interlaced = interlaced;
  return {f::gif(w, h, kFour, {frame}), w, h, throughPalette(indices)};
}

Picture tiffCase(uint16_t orientation, uint32_t rowsPerStrip, uint16_t compression, uint32_t tileSide = 0) {
  f::TiffRecipe recipe;
  recipe.width = 65536;
  recipe.height = 40;
  recipe.orientation = orientation;
  recipe.rowsPerStrip = rowsPerStrip;
  recipe.compression = compression;
  recipe.tileSide = tileSide;
  recipe.samples = f::pattern(size_t{recipe.width} * recipe.height * 3, 9);
  Bytes shown = opaque(recipe.samples);
  if (orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT) {
    shown = turnedOver(shown, recipe.height);
  }
  if (orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT) {
    shown = mirrored(std::move(shown), recipe.width);
  }
  return {f::tiff(recipe), recipe.width, recipe.height, shown};
}

Picture bmpCase(bool topDown) {
  const uint32_t w = 65536, h = 40;
  std::vector<uint32_t> values(size_t{w} * h);
  const Bytes rgb = f::pattern(values.size() * 3, 11);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = uint32_t{rgb[3 * i + 2]} | uint32_t{rgb[3 * i + 1]} << 8 | uint32_t{rgb[3 * i]} << 16;
  }
  f::BmpRecipe recipe;
  recipe.width = int32_t(w);
  recipe.height = topDown ? -int32_t(h) : int32_t(h);
  recipe.pixels = f::bmpRows(values, w, h, 24);
  const Bytes stored = opaque(rgb);
  return {f::bmp(recipe), w, h, topDown ? stored : turnedOver(stored, h)};
}

// 140000 rows of 64 pixels: nine bands, a note every third row. Each row is
// two runs; every 997th row is followed by two rows a move skips, and the
// stream ends 100 rows early.
Picture bmpRleCase() {
  const uint32_t w = 64, h = 140000;
  f::BmpRecipe recipe;
  recipe.width = int32_t(w);
  recipe.height = int32_t(h);
  recipe.bitsPerPixel = 8;
  recipe.compression = 1;
  recipe.palette = {kFour.begin(), kFour.end()};
  Bytes stored(size_t{w} * h * 4, 0);  // file rows from the bottom; skipped pixels transparent black
  for (uint32_t r = 0; r < h - 100;) {
    const uint32_t first = r % 50 + 1;
    const uint8_t a = uint8_t(r % 4);
    const uint8_t b = uint8_t((r / 4) % 4);
    recipe.pixels.insert(recipe.pixels.end(), {uint8_t(first), a, uint8_t(w - first), b, 0, 0});
    for (uint32_t x = 0; x < w; ++x) {
      const f::Colour& c = kFour[x < first ? a : b];
      const uint8_t pixel[4] = {c[0], c[1], c[2], 255};
      std::memcpy(&stored[(size_t{r} * w + x) * 4], pixel, 4);
    }
    ++r;
    if (r % 997 == 1 && r + 3 < h - 100) {  // rows r and r + 1 left out
      recipe.pixels.insert(recipe.pixels.end(), {0, 2, 0, 2});
      r += 2;
    }
  }
  recipe.pixels.insert(recipe.pixels.end(), {0, 1});
  return {f::bmp(recipe), w, h, turnedOver(stored, h)};
}

// Reference pixels from libjpeg's own decoding of the whole picture.
Picture jpegCase(bool progressive) {
  const uint32_t w = 8192, h = 400;  // 128 rows a band
  Bytes rgb(size_t{w} * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i / 3 % w) / 40 + (i / 3 / w) / 3 + (i % 3) * 50);
  const Bytes file = f::jpeg(w, h, 3, JCS_RGB, rgb, progressive);
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  Bytes reference(size_t{w} * h * 4);
  while (info.output_scanline < h) {
    JSAMPROW row = &reference[size_t{info.output_scanline} * w * 4];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return {file, w, h, reference};
}

// Reference pixels from libwebp's own decoding of the whole picture. The
// reader crops bands of 16 MiB, 256 of these rows: 600 rows are three.
Picture webpCase(bool lossless, bool alpha = false) {
  const uint32_t w = 16383, h = 600;
  Bytes rgba(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      p[0] = uint8_t(x / 64);
      p[1] = uint8_t(y * 3);
      p[2] = uint8_t((x + y) / 32);
      p[3] = alpha ? uint8_t(x / 100 + y) : 255;
    }
  }
  const Bytes file = lossless ? f::webpLossless(w, h, rgba) : f::webpLossy(w, h, rgba, alpha);
  int width = 0;
  int height = 0;
  uint8_t* decoded = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
  if (decoded == nullptr) throw std::runtime_error("libwebp cannot decode the fixture");
  Bytes reference(decoded, decoded + size_t{w} * h * 4);
  WebPFree(decoded);
  return {file, w, h, reference};
}

class ManyBands : public testing::TestWithParam<BandCase> {};

TEST_P(ManyBands, GiveTheFilesPixelsOnBothPaths) {
  const Picture p = GetParam().make();
  ASSERT_GT(p.height, rowsPerBand(p.width, p.height) * 2) << "fewer than three bands";
  const RgbaImage direct = decodePicture(view(p.file));
  EXPECT_EQ(direct.width, int32_t(p.width));
  EXPECT_TRUE(pixelsOf(direct) == p.rgba) << "the package's decoding";
  EXPECT_TRUE(pixelsOf(decodePngToRgba(view(p.file))) == p.rgba) << "generateSTL's decoding";
}

// Rectangles in any order and of any width, as the system component serves
// them: a rectangle above the last one read reads the file again.
TEST_P(ManyBands, TheLayerServesAnyRectangle) {
  const Picture p = GetParam().make();
  Handles handles;
  openConverter(p.file, handles);
  if (testing::Test::HasFatalFailure()) return;
  ImagingPlatform& imaging = handles.imaging;
  ImagingObject* converter = handles.converter;
  const int32_t w = int32_t(p.width);
  const int32_t h = int32_t(p.height);
  for (const PixelRect& rect : {PixelRect{w / 3, h / 2, w / 3, 3}, PixelRect{0, 1, w, 2}, PixelRect{w - 1, h - 1, 1, 1},
                                PixelRect{5, 0, 7, h}}) {
    const uint32_t stride = uint32_t(rect.width) * 4;
    Bytes pixels(size_t{stride} * rect.height);
    ASSERT_EQ(imaging.copyPixels(converter, &rect, stride, uint32_t(pixels.size()), pixels.data()), kSOk);
    Bytes expected;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
      const auto row = p.rgba.begin() + (size_t(y) * p.width + size_t(rect.x)) * 4;
      expected.insert(expected.end(), row, row + stride);
    }
    EXPECT_TRUE(pixels == expected) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
  }
  const PixelRect outside{0, h - 1, w, 2};
  Bytes spare(size_t(w) * 8);
  EXPECT_EQ(imaging.copyPixels(converter, &outside, uint32_t(w) * 4, uint32_t(spare.size()), spare.data()),
            kEInvalidArg);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ManyBands,
    testing::Values(BandCase{"PngRgba", [] { return pngCase(false, false); }},
                    BandCase{"PngInterlacedRgba", [] { return pngCase(true, false); }},
                    BandCase{"PngInterlacedPalette", [] { return pngCase(true, true); }},
                    BandCase{"Gif", [] { return gifCase(false); }},
                    BandCase{"GifInterlaced", [] { return gifCase(true); }},
                    BandCase{"TiffStrips", [] { return tiffCase(ORIENTATION_TOPLEFT, 4, COMPRESSION_NONE); }},
                    // One strip larger than a band: read a scanline at a time.
                    BandCase{"TiffOneStrip", [] { return tiffCase(ORIENTATION_TOPLEFT, 40, COMPRESSION_LZW); }},
                    BandCase{"TiffStripsFromTheBottom", [] { return tiffCase(ORIENTATION_BOTLEFT, 4, COMPRESSION_NONE); }},
                    BandCase{"TiffOneStripFromTheBottom",
                             [] { return tiffCase(ORIENTATION_BOTRIGHT, 40, COMPRESSION_LZW); }},
                    BandCase{"TiffMirrored", [] { return tiffCase(ORIENTATION_TOPRIGHT, 4, COMPRESSION_LZW); }},
                    BandCase{"TiffTiled", [] { return tiffCase(ORIENTATION_TOPLEFT, 0, COMPRESSION_LZW, 16); }},
                    BandCase{"BmpFromTheBottom", [] { return bmpCase(false); }},
                    BandCase{"BmpFromTheTop", [] { return bmpCase(true); }},
                    BandCase{"BmpRle", bmpRleCase},
                    BandCase{"WebpLossless", [] { return webpCase(true); }},
                    BandCase{"WebpLossy", [] { return webpCase(false); }},
                    BandCase{"WebpLosslessAlpha", [] { return webpCase(true, true); }},
                    BandCase{"WebpLossyAlpha", [] { return webpCase(false, true); }},
                    BandCase{"Jpeg", [] { return jpegCase(false); }},
                    BandCase{"JpegProgressive", [] { return jpegCase(true); }}),
    [](const testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

// ---- The sampler through a layout ----

std::vector<WallSample> wallsOf(const ShellSampler& sampler) {
  std::vector<WallSample> walls;
  std::vector<WallSample> ring(sampler.grid().segments);
  for (uint32_t i = 0; i < sampler.grid().rings(); ++i) {
    sampler.sampleRing(i, ring.data());
    walls.insert(walls.end(), ring.begin(), ring.end());
  }
  return walls;
}

// The stored rows in bands of `band`, as a decoder hands them over.
ShellSampler streamed(const RgbaImage& stored, int orientation, const GlobeOptions& options, uint32_t band) {
  const GlobeParams params;
  ShellSampler sampler(storedLayout(stored.width, stored.height, orientation), params, options);
  const size_t rowBytes = size_t(stored.width) * 4;
  for (uint32_t y = 0; y < uint32_t(stored.height); y += band) {
    const uint32_t rows = std::min<uint32_t>(band, uint32_t(stored.height) - y);
    sampler.addRows(y, rows, stored.pixels.data() + y * rowBytes, rowBytes);
  }
  EXPECT_TRUE(sampler.complete());
  return sampler;
}

// Nearest sampling reads the very pixels of the turned, mirrored picture;
// area sampling sums the same pixels in another order.
void expectSameWalls(const std::vector<WallSample>& a, const std::vector<WallSample>& b, bool exact,
                     const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  double worst = 0;
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max({worst, std::fabs(a[i].inset - b[i].inset), std::fabs(a[i].thickness - b[i].thickness)});
    differing += a[i].inset != b[i].inset || a[i].thickness != b[i].thickness;
  }
  if (exact) {
    EXPECT_EQ(differing, 0u) << what;
  } else {
    EXPECT_LT(worst, 1e-12) << what;
  }
}

TEST(StreamedSampling, EveryOrientationReadsTheTurnedPicturesPixels) {
  const RgbaImage stored = makePicture(37, 23, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(x * 7), uint8_t(y * 11), uint8_t((x * y) % 251), uint8_t(255 - x)};
  });
  std::vector<GlobeOptions> choices(6);
  choices[1].fit = Fit::kFill;
  choices[1].detail = 2;
  choices[2].fit = Fit::kRepeat;
  choices[2].repeat = 3;
  choices[3].sampling = Sampling::kArea;
  choices[4].sampling = Sampling::kArea;
  choices[4].fit = Fit::kFill;
  choices[4].tone = Tone::kPhotometric;
  choices[5].sampling = Sampling::kArea;
  choices[5].fit = Fit::kRepeat;
  choices[5].repeat = 5;
  choices[5].detail = 2;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const RgbaImage prepared = preparePicture(applyOrientation(copyPicture(stored), orientation));
    for (size_t c = 0; c < choices.size(); ++c) {
      const std::string what = "orientation " + std::to_string(orientation) + ", choice " + std::to_string(c);
      const ShellSampler whole(prepared, GlobeParams{}, choices[c]);
      expectSameWalls(wallsOf(streamed(stored, orientation, choices[c], 5)), wallsOf(whole),
                      choices[c].sampling == Sampling::kNearest, what);
    }
  }
}

// A standing lamp's wall is the hanging lamp's wall of the picture turned a
// half turn after its own orientation, under every fit, sampling and
// xShift, whether the rows stream in or the picture is whole.
TEST(Mount, StandingIsTheHangingWallOfTheHalfTurnedPicture) {
  const RgbaImage stored = makePicture(29, 17, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(x * 9), uint8_t(y * 13), uint8_t((x * 3 + y * 5) % 251), 255};
  });
  std::vector<GlobeOptions> choices(5);
  choices[1].fit = Fit::kFill;
  choices[2].fit = Fit::kRepeat;
  choices[2].repeat = 2;
  choices[3].sampling = Sampling::kArea;
  choices[3].fit = Fit::kRepeat;
  choices[3].repeat = 3;
  choices[4].sampling = Sampling::kArea;
  choices[4].detail = 2;
  for (const double xShift : {0.5, 0.2, 0.85}) {
    GlobeParams params;
    params.xShift = xShift;
    for (int orientation = 1; orientation <= 8; ++orientation) {
      // Orientation 3 is the half turn.
      const RgbaImage turned = preparePicture(applyOrientation(applyOrientation(copyPicture(stored), orientation), 3));
      const RgbaImage upright = preparePicture(applyOrientation(copyPicture(stored), orientation));
      for (size_t c = 0; c < choices.size(); ++c) {
        const std::string what = "xShift " + std::to_string(xShift) + ", orientation " +
                                 std::to_string(orientation) + ", choice " + std::to_string(c);
        GlobeOptions standing = choices[c];
        standing.mount = Mount::kStanding;
        ShellSampler streamedStanding(storedLayout(stored.width, stored.height, orientation), params, standing);
        streamedStanding.addRows(0, uint32_t(stored.height), stored.pixels.data(), size_t(stored.width) * 4);
        const std::vector<WallSample> hangingTurned = wallsOf(ShellSampler(turned, params, choices[c]));
        const bool exact = choices[c].sampling == Sampling::kNearest;
        expectSameWalls(wallsOf(streamedStanding), hangingTurned, exact, what);
        expectSameWalls(wallsOf(ShellSampler(upright, params, standing)), hangingTurned, exact, what + ", whole");
        // The turn is not nothing: the picture has no symmetry.
        const std::vector<WallSample> hanging = wallsOf(ShellSampler(upright, params, choices[c]));
        size_t same = 0;
        for (size_t i = 0; i < hanging.size(); ++i) same += hanging[i].thickness == hangingTurned[i].thickness;
        EXPECT_LT(same, hanging.size()) << what;
      }
    }
  }
}

// However the rows come, one at a time, in bands of a few or all at once,
// each column's sum takes the same additions in row order: the walls are
// the same to the bit. (The threads split a band by columns, each column
// wholly on one thread, so their count never enters a sum; it is not
// varied here, since the core picks it from the machine.)
TEST(StreamedSampling, AreaSumsDoNotDependOnTheBands) {
  const RgbaImage stored = makePicture(2400, 700, [](int32_t x, int32_t y) {
    return Rgba{uint8_t((x * 13 + y * 7) % 256), uint8_t((x ^ y) % 256), uint8_t((x * y) % 253), 255};
  });
  GlobeOptions options;
  options.sampling = Sampling::kArea;
  options.tone = Tone::kPhotometric;
  options.fit = Fit::kFill;
  const std::vector<WallSample> oneBand = wallsOf(streamed(stored, 1, options, 700));
  for (const uint32_t band : {1u, 3u, 64u}) {
    expectSameWalls(wallsOf(streamed(stored, 1, options, band)), oneBand, true, "bands of " + std::to_string(band));
  }
}

// A picture of long rows and few of them sums each row to its cells first
// (its column sums would be the size of many rows); the same picture stored
// turned has short rows and sums each cell's columns. Both give its walls.
TEST(StreamedSampling, BothWaysOfSummingAgree) {
  const RgbaImage shown = makePicture(300000, 3, [](int32_t x, int32_t y) {
    const uint8_t v = uint8_t((x / 7 + y * 40) % 256);
    return Rgba{v, v, uint8_t(255 - v), 255};
  });
  GlobeOptions options;
  options.sampling = Sampling::kArea;
  const ShellSampler whole(preparePicture(copyPicture(shown)), GlobeParams{}, options);
  // Stored a quarter turn back, orientation 6 shows it upright.
  const RgbaImage stored = applyOrientation(copyPicture(shown), 8);
  expectSameWalls(wallsOf(streamed(stored, 6, options, 4096)), wallsOf(whole), false, "turned");
}

TEST(StreamedSampling, RowsOutOfOrderAreRefused) {
  const RgbaImage stored = makePicture(4, 4, [](int32_t, int32_t) { return Rgba{1, 2, 3, 255}; });
  ShellSampler sampler(storedLayout(4, 4, 1), GlobeParams{}, GlobeOptions{});
  sampler.addRows(0, 2, stored.pixels.data(), 16);
  EXPECT_FALSE(sampler.complete());
  expectRuntimeError([&] { sampler.addRows(3, 1, stored.pixels.data(), 16); }, "Picture rows given out of order");
}

// ---- The pipeline's streamed paths ----

// Files marked with every orientation: the streamed sampling of the
// package's path gives the walls of the picture decoded whole and turned.
TEST(StreamedPipeline, MarkedFilesGiveTheWallsOfTheTurnedPicture) {
  const uint32_t w = 29, h = 17;
  const Bytes rgb = f::pattern(size_t{w} * h * 3, 13);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    f::TiffRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.orientation = uint16_t(orientation);
    recipe.samples = rgb;
    const Bytes files[] = {f::pngWithExif(f::png(w, h, opaque(rgb)), f::exifOrientationBlock(orientation, false)),
                           f::tiff(recipe)};
    for (const Bytes& file : files) {
      for (Sampling sampling : {Sampling::kNearest, Sampling::kArea}) {
        GlobeOptions options;
        options.orientation = Orientation::kApply;
        options.sampling = sampling;
        const std::string what = (file[0] == 'I' ? "TIFF " : "PNG ") + std::to_string(orientation);
        const ShellSampler whole(preparePicture(pictureForGlobe(view(file), options)), GlobeParams{}, options);
        expectSameWalls(wallsOf(sampleFileForGlobe(view(file), GlobeParams{}, options)), wallsOf(whole),
                        sampling == Sampling::kNearest, what);
      }
    }
  }
}

// The limit counts the declared pixels, on every path of the package; 0
// lifts it; generateSTL has none.
TEST(PixelLimit, RefusesOnlyPicturesOverItOnThePackagesPaths) {
  const Bytes file = f::png(20, 10, f::pattern(20 * 10 * 4, 2));
  const std::string refusal = "Picture of 20 x 10 pixels is over the limit of 199 pixels (limitInputPixels)";
  GlobeOptions options;
  options.limitInputPixels = 199;
  expectRuntimeError([&] { globeFromFileWithOptions(view(file), GlobeParams{}, options); }, refusal);
  expectRuntimeError([&] { pictureForGlobe(view(file), options); }, refusal);
  expectRuntimeError([&] { previewFromFile(view(file), GlobeParams{}, options, PreviewOptions{}); }, refusal);
  for (uint64_t limit : {uint64_t{200}, uint64_t{0}}) {
    options.limitInputPixels = limit;
    EXPECT_EQ(globeFromFileWithOptions(view(file), GlobeParams{}, options).triangles.size(),
              globeFromFile(view(file), GlobeParams{}).triangles.size());
  }
  EXPECT_EQ(GlobeOptions{}.limitInputPixels, uint64_t{16383} * 16383);
  // Sides whose product is past 64 bits are compared by division.
  options.limitInputPixels = uint64_t{1} << 53;
  expectRuntimeError([&] { checkPixelLimit(0xFFFFFFFFu, 0xFFFFFFFFu, options); },
                     "Picture of 4294967295 x 4294967295 pixels is over the limit of 9007199254740992 pixels "
                     "(limitInputPixels)");
  EXPECT_NO_THROW(checkPixelLimit(0xFFFFFFFFu, 0x1FFFFF, options));
}

}  // namespace
}  // namespace quorvel
