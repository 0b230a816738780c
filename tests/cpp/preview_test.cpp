// The backlit preview: the wall it reads is the mesh's own wall, the light it
// shows follows Beer-Lambert through that wall along the line of sight, the
// views are oriented as the picture reads, and the files are PNGs that decode
// back to the rendered pictures.
#include "preview/backlit_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/globe_generator.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/preview_pipeline.h"
#include "geometry/picture_sampling.h"
#include "image/picture_decoder.h"
#include "preview/png_encoder.h"
#include "preview/preview_files.h"
#include "preview/shell_wall.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::copyPicture;
using testing_support::cross;
using testing_support::dot;
using testing_support::expectRuntimeError;
using testing_support::makePicture;
using testing_support::noisePicture;
using testing_support::Rgba;
using testing_support::solidPicture;
using testing_support::sub;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};


RgbaImage prepared(const RgbaImage& picture) {
  return preparePicture(copyPicture(picture));
}

// Outer vertex of grid point (ring, segment) for rings 1 to neckRing - 1,
// where nothing welds: ring 0 is two vertices, then every sample adds its
// outer and its inner point in that order.
uint32_t outerIndex(uint32_t ring, uint32_t segment) { return 2 + (ring - 1) * 1600 + 2 * segment; }

double length(const Vec3& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

double attenuation(double transmission) { return -std::log(transmission); }

// Sum of the colour bytes: the picture's total brightness.
uint64_t brightness(const RgbaImage& image) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4) sum += image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2];
  return sum;
}

bool samePixels(const RgbaImage& a, const RgbaImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0;
}

PreviewOptions smallOptions() {
  PreviewOptions options;
  options.globeWidth = options.globeHeight = 160;
  options.bandWidth = 320;
  options.bandHeight = 80;
  return options;
}

// ------------------------------------------------------ the wall it reads

struct ShapeCase {
  const char* name;
  GlobeParams params;
};

void PrintTo(const ShapeCase& shapeCase, std::ostream* out) { *out << shapeCase.name; }

GlobeParams shape(double diameter, double thicknessMax, double thicknessMin, double xShift, bool flatten) {
  GlobeParams p;
  p.diameter = diameter;
  p.thicknessMax = thicknessMax;
  p.thicknessMin = thicknessMin;
  p.xShift = xShift;
  p.flattenBottom = flatten;
  return p;
}

class ShellWallTest : public ::testing::TestWithParam<ShapeCase> {};

// The grid points are the mesh's: the same latitudes, the same wall, the
// same neck ring, read back from the vertices the generator made.
TEST_P(ShellWallTest, GridIsTheMeshGrid) {
  const GlobeParams& params = GetParam().params;
  const RgbaImage picture = noisePicture(97, 61);
  const GlobeMesh mesh = buildGlobeMesh(preparePicture(copyPicture(picture)), params);
  const RgbaImage mirrored = prepared(picture);
  const ShellWall wall(mirrored, params);
  const WallSampler sampler(mirrored, params);

  ASSERT_EQ(wall.ringCount(), 201u);
  ASSERT_EQ(wall.segmentCount(), 800u);
  EXPECT_EQ(wall.neckRing(), mesh.neckRing);

  const double radius = params.diameter * 0.5;
  size_t notSampleWall = 0;
  double worstTheta = 0, worstInset = 0, worstThickness = 0;
  for (uint32_t ring = 1; ring < mesh.neckRing; ++ring) {
    for (uint32_t segment = 0; segment < 800; ++segment) {
      const WallSample& grid = wall.gridPoint(ring, segment);
      const WallSample direct =
          sampler.sampleWall(wall.ringTheta(ring), (static_cast<double>(segment) / 800) * kTwoPi);
      if (grid.inset != direct.inset || grid.thickness != direct.thickness) ++notSampleWall;
      const Vec3& outer = mesh.vertices[outerIndex(ring, segment)];
      const Vec3& inner = mesh.vertices[outerIndex(ring, segment) + 1];
      const double ro = length(outer);
      worstTheta = std::max(worstTheta, std::fabs(std::acos(outer.z / ro) - wall.ringTheta(ring)));
      worstInset = std::max(worstInset, std::fabs(radius - ro - grid.inset));
      worstThickness = std::max(worstThickness, std::fabs(ro - length(inner) - grid.thickness));
    }
  }
  EXPECT_EQ(notSampleWall, 0u);
  EXPECT_LT(worstTheta, 1e-9);
  EXPECT_LT(worstInset, 1e-9);
  EXPECT_LT(worstThickness, 1e-9);
}

