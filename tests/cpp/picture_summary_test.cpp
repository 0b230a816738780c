// The picture summary: every format's file gives its format, size and a
// thumbnail of the decoded picture; the box average is taken in linear light
// over white; orientation turns only the thumbnail; a non-picture is refused
// from its first bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format_fixtures.h"
#include "image/codec.h"
#include "image/picture_codecs.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/picture_summary.h"

namespace quorvel {
namespace {

namespace f = fixtures;
using f::Bytes;
using f::pixelsOf;
using f::view;

PictureSummary summarize(const Bytes& file, int32_t side, Orientation orientation = Orientation::kIgnore) {
  PictureSummaryOptions options;
  options.side = side;
  options.orientation = orientation;
  return summarizePicture(view(file), options);
}

constexpr uint32_t kW = 40;
constexpr uint32_t kH = 20;

// Opaque, varying along both axes.
Bytes rgbPicture() {
  Bytes rgb;
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) rgb.insert(rgb.end(), {uint8_t(x * 6), uint8_t(y * 12), uint8_t((x + y) * 4)});
  }
  return rgb;
}

Bytes withAlpha(const Bytes& rgb) {
  Bytes out;
  for (size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}

struct FormatCase {
  const char* format;
  std::function<Bytes()> make;
};

std::vector<FormatCase> formatCases() {
  const Bytes rgb = rgbPicture();
  return {
      {"png", [=] { return f::png(kW, kH, withAlpha(rgb)); }},
      {"jpeg", [=] { return f::jpeg(kW, kH, 3, JCS_RGB, rgb); }},
      {"gif",
       [] {
         Bytes indices;
         for (uint32_t i = 0; i < kW * kH; ++i) indices.push_back(uint8_t(i % 4));
         return f::gif(kW, kH, {{{0, 0, 0}}, {{255, 0, 0}}, {{0, 255, 0}}, {{250, 250, 250}}},
                       {f::gifFrame(kW, kH, indices)});
       }},
      {"tiff",
       [=] {
         f::TiffRecipe recipe;
         recipe.width = kW;
         recipe.height = kH;
         recipe.samples = rgb;
         return f::tiff(recipe);
       }},
      {"webp", [=] { return f::webpLossless(kW, kH, withAlpha(rgb)); }},
      {"bmp",
       [=] {
         f::BmpRecipe recipe;
         recipe.width = int32_t(kW);
         recipe.height = int32_t(kH);  // bottom-up rows, BGR; 120 bytes need no padding
         for (uint32_t y = kH; y-- > 0;) {
           for (uint32_t x = 0; x < kW; ++x) {
             const uint8_t* p = &rgb[(size_t{y} * kW + x) * 3];
             recipe.pixels.insert(recipe.pixels.end(), {p[2], p[1], p[0]});
           }
         }
         return f::bmp(recipe);
       }},
  };
}

// Each format: its name and size; at a side above the picture's the
// thumbnail is the decoded picture itself (an opaque pixel goes to linear
// light and back unchanged); at side 8 it is 8 x 4, and its PNG file holds
// exactly its pixels.
TEST(PictureSummary, EachFormatGivesItsSizeAndThumbnail) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.format);
    const Bytes file = c.make();
    const PictureSummary whole = summarize(file, 64);
    EXPECT_EQ(std::string(whole.format), c.format);
    EXPECT_EQ(whole.width, kW);
    EXPECT_EQ(whole.height, kH);
    EXPECT_EQ(whole.orientation, 1);
    EXPECT_FALSE(whole.hasAlpha);
    const RgbaImage decoded = pictureForGlobe(view(file), GlobeOptions{});
    EXPECT_EQ(whole.thumbnail.width, int32_t(kW));
    EXPECT_EQ(whole.thumbnail.height, int32_t(kH));
    EXPECT_EQ(pixelsOf(whole.thumbnail), pixelsOf(decoded));

    const PictureSummary small = summarize(file, 8);
    EXPECT_EQ(small.thumbnail.width, 8);
    EXPECT_EQ(small.thumbnail.height, 4);
    const RgbaImage fromPng = decodePicture({small.png.data(), small.png.size()});
    EXPECT_EQ(fromPng.width, 8);
    EXPECT_EQ(fromPng.height, 4);
    EXPECT_EQ(pixelsOf(fromPng), pixelsOf(small.thumbnail));
  }
}

// Worked by hand. Four pixels to one: opaque black (linear 0), opaque white
// (1), transparent red (white over it: 1), red at alpha 51 = 0.2 (red
// 1 * 0.2 + 0.8 = 1, green and blue 0 * 0.2 + 0.8 = 0.8). Means: red 3 / 4
// = 0.75, green and blue 2.8 / 4 = 0.7; in sRGB 1.055 v^(1/2.4) - 0.055,
// times 255: 224.6 and 217.9, so (225, 218, 218). Averaging code values
// instead would give about (191, 159, 159); ignoring alpha, (128, 64, 64).
TEST(PictureSummary, BoxAverageIsInLinearLightOverWhite) {
  const Bytes rgba = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 51};
  const PictureSummary summary = summarize(f::png(2, 2, rgba), 1);
  EXPECT_TRUE(summary.hasAlpha);
  ASSERT_EQ(summary.thumbnail.width, 1);
  ASSERT_EQ(summary.thumbnail.height, 1);
  EXPECT_EQ(pixelsOf(summary.thumbnail), (Bytes{225, 218, 218, 255}));
}

