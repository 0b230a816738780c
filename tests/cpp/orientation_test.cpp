// EXIF orientation: a picture stored turned, with its mark in any of the
// four places a file can carry one, comes out as the picture itself; the
// mark is read only when asked for, and generateSTL's decoder never reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "format_fixtures.h"
#include "geometry/shell_sampler.h"
#include "image/picture_codecs.h"
#include "image/picture_decoder.h"
#include "image/picture_orientation.h"
#include "pipeline/globe_pipeline.h"

namespace quorvel {
namespace {

namespace f = fixtures;
using f::Bytes;
using f::view;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// The picture as it is meant to be seen: flat 16 x 16 blocks (whole JPEG
// blocks), each a colour of its own, so any turn or mirror shows.
Bytes shownRgb() {
  Bytes rgb;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t block = (y / 16) * 4 + x / 16;
      rgb.insert(rgb.end(), {uint8_t(30 * block), uint8_t(240 - 25 * block), uint8_t(block % 3 * 100)});
    }
  }
  return rgb;
}

// The rows as a file with orientation `o` stores them, from the tag's own
// definition: where the stored 0th row and 0th column lie in the picture as
// seen (1 top/left, 2 top/right, 3 bottom/right, 4 bottom/left, 5 left/top,
// 6 right/top, 7 right/bottom, 8 left/bottom).
struct Stored {
  uint32_t width, height;
  Bytes rgb;
};
Stored storedAs(const Bytes& shown, int o) {
  const bool swap = o >= 5;
  Stored s{swap ? kHeight : kWidth, swap ? kWidth : kHeight, {}};
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) {
      // Stored (x, y) is shown at (sx, sy).
      uint32_t sx = x, sy = y;
      switch (o) {
        case 2: sx = kWidth - 1 - x; break;
        case 3: sx = kWidth - 1 - x; sy = kHeight - 1 - y; break;
        case 4: sy = kHeight - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = kWidth - 1 - y; sy = x; break;
        case 7: sx = kWidth - 1 - y; sy = kHeight - 1 - x; break;
        case 8: sx = y; sy = kHeight - 1 - x; break;
        default: break;
      }
      const uint8_t* p = &shown[(size_t{sy} * kWidth + sx) * 3];
      s.rgb.insert(s.rgb.end(), p, p + 3);
    }
  }
  return s;
}

