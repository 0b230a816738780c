// Where a layer lands, held against where today's sampler lays the same
// mark of a single picture (turn, height, mount, left and right), and that a
// round layer comes out round on the surface.
#include "design/decal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "design/compose.h"
#include "design_fixtures.h"
#include "geometry/globe_options.h"

namespace quorvel {
namespace {

using namespace design_testing;
using testing_support::Rgba;

constexpr double kDegree = 3.141592653589793 / 180.0;

// --turn's xShift.
double xShiftOfTurn(double degrees) {
  const double s = 0.5 - degrees / 360.0;
  return s - std::floor(s);
}

// A white 4:1 picture with a dark dot `dx` of its width right of its middle
// column and at `height` degrees (the stretched band runs 45 at the top row
// to -45 at the bottom one).
RgbaImage dotPicture(double height, double dx) {
  const int32_t w = 800, h = 200;
  const double cx = w * (0.5 + dx), cy = h * (45.0 - height) / 90.0;
  return makePicture(w, h, [&](int32_t x, int32_t y) {
    const double ex = x + 0.5 - cx, ey = y + 0.5 - cy;
    return ex * ex + ey * ey <= 16.0 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  });
}

// A small layer picture of 60 pixels a side: clear, with a dark dot of
// `radius` pixels at (fx, fy) of its size from its middle, x right, y up.
RgbaImage markPicture(double fx, double fy, double radius) {
  const int32_t s = 60;
  return makePicture(s, s, [&](int32_t x, int32_t y) {
    const double ex = x + 0.5 - s * (0.5 + fx), ey = y + 0.5 - s * (0.5 - fy);
    return ex * ex + ey * ey <= radius * radius ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 0};
  });
}

struct PlaceCase {
  const char* name;
  Mount mount;
  double turn;
  double height;
};

class LayerPlacement : public testing::TestWithParam<PlaceCase> {};

// The layer's middle lands where the sampler lays a picture's middle with
// --turn at that turn, at the row of that height as the lamp is seen.
TEST_P(LayerPlacement, CentreLandsWhereTheSamplerLaysThePictureAtThatTurnAndHeight) {
  const PlaceCase& c = GetParam();
  GlobeOptions options;
  options.mount = c.mount;
  options.sampling = Sampling::kArea;
  GlobeParams reference;
  reference.xShift = xShiftOfTurn(c.turn);
  const SpherePoint expected = darkCentre(pictureWalls(dotPicture(c.height, 0.0), reference, options), reference);

  // The layer on a globe of another xShift: the band frame carries it.
  GlobeParams params;
  params.xShift = 0.3;
  Design design;
  Layer layer;
  layer.picture.picture = "mark.png";
  layer.picture.width = 5.0;
  layer.picture.place = {c.turn, c.height, 0.0};
  design.layers.push_back(layer);
  Files files;
  files.picture("mark.png", markPicture(0.0, 0.0, 28.0));
  const RgbaImage band = composeDesign(design, files.files, bandFrame(params, options), options, pictureForGlobe);
  const SpherePoint got = darkCentre(bandWalls(band, params, options), params);
  EXPECT_LT(angleBetween(got, expected), 0.6 * kDegree)
      << "layer at theta " << got.theta / kDegree << ", phi " << got.phi / kDegree << "; the picture's mark at theta "
      << expected.theta / kDegree << ", phi " << expected.phi / kDegree;
}

INSTANTIATE_TEST_SUITE_P(
    TurnHeightMount, LayerPlacement,
    testing::Values(PlaceCase{"StandingFront", Mount::kStanding, 0.0, 0.0},
                    PlaceCase{"StandingTurnedUp", Mount::kStanding, 90.0, 30.0},
                    PlaceCase{"StandingBackDown", Mount::kStanding, -135.0, -40.0},
                    PlaceCase{"HangingFront", Mount::kHanging, 0.0, 0.0},
                    PlaceCase{"HangingTurnedUp", Mount::kHanging, 90.0, 30.0},
                    PlaceCase{"HangingBackDown", Mount::kHanging, 200.0, -40.0}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Seen from outside, the layer's right is the picture's right and its top
// the picture's top, under both mounts; a quarter turn clockwise brings the
// layer's top to where its right was.
TEST(LayerPlacement, ReadsAsThePictureReadsNotMirrored) {
  struct Case {
    Mount mount;
    double fx, fy;   // the mark in the layer
    double rotate;
    double dx, height;  // the same place as a picture's mark
  };
  const Case cases[] = {
      {Mount::kStanding, 0.35, 0.0, 0.0, 0.015, 0.0},    // right
      {Mount::kStanding, 0.0, 0.35, 0.0, 0.0, 5.4},      // up
      {Mount::kStanding, 0.0, 0.35, 90.0, 0.015, 0.0},   // up, turned a quarter clockwise
      {Mount::kHanging, 0.35, 0.0, 0.0, 0.015, 0.0},
      {Mount::kHanging, 0.0, 0.35, 0.0, 0.0, 5.4},
      {Mount::kHanging, 0.0, 0.35, 90.0, 0.015, 0.0},
  };
  GlobeParams params;  // xShift 0.5: --turn 0
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.mount)) + " mark (" + std::to_string(c.fx) + ", " + std::to_string(c.fy) +
                 ") rotate " + std::to_string(c.rotate));
    GlobeOptions options;
    options.mount = c.mount;
    options.sampling = Sampling::kArea;
    // 0.015 of the band around, or 5.4 degrees up, is 3.77 mm from the
    // front at the equator: 0.35 of the layer's 10.77 mm.
    const SpherePoint expected = darkCentre(pictureWalls(dotPicture(c.height, c.dx), params, options), params);
    Design design;
    Layer layer;
    layer.picture.picture = "mark.png";
    layer.picture.width = 10.77;
    layer.picture.place = {0.0, 0.0, c.rotate};
    design.layers.push_back(layer);
    Files files;
    files.picture("mark.png", markPicture(c.fx, c.fy, 6.0));
    const RgbaImage band = composeDesign(design, files.files, bandFrame(params, options), options, pictureForGlobe);
    const SpherePoint got = darkCentre(bandWalls(band, params, options), params);
    EXPECT_LT(angleBetween(got, expected), 0.6 * kDegree)
        << "layer's mark at theta " << got.theta / kDegree << ", phi " << got.phi / kDegree
        << "; the picture's at theta " << expected.theta / kDegree << ", phi " << expected.phi / kDegree;
  }
}

