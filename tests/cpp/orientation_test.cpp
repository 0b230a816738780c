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

// A TIFF structure of one directory holding only the Orientation tag.
Bytes exifTiff(int orientation, bool bigEndian) {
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

Bytes jpegWithExif(const Stored& s, int orientation) {
  Bytes file = f::jpeg(s.width, s.height, 3, JCS_RGB, s.rgb);
  Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  const Bytes tiff = exifTiff(orientation, true);
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  app1[2] = uint8_t((app1.size() - 2) >> 8);
  app1[3] = uint8_t(app1.size() - 2);
  file.insert(file.begin() + 2, app1.begin(), app1.end());  // right after the start-of-image marker
  return file;
}

Bytes pngWithExif(const Stored& s, int orientation) {
  Bytes file = f::png(s.width, s.height, rgba(s.rgb));
  const Bytes tiff = exifTiff(orientation, false);
  Bytes chunk(4, 0);
  f::setBe32(chunk, 0, uint32_t(tiff.size()));
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), tiff.begin(), tiff.end());
  chunk.insert(chunk.end(), 4, 0);
  const size_t at = 8 + 25;  // after the header chunk
  file.insert(file.begin() + at, chunk.begin(), chunk.end());
  f::fixPngCrc(file, at);
  return file;
}

// The extended container: VP8X (EXIF flag), the still picture, EXIF.
Bytes webpWithExif(const Stored& s, int orientation) {
  const Bytes still = f::webpLossless(s.width, s.height, rgba(s.rgb));
  auto chunk = [](Bytes& out, const char* tag, const Bytes& body) {
    out.insert(out.end(), tag, tag + 4);
    f::putLe32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
  };
  Bytes vp8x = {0x08, 0, 0, 0};
  for (uint32_t v : {s.width - 1, s.height - 1}) vp8x.insert(vp8x.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  Bytes body = {'W', 'E', 'B', 'P'};
  chunk(body, "VP8X", vp8x);
  body.insert(body.end(), still.begin() + 12, still.end());  // the VP8L chunk
  chunk(body, "EXIF", exifTiff(orientation, true));
  Bytes file = {'R', 'I', 'F', 'F'};
  f::putLe32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes tiffWithOrientation(const Stored& s, int orientation) {
  f::TiffRecipe recipe;
  recipe.width = s.width;
  recipe.height = s.height;
  recipe.orientation = uint16_t(orientation);
  recipe.samples = s.rgb;
  return f::tiff(recipe);
}

ByteView view(const Bytes& file) { return {file.data(), file.size()}; }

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