// Boxes of unequal size when the sides do not divide: 3 x 1 to side 2 is
// 2 x 1 (the height rounds to 1), the first box one pixel, the second two;
// each pixel counted once.
TEST(PictureSummary, UnevenBoxesCountEachPixelOnce) {
  const Bytes rgba = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  const PictureSummary summary = summarize(f::png(3, 1, rgba), 2);
  ASSERT_EQ(summary.thumbnail.width, 2);
  ASSERT_EQ(summary.thumbnail.height, 1);
  // Black; then the mean of white and black, linear 0.5: code 187.5 -> 188.
  EXPECT_EQ(pixelsOf(summary.thumbnail), (Bytes{0, 0, 0, 255, 188, 188, 188, 255}));
}

// A quarter-turned file: the size and the mark as stored whatever is asked;
// the thumbnail turned only when asked, as pictureForGlobe turns the
// globe's picture (TIFF's reader turns part of it itself).
TEST(PictureSummary, OrientationTurnsTheThumbnailAsTheGlobeIsTurned) {
  const Bytes rgb = rgbPicture();
  f::TiffRecipe recipe;
  recipe.width = kW;
  recipe.height = kH;
  recipe.samples = rgb;
  recipe.orientation = 6;
  const Bytes files[] = {
      f::pngWithExif(f::png(kW, kH, withAlpha(rgb)), f::exifOrientationBlock(6, false)),
      f::tiff(recipe),
  };
  for (const Bytes& file : files) {
    for (Orientation orientation : {Orientation::kIgnore, Orientation::kApply}) {
      const PictureSummary summary = summarize(file, 64, orientation);
      SCOPED_TRACE(std::string(summary.format) + (orientation == Orientation::kApply ? " apply" : " ignore"));
      EXPECT_EQ(summary.orientation, 6);
      EXPECT_EQ(summary.width, kW);
      EXPECT_EQ(summary.height, kH);
      GlobeOptions options;
      options.orientation = orientation;
      const RgbaImage globe = pictureForGlobe(view(file), options);
      EXPECT_EQ(summary.thumbnail.width, globe.width);
      EXPECT_EQ(summary.thumbnail.height, globe.height);
      EXPECT_EQ(pixelsOf(summary.thumbnail), pixelsOf(globe));
    }
    EXPECT_EQ(summarize(file, 8, Orientation::kApply).thumbnail.width, 4);
  }
}

// Refused from the first bytes, as no picture, before any decoder runs; a
// damaged file of a known format fails in the decoder's words instead.
TEST(PictureSummary, ANonPictureIsRefusedBeforeDecoding) {
  const Bytes notPictures[] = {Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes{0x89, 'P', 'N', 'G'}};
  for (const Bytes& file : notPictures) {
    try {
      summarize(file, 8);
      ADD_FAILURE() << "no refusal";
    } catch (const NotAPictureError& e) {
      EXPECT_STREQ(e.what(), codec::kNotAPictureText);
    }
  }
  // An empty file is said to be one.
  try {
    summarize(Bytes{}, 8);
    ADD_FAILURE() << "no refusal of an empty file";
  } catch (const NotAPictureError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(codec::kNotAPictureText) + ". The file is empty: it holds no bytes");
  }
  // A phone's HEIC photo is refused the same way, in words that say what to do.
  const Bytes heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
  try {
    summarize(heic, 8);
    ADD_FAILURE() << "no refusal";
  } catch (const NotAPictureError& e) {
    EXPECT_STREQ(e.what(), codec::notAPictureText(f::view(heic)));
    EXPECT_NE(std::string(e.what()).find("HEIC photos are not read yet"), std::string::npos) << e.what();
  }
  Bytes damaged = f::png(4, 4, Bytes(64, 200));
  damaged.resize(40);
  try {
    summarize(damaged, 8);
    ADD_FAILURE() << "no failure";
  } catch (const NotAPictureError&) {
    ADD_FAILURE() << "a damaged PNG is still a PNG";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Damaged PNG", 0), 0u) << e.what();
  }
}

// The globe's pixel limit, from the declared size: 4 x 4 is over 15 and
// within 16; 0 is no limit.
TEST(PictureSummary, APictureOverThePixelLimitIsRefusedAsTheGlobeRefusesIt) {
  const Bytes file = f::png(4, 4, Bytes(64, 255));
  PictureSummaryOptions options;
  options.limitInputPixels = 15;
  try {
    summarizePicture(view(file), options);
    ADD_FAILURE() << "no refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Picture of 4 x 4 pixels is over the limit of 15 pixels (limitInputPixels)");
  }
  for (uint64_t limit : {uint64_t{16}, uint64_t{0}}) {
    options.limitInputPixels = limit;
    EXPECT_EQ(summarizePicture(view(file), options).width, 4u) << limit;
  }
}

TEST(PictureSummary, SideOutsideItsRangeIsRefused) {
  const Bytes file = f::png(2, 2, Bytes(16, 255));
  for (int32_t side : {0, -1, kMaxThumbnailSide + 1}) {
    EXPECT_THROW(summarize(file, side), std::runtime_error) << side;
  }
  EXPECT_EQ(summarize(file, kMaxThumbnailSide).thumbnail.width, 2);
}

}  // namespace
}  // namespace quorvel