Bytes rgba(const Bytes& rgb) {
  Bytes out;
  for (size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}

Bytes jpegWithExif(const Stored& s, int orientation) {
  return f::jpegWithExif(f::jpeg(s.width, s.height, 3, JCS_RGB, s.rgb), f::exifOrientationBlock(orientation, true));
}

Bytes pngWithExif(const Stored& s, int orientation) {
  return f::pngWithExif(f::png(s.width, s.height, rgba(s.rgb)), f::exifOrientationBlock(orientation, false));
}

Bytes webpWithExif(const Stored& s, int orientation) {
  return f::webpWithExif(s.width, s.height, rgba(s.rgb), f::exifOrientationBlock(orientation, true));
}

Bytes tiffWithOrientation(const Stored& s, int orientation) {
  f::TiffRecipe recipe;
  recipe.width = s.width;
  recipe.height = s.height;
  recipe.orientation = uint16_t(orientation);
  recipe.samples = s.rgb;
  return f::tiff(recipe);
}

RgbaImage pictureOf(const Bytes& file, Orientation orientation) {
  GlobeOptions options;
  options.orientation = orientation;
  return pictureForGlobe(view(file), options);
}

bool samePixels(const RgbaImage& picture, const Bytes& expectedRgba) {
  return picture.width == int32_t(kWidth) && picture.height == int32_t(kHeight) &&
         Bytes(picture.pixels.data(), picture.pixels.data() + picture.pixels.size()) == expectedRgba;
}

struct LosslessCase {
  const char* name;
  Bytes (*make)(const Stored&, int);
  int orientation;
};

// Lossless files: the turned picture is the shown one, pixel for pixel.
// TIFF's reader already mirrors and turns over rows, so for TIFF only the
// rest of the turn may be applied (5 to 8), never the whole again.
TEST(Orientation, EachFormatsMarkTurnsTheStoredPictureBack) {
  const Bytes shown = shownRgb();
  const Bytes expected = rgba(shown);
  const LosslessCase cases[] = {
      {"PNG eXIf", pngWithExif, 8},   {"PNG eXIf", pngWithExif, 2},  {"WebP EXIF", webpWithExif, 3},
      {"WebP EXIF", webpWithExif, 6}, {"TIFF", tiffWithOrientation, 3}, {"TIFF", tiffWithOrientation, 4},
      {"TIFF", tiffWithOrientation, 5}, {"TIFF", tiffWithOrientation, 6}, {"TIFF", tiffWithOrientation, 7},
      {"TIFF", tiffWithOrientation, 8},
  };
  for (const LosslessCase& c : cases) {
    const Bytes file = c.make(storedAs(shown, c.orientation), c.orientation);
    EXPECT_TRUE(samePixels(pictureOf(file, Orientation::kApply), expected)) << c.name << " " << c.orientation;
    if (std::string(c.name) != "TIFF") {
      EXPECT_EQ(exifOrientation(view(file)), c.orientation) << c.name;
      // Asked to ignore the mark, and through generateSTL's decoder: the
      // rows as stored.
      const Stored stored = storedAs(shown, c.orientation);
      const RgbaImage ignored = pictureOf(file, Orientation::kIgnore);
      EXPECT_EQ(Bytes(ignored.pixels.data(), ignored.pixels.data() + ignored.pixels.size()), rgba(stored.rgb));
      const RgbaImage fixed = decodePngToRgba(view(file));
      EXPECT_EQ(Bytes(fixed.pixels.data(), fixed.pixels.data() + fixed.pixels.size()), rgba(stored.rgb));
    }
  }
}

// The walls of a globe from a picture: thickness at every grid point.
std::vector<double> wallsOf(RgbaImage picture) {
  const RgbaImage prepared = preparePicture(std::move(picture));
  const GlobeParams params;
  const ShellSampler sampler(prepared, params, GlobeOptions{});
  std::vector<double> out;
  std::vector<WallSample> ring(sampler.grid().segments);
  for (uint32_t i = 0; i < sampler.grid().rings(); ++i) {
    sampler.sampleRing(i, ring.data());
    for (const WallSample& w : ring) out.push_back(w.thickness);
  }
  return out;
}

double worstDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

// A JPEG stored a quarter turn anticlockwise with orientation 6 in its APP1
// segment builds the walls of the same picture stored upright, within JPEG
// rounding (a few code values of 255 in flat blocks); ignoring the mark
// builds a different globe.
TEST(Orientation, AQuarterTurnedJpegBuildsTheUprightPicturesWalls) {
  const Bytes shown = shownRgb();
  const Bytes upright = f::jpeg(kWidth, kHeight, 3, JCS_RGB, shown);
  const Bytes turned = jpegWithExif(storedAs(shown, 6), 6);
  ASSERT_EQ(exifOrientation(view(turned)), 6);
  const std::vector<double> reference = wallsOf(pictureOf(upright, Orientation::kApply));
  const double range = GlobeParams{}.thicknessMax - GlobeParams{}.thicknessMin;
  EXPECT_LT(worstDifference(wallsOf(pictureOf(turned, Orientation::kApply)), reference), range * 4 / 255);
  EXPECT_GT(worstDifference(wallsOf(pictureOf(turned, Orientation::kIgnore)), reference), range * 0.2);
}

// Marks that say nothing: none, a value out of 1 to 8, EXIF data cut short.
// The picture is then shown as stored.
TEST(Orientation, AnUnreadableMarkLeavesThePictureAsStored) {
  const Stored s = storedAs(shownRgb(), 1);
  EXPECT_EQ(exifOrientation(view(f::jpeg(s.width, s.height, 3, JCS_RGB, s.rgb))), 1);
  EXPECT_EQ(exifOrientation(view(jpegWithExif(s, 9))), 1);
  Bytes cut = pngWithExif(s, 6);
  const size_t at = f::pngChunk(cut, "eXIf");
  cut[at + 8 + 3] = 0x7F;  // the first directory's offset far past the block
  f::fixPngCrc(cut, at);
  EXPECT_EQ(exifOrientation(view(cut)), 1);
  EXPECT_EQ(pictureOf(cut, Orientation::kApply).width, int32_t(kWidth));
  EXPECT_EQ(exifOrientation(view(Bytes{'G', 'I', 'F', '8', '9', 'a'})), 1);
}

}  // namespace
}  // namespace quorvel
