// The colour lamp's preview: each cell glows in its own filament's colour
// through its own wall, toned as the one-filament preview tones light.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/colour_pipeline.h"
#include "pipeline/preview_pipeline.h"
#include "preview/backlit_preview.h"
#include "preview/shell_wall.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::centroid;
using testing_support::copyPicture;
using testing_support::makePicture;
using testing_support::noisePicture;
using testing_support::Rgba;


PreviewOptions smallOptions() {
  PreviewOptions options;
  options.globeWidth = options.globeHeight = 160;
  options.bandWidth = 320;
  options.bandHeight = 80;
  return options;
}

// A coloured wall over the grid of `plain`, its walls those of `plain`.
ShellWall colouredLike(const ShellWall& plain, const GlobeParams& params, std::vector<Filament> filaments,
                       std::vector<uint8_t> cells) {
  std::vector<double> thetas(plain.ringCount());
  for (uint32_t i = 0; i < plain.ringCount(); ++i) thetas[i] = plain.ringTheta(i);
  const uint32_t n = plain.segmentCount();
  return ShellWall(
      GridSize{plain.ringCount() - 1, n}, thetas, plain.mount(),
      [&](uint32_t ring, WallSample* out) {
        for (uint32_t j = 0; j < n; ++j) out[j] = plain.gridPoint(ring, j);
      },
      params, std::move(filaments), std::move(cells),
      [&](uint32_t ring, uint32_t segment, uint8_t) { return plain.gridPoint(ring, segment); });
}

int worstDifference(const RgbaImage& a, const RgbaImage& b) {
  EXPECT_EQ(a.pixels.size(), b.pixels.size());
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  return worst;
}

// White filaments, wherever each cell lies, light the lamp as one filament
// of the most transmissive one's transmission does: the colour tone's
// exposure, reference and slant paths are the one filament's.
TEST(ColourPreview, WhiteFilamentsLightAsOneFilament) {
  GlobeParams params;
  params.flattenBottom = true;
  const ShellWall plain(preparePicture(noisePicture(60, 30)), params);
  const size_t points = static_cast<size_t>(plain.ringCount()) * plain.segmentCount();
  std::vector<uint8_t> mixed(points);
  for (size_t i = 0; i < points; ++i) mixed[i] = static_cast<uint8_t>((i * 7 + i / 800) % 3);
  const Filament white{255, 255, 255, 0.5};
  struct Case {
    std::vector<Filament> filaments;
    std::vector<uint8_t> cells;
    double transmission;  // of the one filament that lights alike
  };
  const Case cases[] = {
      {{white, white, white}, mixed, 0.5},
      {{white, Filament{255, 255, 255, 0.8}}, std::vector<uint8_t>(points, 1), 0.8},
  };
  for (const Case& c : cases) {
    const ShellWall coloured = colouredLike(plain, params, c.filaments, c.cells);
    for (bool neckDown : {false, true}) {
      PreviewOptions options = smallOptions();
      options.neckDown = neckDown;
      options.transmission = c.transmission;
      const PreviewImages one = renderPreviewImages(plain, params, options);
      options.transmission = 0.1;  // the filaments' own rule
      const PreviewImages lamp = renderPreviewImages(coloured, params, options);
      EXPECT_LE(worstDifference(one.globe, lamp.globe), 1) << c.transmission;
      EXPECT_LE(worstDifference(one.band, lamp.band), 1) << c.transmission;
    }
  }
}

struct FilamentCase {
  const char* name;
  Filament filament;
  int brightest;  // the channel that glows most through it
};

void PrintTo(const FilamentCase& c, std::ostream* out) { *out << c.name; }

class FilamentColourTest : public ::testing::TestWithParam<FilamentCase> {};