// Between grid points the wall is what the mesh's triangles give along the
// radius: the outer and inner triangles of the cell, split on the diagonal
// the generator uses, are hit by the radial line and measured.
TEST_P(ShellWallTest, BetweenGridPointsTheWallFollowsTheTriangles) {
  const GlobeParams& params = GetParam().params;
  const RgbaImage picture = noisePicture(97, 61);
  const GlobeMesh mesh = buildGlobeMesh(preparePicture(copyPicture(picture)), params);
  const ShellWall wall(prepared(picture), params);
  const double radius = params.diameter * 0.5;

  // Distance from the centre along `direction` to the one of the two
  // triangles it passes through.
  auto hit = [&](const Vec3 (&corner)[4], const Vec3& direction) {
    const Vec3 triangles[2][3] = {{corner[0], corner[1], corner[2]}, {corner[2], corner[1], corner[3]}};
    double best = -1, bestOutside = 1e9;
    for (const auto& t : triangles) {
      const Vec3 n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
      const double distance = dot(n, t[0]) / dot(n, direction);
      const Vec3 p{direction.x * distance, direction.y * distance, direction.z * distance};
      const double area = dot(n, n);
      const double w0 = dot(cross(sub(t[1], p), sub(t[2], p)), n) / area;
      const double w1 = dot(cross(sub(t[2], p), sub(t[0], p)), n) / area;
      const double outside = -std::min({w0, w1, 1.0 - w0 - w1});
      if (outside < bestOutside) {
        bestOutside = outside;
        best = distance;
      }
    }
    return best;
  };

  double worstInset = 0, worstThickness = 0;
  const double fractions[][2] = {{0.2, 0.3}, {0.7, 0.6}, {0.1, 0.75}, {0.85, 0.1}, {0.5, 0.5}};
  for (uint32_t ring : {1u, 30u, 49u, 50u, 77u, 100u, 133u, 150u, 170u, wall.neckRing() - 2}) {
    for (uint32_t segment : {0u, 123u, 400u, 799u}) {
      const uint32_t next = (segment + 1) % 800;
      Vec3 outer[4], inner[4];
      const uint32_t corners[4][2] = {{ring, segment}, {ring + 1, segment}, {ring, next}, {ring + 1, next}};
      for (int k = 0; k < 4; ++k) {
        outer[k] = mesh.vertices[outerIndex(corners[k][0], corners[k][1])];
        inner[k] = mesh.vertices[outerIndex(corners[k][0], corners[k][1]) + 1];
      }
      for (const auto& f : fractions) {
        const double theta = wall.ringTheta(ring) + f[0] * (wall.ringTheta(ring + 1) - wall.ringTheta(ring));
        const double phi = (segment + f[1]) / 800 * kTwoPi;
        const Vec3 direction{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        const double ro = hit(outer, direction);
        const double ri = hit(inner, direction);
        const WallSample at = wall.at(theta, phi);
        worstInset = std::max(worstInset, std::fabs(radius - ro - at.inset));
        worstThickness = std::max(worstThickness, std::fabs(ro - ri - at.thickness));
      }
    }
  }
  // The radial line meets a flat triangle a little off the blend of its
  // corners; the other diagonal would be off by tenths of a millimetre.
  EXPECT_LT(worstInset, 0.02);
  EXPECT_LT(worstThickness, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShellWallTest,
    ::testing::Values(ShapeCase{"defaults", GlobeParams{}},
                      ShapeCase{"flattenBottom", shape(80, 2.4, 0.6, 0.5, true)},
                      ShapeCase{"wideAndShifted", shape(100, 3.2, 0.4, 0.2, false)},
                      ShapeCase{"flatShifted", shape(80, 2.4, 0.8, 0.9, true)}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(ShellWall, AtGridPointsIsTheGridPoint) {
  const GlobeParams params;
  const ShellWall wall(prepared(noisePicture(31, 17)), params);
  for (uint32_t ring : {0u, 50u, 99u, 150u, 200u}) {
    for (uint32_t segment : {0u, 1u, 456u, 799u}) {
      const WallSample at = wall.at(wall.ringTheta(ring), (static_cast<double>(segment) / 800) * kTwoPi);
      EXPECT_NEAR(at.thickness, wall.gridPoint(ring, segment).thickness, 1e-9) << ring << "," << segment;
      EXPECT_NEAR(at.inset, wall.gridPoint(ring, segment).inset, 1e-9) << ring << "," << segment;
    }
  }
}

// ------------------------------------------------------ light through it

class BandLightTest : public ::testing::TestWithParam<double> {};

// Default shape: rings 50 to 150 are the band, so every band pixel blends
// band samples only and shows exactly the wall of its colour.
TEST_P(BandLightTest, WhiteTransmitsMoreThanBlackByBeerLambert) {
  const double transmission = GetParam();
  const double k = attenuation(transmission);
  const GlobeParams params;
  PreviewOptions options = smallOptions();
  options.transmission = transmission;
  const ShellWall white(prepared(solidPicture(8, 4, kWhite)), params);
  const ShellWall black(prepared(solidPicture(8, 4, kBlack)), params);
  const BandView whiteBand(white, params, options);
  const BandView blackBand(black, params, options);
  for (int32_t row = 0; row < options.bandHeight; row += 7) {
    for (int32_t column = 0; column < options.bandWidth; column += 13) {
      const Sight w = whiteBand.sightAt(column, row);
      const Sight b = blackBand.sightAt(column, row);
      ASSERT_NEAR(w.thickness, 0.6, 1e-12);
      ASSERT_NEAR(b.thickness, 2.4, 1e-12);
      ASSERT_NEAR(w.light, std::exp(-k * 0.6), 1e-12);
      ASSERT_NEAR(b.light, std::exp(-k * 2.4), 1e-12);
    }
  }
  const RgbaImage whitePixels = whiteBand.render();
  const RgbaImage blackPixels = blackBand.render();
  for (size_t i = 0; i < whitePixels.pixels.size(); i += 4) {
    ASSERT_GT(whitePixels.pixels[i] + whitePixels.pixels[i + 1] + whitePixels.pixels[i + 2],
              blackPixels.pixels[i] + blackPixels.pixels[i + 1] + blackPixels.pixels[i + 2])
        << "pixel " << i / 4;
  }
}

INSTANTIATE_TEST_SUITE_P(Transmissions, BandLightTest, ::testing::Values(0.5, 0.3, 0.8));

// Down the middle of the side view the line of sight meets the shell at an
// angle whose cosine is sin(theta): the caps carry thicknessMax and let
// through e^(-k thicknessMax / sin(theta)); the band at the equator is met
// head on.
TEST(GlobeLight, CapsAndSlantPath) {
  for (double transmission : {0.5, 0.25}) {
    const double k = attenuation(transmission);
    const GlobeParams params;
    PreviewOptions options;
    options.transmission = transmission;
    const ShellWall wall(prepared(solidPicture(8, 4, kWhite)), params);
    const GlobeView view(wall, params, options);
    for (double theta : {0.2, 0.45, 0.7, 2.45, 2.6, 2.75, kPi / 2}) {
      double x, y;
      view.imagePointOf(0.0, 40.0 * std::cos(theta), &x, &y);
      const Sight sight = view.sightAt(x, y);
      const double wallThickness = theta == kPi / 2 ? 0.6 : 2.4;
      ASSERT_EQ(sight.part, ViewPart::kShell) << theta;
      EXPECT_NEAR(sight.theta, theta, 1e-9);
      EXPECT_NEAR(sight.thickness, wallThickness, 1e-12) << theta;
      EXPECT_NEAR(sight.path, wallThickness / std::sin(theta), 1e-9) << theta;
      EXPECT_NEAR(sight.light, std::exp(-k * wallThickness / std::sin(theta)), 1e-12) << theta;
    }
    // At the silhouette the slant path is held to the longest chord through
    // the wall instead of growing without bound.
    double x, y;
    view.imagePointOf(std::sqrt(40.0 * 40.0 - 30.0 * 30.0) * (1 - 1e-9), 30.0, &x, &y);
    const Sight rim = view.sightAt(x, y);
    ASSERT_EQ(rim.part, ViewPart::kShell);
    EXPECT_NEAR(rim.path, 2 * std::sqrt(2.4 * (80.0 - 2.4)), 1e-9);
    EXPECT_GT(rim.light, 0.0);
  }
}

TEST(GlobeLight, NeckAndLedgeAreOpaqueAndInFrontOfTheOpening) {
  const GlobeParams params;
  const GlobeDimensions dim = globeDimensions(params);
  const ShellWall wall(prepared(solidPicture(8, 4, kWhite)), params);
  const GlobeView view(wall, params, PreviewOptions{});
  struct Probe {
    double lateral, z;
    ViewPart part;
  };
  const Probe probes[] = {
      {0.0, dim.neckTopZ - 0.5 * params.cylinderHeight, ViewPart::kNeck},
      {0.0, dim.neckTopZ - 0.01, ViewPart::kNeck},  // the sphere's opening lies behind
      {8.0, dim.neckTopZ - 0.5, ViewPart::kNeck},
      {9.5, dim.neckTopZ - 0.5, ViewPart::kBackground},
      {9.5, dim.ledgeBottomZ + 0.5, ViewPart::kLedge},
      {0.0, dim.ledgeBottomZ - 0.5, ViewPart::kBackground},
      {0.0, dim.neckTopZ + 0.5, ViewPart::kShell},
      {39.0, 0.0, ViewPart::kShell},
      {40.5, 0.0, ViewPart::kBackground},
  };
  for (const Probe& probe : probes) {
    double x, y;
    view.imagePointOf(probe.lateral, probe.z, &x, &y);
    const Sight sight = view.sightAt(x, y);
    EXPECT_EQ(sight.part, probe.part) << probe.lateral << ", " << probe.z;
    if (sight.part == ViewPart::kNeck || sight.part == ViewPart::kLedge) {
      EXPECT_EQ(sight.light, 0.0);
    }
  }
}

// More light through every wall as the material lets more through, up to
// all of it; an opaque material lets none through and gives no NaN.
TEST(GlobeLight, TransmissionIsMonotonic) {
  const GlobeParams params;
  const RgbaImage picture = makePicture(64, 32, [](int32_t column, int32_t) {
    const uint8_t v = static_cast<uint8_t>(column * 4);
    return Rgba{v, v, v, 255};
  });
  const ShellWall wall(prepared(picture), params);
  std::vector<double> lights;
  uint64_t lastBand = 0, lastGlobe = 0;
  for (double transmission : {0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0}) {
    PreviewOptions options = smallOptions();
    options.transmission = transmission;
    const BandView band(wall, params, options);
    const GlobeView globe(wall, params, options);
    double x, y;
    globe.imagePointOf(-10.0, 5.0, &x, &y);
    const double samples[] = {band.sightAt(5, 40).light, band.sightAt(200, 10).light,
                              band.sightAt(319, 79).light, globe.sightAt(x, y).light};
    for (size_t i = 0; i < 4; ++i) {
      if (transmission == 0.0) {
        EXPECT_EQ(samples[i], 0.0);
      }
      if (transmission == 1.0) {
        EXPECT_EQ(samples[i], 1.0);
      }
      if (!lights.empty()) {
        EXPECT_GT(samples[i], lights[lights.size() - 4 + i]) << transmission;
      }
    }
    lights.insert(lights.end(), samples, samples + 4);
    const uint64_t bandBrightness = brightness(band.render());
    const uint64_t globeBrightness = brightness(globe.render());
    if (transmission > 0.0) {
      EXPECT_GT(bandBrightness, lastBand) << transmission;
      EXPECT_GT(globeBrightness, lastGlobe) << transmission;
    }
    lastBand = bandBrightness;
    lastGlobe = globeBrightness;
  }
}

// ------------------------------------------------------ orientation

class OrientationTest : public ::testing::TestWithParam<std::tuple<double, Mount>> {};

// A picture whose top left quarter alone is white: the band, the picture
// unwrapped from its left edge, shows it top left whatever xShift turns and
// whichever way the lamp is mounted. The side view looks at the lamp from
// -x, where the middle of the unturned picture stands, and shows the globe
// as made: unturned, the quarter above and left of the middle when the view
// is turned as the lamp hangs or stands (its default): toward the neck (-z)
// and the left of the neck-up view when hanging, away from the neck and the
// left of the neck-down view when standing; turned half round (xShift 0, or
// -0.5), right of the middle instead. Whole turns change nothing.
TEST_P(OrientationTest, ThePictureReadsUprightAsTheLampIsMounted) {
  GlobeParams params;
  params.xShift = std::get<0>(GetParam());
  const double turned = params.xShift - std::floor(params.xShift);
  const bool halfTurn = turned == 0.0;
  GlobeOptions globe;
  globe.mount = std::get<1>(GetParam());
  const bool standing = globe.mount == Mount::kStanding;
  const RgbaImage picture = makePicture(64, 32, [](int32_t column, int32_t row) {
    return column < 32 && row < 16 ? kWhite : kBlack;
  });
  const ShellWall wall(prepared(picture), params, globe);
  const PreviewOptions options = smallOptions();

  const BandView band(wall, params, options);
  EXPECT_NEAR(band.sightAt(40, 20).thickness, 0.6, 1e-9);   // top left
  EXPECT_NEAR(band.sightAt(200, 20).thickness, 2.4, 1e-9);  // top right
  EXPECT_NEAR(band.sightAt(40, 60).thickness, 2.4, 1e-9);   // bottom left
  // At other turns the quarter lies off the side view's axes: the band alone.
  if (!halfTurn && turned != 0.5) return;

  // The white quarter's middle, as (lateral, z): lateral toward the
  // viewer's right with the neck up.
  const double side = (standing ? 12.0 : -12.0) * (halfTurn ? -1.0 : 1.0);
  const double white[2] = {side, standing ? 12.0 : -12.0};
  for (const std::optional<bool> neckDown : {std::optional<bool>{}, std::optional<bool>{false},
                                             std::optional<bool>{true}}) {
    const bool down = neckDown.value_or(standing);
    const std::string what = std::string("neckDown ") + (neckDown ? (*neckDown ? "true" : "false") : "unset");
    PreviewOptions turned = options;
    turned.neckDown = neckDown;
    const GlobeView view(wall, params, turned);
    auto thicknessAt = [&](double lateral, double z) {
      double x, y;
      view.imagePointOf(lateral, z, &x, &y);
      return view.sightAt(x, y).thickness;
    };
    EXPECT_NEAR(thicknessAt(white[0], white[1]), 0.6, 1e-9) << what;
    EXPECT_NEAR(thicknessAt(-white[0], white[1]), 2.4, 1e-9) << what;
    EXPECT_NEAR(thicknessAt(white[0], -white[1]), 2.4, 1e-9) << what;
    double x, y;
    view.imagePointOf(white[0], white[1], &x, &y);
    EXPECT_EQ(x < 80.0, (down == standing) != halfTurn) << what;
    EXPECT_EQ(y < 80.0, down == standing) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(XShiftsAndMounts, OrientationTest,
                         ::testing::Combine(::testing::Values(0.5, 1.5, 0.0, -0.5, 0.2, 0.85),
                                            ::testing::Values(Mount::kHanging, Mount::kStanding)));

TEST(GlobeView, NeckDownIsTheHalfTurn) {
  const GlobeParams params;
  const ShellWall wall(prepared(noisePicture(40, 20)), params);
  PreviewOptions options = smallOptions();
  options.globeWidth = 150;
  options.globeHeight = 110;
  const RgbaImage up = GlobeView(wall, params, options).render();
  options.neckDown = true;
  const RgbaImage down = GlobeView(wall, params, options).render();
  ASSERT_EQ(up.pixels.size(), down.pixels.size());
  const size_t n = up.pixels.size() / 4;
  size_t mismatches = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(up.pixels.data() + i * 4, down.pixels.data() + (n - 1 - i) * 4, 4) != 0) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

// ------------------------------------------------------ sizes and options

struct SizeCase {
  int32_t globeWidth, globeHeight, bandWidth, bandHeight;
};

class PreviewSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PreviewSizeTest, ImagesHaveTheAskedSizeAndAreOpaque) {
  const SizeCase& size = GetParam();
  PreviewOptions options;
  options.globeWidth = size.globeWidth;
  options.globeHeight = size.globeHeight;
  options.bandWidth = size.bandWidth;
  options.bandHeight = size.bandHeight;
  const PreviewImages images = previewFromPicture(noisePicture(20, 10), GlobeParams{}, options);
  struct Expected {
    const RgbaImage& image;
    int32_t width, height;
  };
  for (const Expected& e : {Expected{images.globe, size.globeWidth, size.globeHeight},
                            Expected{images.band, size.bandWidth, size.bandHeight}}) {
    EXPECT_EQ(e.image.width, e.width);
    EXPECT_EQ(e.image.height, e.height);
    EXPECT_EQ(e.image.channels, 4);
    ASSERT_EQ(e.image.pixels.size(), static_cast<size_t>(e.width) * e.height * 4);
    for (size_t i = 3; i < e.image.pixels.size(); i += 4) ASSERT_EQ(e.image.pixels[i], 255);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewSizeTest,
                         ::testing::Values(SizeCase{800, 800, 1600, 400}, SizeCase{16, 16, 16, 16},
                                           SizeCase{37, 91, 123, bandHeightFor(123)},
                                           SizeCase{300, 120, 4096, 1024}));

TEST(PreviewOptions, DefaultsAndBandHeight) {
  const PreviewOptions options;
  EXPECT_EQ(options.transmission, 0.5);
  EXPECT_EQ(options.globeWidth, 800);
  EXPECT_EQ(options.globeHeight, 800);
  EXPECT_EQ(options.bandWidth, 1600);
  EXPECT_EQ(options.bandHeight, 400);
  EXPECT_FALSE(options.neckDown.has_value());  // as the wall's mount
  EXPECT_EQ(bandHeightFor(1600), 400);
  EXPECT_EQ(bandHeightFor(1602), 401);  // rounded
  EXPECT_EQ(bandHeightFor(1601), 400);
  EXPECT_EQ(bandHeightFor(20), 16);  // never below the smallest side
}

TEST(PreviewOptions, OutOfRangeIsRefused) {
  struct Bad {
    void (*change)(PreviewOptions&);
    const char* message;
  };
  // The words of the package's own check: one message whichever side refuses.
  const char* transmission =
      "options.transmission must be a number from 0 to 1 (the share of light a 1 mm wall lets "
      "through)";
  const char* globe = "options.size must be a whole number of pixels from 16 to 4096";
  const char* band = "options.bandWidth must be a whole number of pixels from 16 to 4096";
  const Bad cases[] = {
      {[](PreviewOptions& o) { o.transmission = -0.01; }, transmission},
      {[](PreviewOptions& o) { o.transmission = 1.01; }, transmission},
      {[](PreviewOptions& o) { o.transmission = std::nan(""); }, transmission},
      {[](PreviewOptions& o) { o.globeWidth = 15; }, globe},
      {[](PreviewOptions& o) { o.globeHeight = 4097; }, globe},
      {[](PreviewOptions& o) { o.bandWidth = 0; }, band},
      {[](PreviewOptions& o) { o.bandHeight = -16; }, band},
  };
  for (const Bad& bad : cases) {
    PreviewOptions options;
    bad.change(options);
    expectRuntimeError([&] { previewFromPicture(noisePicture(4, 4), GlobeParams{}, options); }, bad.message);
  }
  for (double edge : {0.0, 1.0}) {
    PreviewOptions options = smallOptions();
    options.transmission = edge;
    EXPECT_NO_THROW(checkPreviewOptions(options));
  }
}

TEST(PreviewPicture, ChannelCountIsCheckedLikeTheGlobe) {
  expectRuntimeError(
      [] { previewFromPicture(makePicture(4, 4, [](int32_t, int32_t) { return kWhite; }, 3), GlobeParams{}, smallOptions()); },
      "Expected RGBA image from decoder");
}

// ------------------------------------------------------ files

TEST(PreviewFiles, DeterministicPngsOfTheRenderedImages) {
  const RgbaImage picture = noisePicture(50, 25);
  GlobeParams params;
  params.flattenBottom = true;
  PreviewOptions options = smallOptions();
  options.transmission = 0.4;
  const PreviewFiles first = renderPreviewFiles(ShellWall(preparePicture(copyPicture(picture)), params), params, options);
  const PreviewFiles second = renderPreviewFiles(ShellWall(preparePicture(copyPicture(picture)), params), params, options);
  ASSERT_EQ(first.globe.size(), second.globe.size());
  ASSERT_EQ(first.band.size(), second.band.size());
  EXPECT_EQ(std::memcmp(first.globe.data(), second.globe.data(), first.globe.size()), 0);
  EXPECT_EQ(std::memcmp(first.band.data(), second.band.data(), first.band.size()), 0);

  const PreviewImages images = previewFromPicture(copyPicture(picture), params, options);
  EXPECT_TRUE(samePixels(decodePngToRgba(ByteView{first.globe.data(), first.globe.size()}), images.globe));
  EXPECT_TRUE(samePixels(decodePngToRgba(ByteView{first.band.data(), first.band.size()}), images.band));
}

TEST(PngEncoder, RoundTripsThroughTheDecoder) {
  const RgbaImage opaque = noisePicture(33, 7);
  const RgbaImage translucent = makePicture(5, 9, [](int32_t column, int32_t row) {
    return Rgba{static_cast<uint8_t>(column * 50), static_cast<uint8_t>(row * 28), 7,
                static_cast<uint8_t>(column * 40 + row)};
  });
  const RgbaImage single = solidPicture(1, 1, Rgba{1, 2, 3, 255});
  for (const RgbaImage* picture : {&opaque, &translucent, &single}) {
    const ByteBuffer file = encodePng(*picture);
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // Colour type in the header: truecolour for opaque pictures, with alpha otherwise.
    EXPECT_EQ(file[25], picture == &translucent ? 6 : 2);
    EXPECT_TRUE(samePixels(decodePngToRgba(ByteView{file.data(), file.size()}), *picture));
  }
  expectRuntimeError([] { encodePng(makePicture(2, 2, [](int32_t, int32_t) { return kWhite; }, 3)); },
                     "Failed to encode PNG: not an RGBA picture");
}

}  // namespace
}  // namespace quorvel
