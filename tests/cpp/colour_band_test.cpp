// The band's colours are read where the one-filament sampler reads its
// walls: the luminance of every grid point's colour gives the one-filament
// photometric wall there, whatever the fit, mount, sampling and shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/colour_band.h"
#include "colour/oklab.h"
#include "colour/zones.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::makePicture;
using testing_support::noisePicture;
using testing_support::Rgba;


struct Layout {
  Sampling sampling;
  Fit fit;
  uint32_t repeat;
  Mount mount;
  bool flattenBottom;
  double xShift;
  int32_t width;
  int32_t height;
};

std::string nameOf(const Layout& c) {
  return std::string(c.sampling == Sampling::kArea ? "area" : "nearest") + " fit " +
         std::to_string(static_cast<int>(c.fit)) + " x" + std::to_string(c.repeat) +
         (c.mount == Mount::kStanding ? " standing" : " hanging") + (c.flattenBottom ? " flat" : "") + " " +
         std::to_string(c.width) + "x" + std::to_string(c.height);
}

TEST(ColourBand, LuminanceGivesTheOneFilamentWallAtEveryGridPoint) {
  const Layout layouts[] = {
      {Sampling::kNearest, Fit::kStretch, 1, Mount::kHanging, false, 0.5, 301, 97},
      {Sampling::kNearest, Fit::kFill, 1, Mount::kStanding, true, 0.3, 301, 97},
      {Sampling::kNearest, Fit::kRepeat, 3, Mount::kStanding, false, 0.7, 90, 160},
      {Sampling::kArea, Fit::kStretch, 1, Mount::kHanging, false, 0.5, 301, 97},
      {Sampling::kArea, Fit::kStretch, 1, Mount::kStanding, true, 0.5, 2100, 61},
      {Sampling::kArea, Fit::kFill, 1, Mount::kStanding, false, 0.15, 999, 311},
      {Sampling::kArea, Fit::kRepeat, 3, Mount::kHanging, true, 0.6, 90, 160},
  };
  for (const Layout& c : layouts) {
    GlobeParams params;
    params.flattenBottom = c.flattenBottom;
    params.xShift = c.xShift;
    GlobeOptions options;
    options.tone = Tone::kPhotometric;
    options.sampling = c.sampling;
    options.fit = c.fit;
    options.repeat = c.repeat;
    options.mount = c.mount;
    const RgbaImage prepared = preparePicture(noisePicture(c.width, c.height, true));
    const ColourBand band = sampleColourBand(prepared, params, options);
    const ShellSampler sampler(prepared, params, options);
    const ToneRule tone(params, options);
    const uint32_t n = band.grid.segments;
    ASSERT_EQ(band.grid.rings(), sampler.grid().rings());
    ASSERT_EQ(band.theta, sampler.thetas());
    std::vector<WallSample> walls(n);
    uint32_t bandRings = 0;
    double worst = 0.0;
    for (uint32_t ring = 0; ring < band.grid.rings(); ++ring) {
      sampler.sampleRing(ring, walls.data());
      const int32_t b = band.bandIndex[ring];
      ASSERT_EQ(b >= 0, WallSampler::inBand(band.theta[ring])) << ring;
      if (b < 0) continue;
      ASSERT_EQ(b, static_cast<int32_t>(bandRings++));
      for (uint32_t j = 0; j < n; ++j) {
        const float* rgb = &band.rgb[(static_cast<size_t>(b) * n + j) * 3];
        const WallSample wall = tone.wallOf(luminanceOf(rgb[0], rgb[1], rgb[2]));
        worst = std::max(worst, std::fabs(wall.thickness - walls[j].thickness));
      }
    }
    EXPECT_EQ(band.bandRings, bandRings) << nameOf(c);
    // The colours are kept as floats: within their rounding.
    EXPECT_LT(worst, 2e-5) << nameOf(c);
  }
}