// A disc at 30 degrees comes out as wide around as it is tall, measured on
// the surface; the band's plain rectangle would make it 15 % wider.
TEST(LayerPlacement, DiscAtThirtyDegreesIsRoundOnTheSurface) {
  for (Mount mount : {Mount::kStanding, Mount::kHanging}) {
    SCOPED_TRACE(nameOf(mount));
    GlobeParams params;
    GlobeOptions options;
    options.mount = mount;
    options.detail = 3;
    options.sampling = Sampling::kArea;
    Design design;
    Layer layer;
    layer.picture.picture = "disc.png";
    layer.picture.width = 18.0;  // reaches up to 42.9 degrees, within the band
    layer.picture.place = {40.0, 30.0, 0.0};
    design.layers.push_back(layer);
    Files files;
    files.picture("disc.png", discPicture(400));
    const RgbaImage band = composeDesign(design, files.files, bandFrame(params, options), options, pictureForGlobe);
    const Walls walls = bandWalls(band, params, options);
    const SpherePoint centre = darkCentre(walls, params);
    // Extents along the tangent plane's east and north at the disc's middle.
    const Vec3 c = unitAt(centre.theta, centre.phi);
    const Vec3 east{-std::sin(centre.phi), std::cos(centre.phi), 0.0};
    const Vec3 north{c.y * east.z - c.z * east.y, c.z * east.x - c.x * east.z, c.x * east.y - c.y * east.x};
    double lowE = 1e9, highE = -1e9, lowN = 1e9, highN = -1e9;
    const double r = params.diameter * 0.5;
    eachDark(walls, params, [&](double theta, double phi) {
      const Vec3 p = unitAt(theta, phi);
      const double e = r * (p.x * east.x + p.y * east.y + p.z * east.z);
      const double n = r * (p.x * north.x + p.y * north.y + p.z * north.z);
      lowE = std::min(lowE, e);
      highE = std::max(highE, e);
      lowN = std::min(lowN, n);
      highN = std::max(highN, n);
    });
    const double across = highE - lowE, down = highN - lowN;
    EXPECT_NEAR(across / down, 1.0, 0.03) << "around " << across << " mm, down " << down << " mm";
    // Seen straight on, a disc of 18 mm on a sphere of 40 mm spans 2 r sin(9 / 40).
    EXPECT_NEAR(down, 2 * r * std::sin(9.0 / r), 0.4);
    EXPECT_NEAR(centre.theta, (90.0 - 30.0) * kDegree + (mount == Mount::kHanging ? 60.0 * kDegree : 0.0), 0.01);
  }
}