// A lamp of white and one colour, half its band each: every band pixel lets
// through its own filament's share of light (Beer-Lambert with that
// filament's transmission) and glows in that filament's hue; the caps, neck
// and ledge are the base's.
TEST_P(FilamentColourTest, EachCellGlowsInItsFilament) {
  const FilamentCase& c = GetParam();
  const GlobeParams params;
  const ShellWall plain(preparePicture(noisePicture(8, 4)), params);
  const uint32_t n = plain.segmentCount();
  std::vector<double> thetas(plain.ringCount());
  for (uint32_t i = 0; i < plain.ringCount(); ++i) thetas[i] = plain.ringTheta(i);
  std::vector<uint8_t> cells(static_cast<size_t>(plain.ringCount()) * n, 0);
  for (uint32_t ring = 0; ring < plain.ringCount(); ++ring) {
    if (!WallSampler::inBand(thetas[ring])) continue;
    for (uint32_t j = n / 4; j < 3 * n / 4; ++j) cells[static_cast<size_t>(ring) * n + j] = 1;
  }
  const Filament white{255, 255, 255, 0.5};
  const double t = 1.3;
  const ShellWall wall(
      GridSize{plain.ringCount() - 1, n}, thetas, Mount::kStanding,
      [&](uint32_t, WallSample* out) {
        for (uint32_t j = 0; j < n; ++j) out[j] = {0.2, t};
      },
      params, {white, c.filament}, cells, [&](uint32_t, uint32_t, uint8_t) { return WallSample{0.2, t}; });
  // Five pixels a segment: the cells' edges are seen to the pixel.
  PreviewOptions options = smallOptions();
  options.bandWidth = 4000;
  options.bandHeight = 1000;
  const BandView band(wall, params, options);
  const RgbaImage pixels = band.render();
  int inColour = 0;
  for (int32_t row = 2; row < options.bandHeight - 2; row += 37) {
    for (int32_t column = 0; column < options.bandWidth; ++column) {
      const Sight sight = band.sightAt(column, row);
      const SegmentSpan span = wall.segmentSpanFor(sight.phi);
      const uint8_t expected = span.segment >= n / 4 && span.segment < 3 * n / 4 ? 1 : 0;
      ASSERT_EQ(sight.filament, expected) << column << "," << row;
      const double transmission = expected ? c.filament.transmission : 0.5;
      ASSERT_NEAR(sight.light, std::pow(transmission, t), 1e-12);
      const uint8_t* p = pixels.pixels.data() + (static_cast<size_t>(row) * options.bandWidth + column) * 4;
      if (expected == 1) {
        ++inColour;
        for (int other = 0; other < 3; ++other) {
          if (other != c.brightest) {
            EXPECT_GT(p[c.brightest], p[other]) << column << "," << row;
          }
        }
      } else {
        // White under the warm bulb: red, then green, then blue.
        EXPECT_GE(p[0], p[1]);
        EXPECT_GT(p[1], p[2]);
      }
    }
  }
  EXPECT_GT(inColour, 10000);

  // The side view: the band's middle faces the viewer, the caps are the
  // base, the neck is the base's plastic unlit.
  const GlobeView view(wall, params, options);
  double x, y;
  view.imagePointOf(0.0, 0.0, &x, &y);
  const Sight front = view.sightAt(x, y);
  EXPECT_EQ(front.filament, 1);
  EXPECT_NEAR(front.light, std::pow(c.filament.transmission, t), 1e-9);
  view.imagePointOf(0.0, 35.0, &x, &y);
  EXPECT_EQ(view.sightAt(x, y).filament, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Filaments, FilamentColourTest,
    ::testing::Values(FilamentCase{"red", {0xc0, 0x20, 0x20, 0.3}, 0}, FilamentCase{"green", {0x20, 0xa0, 0x40, 0.35}, 1},
                      FilamentCase{"blue", {0x20, 0x50, 0xc0, 0.25}, 2},
                      FilamentCase{"clearBlue", {0x30, 0x60, 0xff, 0.8}, 2}),
    [](const ::testing::TestParamInfo<FilamentCase>& info) { return std::string(info.param.name); });

// The neck and ledge are printed in the base: unlit, they take its colour.
TEST(ColourPreview, NeckAndLedgeAreTheBase) {
  const GlobeParams params;
  const ShellWall plain(preparePicture(noisePicture(8, 4)), params);
  const std::vector<uint8_t> cells(static_cast<size_t>(plain.ringCount()) * plain.segmentCount(), 0);
  PreviewOptions options = smallOptions();
  options.neckDown = false;
  auto neckPixel = [&](const Filament& base) {
    const ShellWall wall = colouredLike(plain, params, {base, Filament{255, 255, 255, 0.5}}, cells);
    const GlobeView view(wall, params, options);
    double x, y;
    view.imagePointOf(0.0, globeDimensions(params).neckTopZ - 0.5 * params.cylinderHeight, &x, &y);
    EXPECT_EQ(view.sightAt(x, y).part, ViewPart::kNeck);
    const RgbaImage image = view.render();
    const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * options.globeWidth + static_cast<size_t>(x)) * 4;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const std::vector<int> white = neckPixel({255, 255, 255, 0.5});
  const std::vector<int> red = neckPixel({200, 30, 30, 0.3});
  EXPECT_GT(white[1], red[1]);
  EXPECT_GT(red[0], red[1]);
  EXPECT_GT(white[0], 0);
}

// ------------------------------------------------------ the lamp that prints

// Four upright stripes, left to right, and the four filaments they take.
constexpr Rgba kStripes[4] = {{255, 255, 255, 255}, {200, 30, 30, 255}, {30, 160, 60, 255}, {30, 80, 200, 255}};
const std::vector<Filament> kStripeFilaments = {
    {255, 255, 255, 0.5}, {0xc0, 0x20, 0x20, 0.3}, {0x20, 0xa0, 0x40, 0.35}, {0x20, 0x50, 0xc0, 0.25}};

RgbaImage stripes() {
  return makePicture(64, 16, [](int32_t column, int32_t) { return kStripes[column / 16]; });
}

struct MountCase {
  const char* name;
  Mount mount;
  bool flatten;
  uint32_t detail;
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.name; }

class ColourLampTest : public ::testing::TestWithParam<MountCase> {
 protected:
  GlobeParams params() const {
    GlobeParams p;
    p.flattenBottom = GetParam().flatten;
    return p;
  }
  GlobeOptions options() const {
    GlobeOptions o;
    o.filaments = kStripeFilaments;
    o.mount = GetParam().mount;
    o.detail = GetParam().detail;
    return o;
  }
};

// Every triangle of the colour lamp's solid, seen by the preview where it
// lies, shows the filament it is painted in: the preview's cells are the
// mesh's.
TEST_P(ColourLampTest, ThePreviewShowsEachTrianglesFilament) {
  const ColourGlobe globe = colourGlobeFromPicture(stripes(), params(), options());
  const ShellWall wall = colourShellWall(globe.zones, params(), options());
  ASSERT_EQ(globe.filamentOf.size(), globe.mesh.triangles.size());
  size_t wrong = 0;
  std::vector<size_t> seen(4, 0);
  std::vector<uint8_t> step(globe.mesh.triangles.size(), 0);
  for (const uint32_t t : globe.stepFaces) step[t] = 1;
  for (size_t t = 0; t < globe.mesh.triangles.size(); ++t) {
    if (step[t]) continue;  // on a cell's edge
    const Vec3 c = centroid(globe.mesh.vertices, globe.mesh.triangles[t]);
    const double theta = std::atan2(std::hypot(c.x, c.y), c.z);
    const double phi = std::atan2(c.y, c.x);
    const uint8_t shown = wall.filamentOf(wall.ringSpanFor(theta), wall.segmentSpanFor(phi));
    if (shown != globe.filamentOf[t]) ++wrong;
    ++seen[globe.filamentOf[t]];
  }
  EXPECT_EQ(wrong, 0u);
  for (size_t f = 1; f < 4; ++f) EXPECT_GT(seen[f], 1000u) << f;
}

// The band reads as the picture does, each stripe in its filament's hue,
// and the same picture with the same filaments gives the same views.
TEST_P(ColourLampTest, TheBandShowsTheStripesInTheirFilaments) {
  PreviewOptions preview = smallOptions();
  const PreviewImages images = previewFromPicture(stripes(), params(), options(), preview);
  const PreviewImages again = previewFromPicture(stripes(), params(), options(), preview);
  EXPECT_EQ(worstDifference(images.band, again.band), 0);
  EXPECT_EQ(worstDifference(images.globe, again.globe), 0);
  const int32_t row = preview.bandHeight / 2;
  for (int stripe = 0; stripe < 4; ++stripe) {
    const int32_t column = static_cast<int32_t>((stripe + 0.5) / 4 * preview.bandWidth);
    const uint8_t* p = images.band.pixels.data() + (static_cast<size_t>(row) * preview.bandWidth + column) * 4;
    if (stripe == 0) {
      EXPECT_GE(p[0], p[1]);
      EXPECT_GT(p[1], p[2]);
    } else {
      const int brightest = stripe - 1;
      for (int other = 0; other < 3; ++other) {
        if (other != brightest) {
          EXPECT_GT(p[brightest], p[other]) << "stripe " << stripe;
        }
      }
    }
  }
  GlobeOptions plain = options();
  plain.filaments.clear();
  EXPECT_GT(worstDifference(images.band, previewFromPicture(stripes(), params(), plain, preview).band), 20);
}

INSTANTIATE_TEST_SUITE_P(Mounts, ColourLampTest,
                         ::testing::Values(MountCase{"standing", Mount::kStanding, false, 1},
                                           MountCase{"hangingFlattened", Mount::kHanging, true, 1},
                                           MountCase{"detail2", Mount::kStanding, false, 2}),
                         [](const ::testing::TestParamInfo<MountCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