TEST(ColourBand, ChannelsAreLinearLightOverWhite) {
  struct Case {
    Rgba pixel;
    double red;
    double green;
    double blue;
  };
  const double a = 128.0 / 255.0;
  const Case cases[] = {
      {{255, 0, 0, 255}, 1.0, 0.0, 0.0},
      {{0, 0, 0, 0}, 1.0, 1.0, 1.0},
      {{255, 0, 0, 128}, 1.0, 1.0 - a, 1.0 - a},
      {{188, 64, 20, 255}, srgbToLinear(188), srgbToLinear(64), srgbToLinear(20)},
  };
  for (Sampling sampling : {Sampling::kNearest, Sampling::kArea}) {
    GlobeOptions options;
    options.sampling = sampling;
    for (const Case& c : cases) {
      const ColourBand band =
          sampleColourBand(preparePicture(testing_support::solidPicture(40, 10, c.pixel)), GlobeParams{}, options);
      const size_t middle = (static_cast<size_t>(band.bandRings / 2) * band.grid.segments + 17) * 3;
      EXPECT_NEAR(band.rgb[middle], c.red, 1e-6);
      EXPECT_NEAR(band.rgb[middle + 1], c.green, 1e-6);
      EXPECT_NEAR(band.rgb[middle + 2], c.blue, 1e-6);
    }
  }
}

// A blue patch on white: with nearest sampling and no cleaning, the cells
// in blue are exactly those where the one-filament wall is the blue's; with
// area sampling, where the wall is wholly the one or the other, so is the
// zone.
TEST(ColourBand, TwoColourZoneEdgeLiesWhereTheOneFilamentWallChanges) {
  const Rgba white{255, 255, 255, 255};
  const Rgba blue{30, 80, 200, 255};
  const RgbaImage picture = makePicture(120, 50, [&](int32_t column, int32_t row) {
    return column >= 13 && column < 61 && row >= 7 && row < 30 ? blue : white;
  });
  for (Sampling sampling : {Sampling::kNearest, Sampling::kArea}) {
    for (Mount mount : {Mount::kHanging, Mount::kStanding}) {
      GlobeParams params;
      params.xShift = 0.4;
      GlobeOptions options;
      options.tone = Tone::kPhotometric;
      options.sampling = sampling;
      options.mount = mount;
      options.fit = Fit::kFill;
      options.filaments = {{255, 255, 255, 0.5}, {30, 80, 200, 0.3}};
      options.zoneWidth = 0.0;
      const RgbaImage prepared = preparePicture(testing_support::copyPicture(picture));
      const ZoneMap map = planZones(sampleColourBand(prepared, params, options), params, options);
      const ShellSampler sampler(prepared, params, options);
      const ToneRule tone(params, options);
      const double whiteWall = tone.wallOf(1.0).thickness;
      const double blueWall =
          tone.wallOf(luminanceOf(srgbToLinear(30), srgbToLinear(80), srgbToLinear(200))).thickness;
      const uint32_t n = map.grid.segments;
      std::vector<WallSample> walls(n);
      uint64_t blueCells = 0;
      for (uint32_t ring = 0; ring < map.grid.rings(); ++ring) {
        const int32_t b = map.bandIndex[ring];
        if (b < 0) continue;
        sampler.sampleRing(ring, walls.data());
        for (uint32_t j = 0; j < n; ++j) {
          const uint8_t zone = map.zone[static_cast<size_t>(b) * n + j];
          const double t = walls[j].thickness;
          if (std::fabs(t - whiteWall) < 1e-9) {
            ASSERT_EQ(zone, 0) << ring << " " << j;
          } else if (std::fabs(t - blueWall) < 1e-9) {
            ASSERT_EQ(zone, 1) << ring << " " << j;
          } else {
            ASSERT_EQ(sampling, Sampling::kArea) << "a nearest wall between the two";
          }
          blueCells += zone == 1;
        }
      }
      EXPECT_GT(blueCells, 1000u);
      EXPECT_EQ(map.cellsOf[1], blueCells);
    }
  }
}

}  // namespace
}  // namespace quorvel