// The projection keeps distances from the centre, and its two ways are
// each other's inverse.
TEST(Decal, KeepsDistancesFromTheCentreAndGoesBothWays) {
  const double r = 40.0;
  for (Mount mount : {Mount::kStanding, Mount::kHanging}) {
    const Decal decal({25.0, 35.0, 30.0}, r, mount);
    for (double x : {-20.0, -3.0, 0.0, 7.5, 30.0}) {
      for (double y : {-15.0, 0.0, 2.0, 25.0}) {
        double theta, phi, bx, by;
        decal.toSphere(x, y, &theta, &phi);
        ASSERT_TRUE(decal.toLayer(theta, phi, &bx, &by));
        EXPECT_NEAR(bx, x, 1e-9);
        EXPECT_NEAR(by, y, 1e-9);
        const double arc = r * angleBetween({theta, phi}, {decal.centreTheta(), decal.centrePhi()});
        EXPECT_NEAR(arc, std::hypot(x, y), 1e-5);  // acos is coarse next to the centre
      }
    }
  }
}

// A row's run gives each point exactly as the single point does (the band's
// bytes rest on it): all round a parallel through the centre and one far
// from it, so the run meets the centre itself, the point opposite (which
// has none), the far side and runs of every length the lanes leave over.
TEST(Decal, ARunOfPointsIsEachPointBitForBit) {
  const double pi = 3.141592653589793;
  for (Mount mount : {Mount::kStanding, Mount::kHanging}) {
    for (double rotate : {0.0, 37.0}) {
      const Placement place{90.0, 0.0, rotate};
      const Decal decal(place, 40.0, mount);
      const int32_t n = 64;
      std::vector<double> cosPhi, sinPhi;
      for (int32_t k = 0; k < n; ++k) {
        // Through the centre's longitude and the opposite one.
        const double phi = decal.centrePhi() + 2.0 * pi * k / n;
        cosPhi.push_back(std::cos(phi));
        sinPhi.push_back(std::sin(phi));
      }
      for (double theta : {decal.centreTheta(), 0.3, pi - 0.2}) {
        // Of every length from 0, so the lanes' remainder is met too.
        for (int32_t count : {0, 1, 3, 5, n}) {
          SCOPED_TRACE(std::string(nameOf(mount)) + " rotate " + std::to_string(rotate) + " theta " +
                       std::to_string(theta) + " count " + std::to_string(count));
          const double st = std::sin(theta), ct = std::cos(theta);
          std::vector<double> x(static_cast<size_t>(count), 7.0), y(static_cast<size_t>(count), 7.0);
          decal.toLayerRun(st, ct, cosPhi.data(), sinPhi.data(), count, x.data(), y.data());
          for (int32_t k = 0; k < count; ++k) {
            double ex, ey;
            if (!decal.toLayer(st, ct, cosPhi[k], sinPhi[k], &ex, &ey)) {
              EXPECT_TRUE(std::isnan(x[k]) && std::isnan(y[k])) << "point " << k;
              continue;
            }
            EXPECT_EQ(x[k], ex) << "point " << k;
            EXPECT_EQ(y[k], ey) << "point " << k;
          }
        }
      }
    }
  }
  // The point opposite the centre has no layer coordinates.
  const Decal decal({0.0, 0.0, 0.0}, 40.0, Mount::kStanding);
  const double st = std::sin(decal.centreTheta()), ct = std::cos(decal.centreTheta());
  const double cp = std::cos(decal.centrePhi() + pi), sp = std::sin(decal.centrePhi() + pi);
  double x = 0.0, y = 0.0;
  decal.toLayerRun(st, ct, &cp, &sp, 1, &x, &y);
  EXPECT_TRUE(std::isnan(x));
}

// The bounds' projection is the exact one's to well under a band pixel's
// billionth, on both mounts, turned, out to a quarter circle.
TEST(Decal, TheNearProjectionIsTheExactOne) {
  for (Mount mount : {Mount::kStanding, Mount::kHanging}) {
    const Decal decal({-70.0, 40.0, 123.0}, 40.0, mount);
    for (double x : {-60.0, -31.4, -2.0, 0.0, 0.001, 9.0, 44.0}) {
      for (double y : {-40.0, -5.0, 0.0, 17.0, 62.0}) {
        if (std::hypot(x, y) > 0.5 * 3.141592653589793 * 40.0) continue;
        double theta, phi, nearTheta, nearPhi;
        decal.toSphere(x, y, &theta, &phi);
        decal.toSphereNear(x, y, &nearTheta, &nearPhi);
        EXPECT_NEAR(nearTheta, theta, 1e-12) << x << ", " << y;
        EXPECT_NEAR(std::remainder(nearPhi - phi, 2.0 * 3.141592653589793), 0.0, 1e-12) << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
