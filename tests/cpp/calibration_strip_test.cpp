// The calibration strip: one closed solid, each tile as thick as its step
// and carrying its count of notches, through the globe's own weld, filter,
// edge check and writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "geometry/calibration_strip.h"
#include "pipeline/globe_pipeline.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::expectRuntimeError;
using testing_support::orientedEdgeFaults;
using testing_support::readU32;
using testing_support::signedVolume;

TEST(CalibrationStrip, IsClosedWithTheStepsThicknessesAndNotches) {
  // Each tile's thickness, even steps from thin to thick, and the volume:
  // every tile 10 x 10 mm less its i + 1 notches of 0.5 x 1.2 mm, worked
  // out by hand.
  struct Case {
    double thin, thick;
    uint32_t steps;
    std::vector<double> tiles;
    double volume;  // mm^3
  };
  const Case cases[] = {
      {0.6, 2.4, 2, {0.6, 2.4}, 296.76},
      {0.6, 3.0, 5, {0.6, 1.2, 1.8, 2.4, 3.0}, 880.2},
      {0.4, 4.0, 10, {0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8, 3.2, 3.6, 4.0}, 2107.6},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.tiles.size(), c.steps);
    const FinishedMesh mesh = calibrationStripMesh(c.thin, c.thick, c.steps);
    const std::string name = std::to_string(c.steps) + " steps";
    EXPECT_EQ(orientedEdgeFaults(mesh.triangles), "") << name;
    std::set<uint32_t> used;
    for (const Triangle& t : mesh.triangles) used.insert({t.a, t.b, t.c});
    const long long faces = static_cast<long long>(mesh.triangles.size());
    EXPECT_EQ(static_cast<long long>(used.size()) - faces * 3 / 2 + faces, 2) << name;

    for (uint32_t i = 0; i < c.steps; ++i) {
      const double expected = c.tiles[i];
      // Over the tile, away from its neighbours: a flat top at the step's
      // thickness, a flat bottom at 0, and i + 1 notches in the front edge,
      // each with a back wall of its own at the notch depth.
      double top = 0, bottom = 1e9;
      for (uint32_t v : used) {
        const Vec3& p = mesh.vertices[v];
        if (p.x <= 10.0 * i + 0.01 || p.x >= 10.0 * (i + 1) - 0.01) continue;
        top = std::max(top, p.z);
        bottom = std::min(bottom, p.z);
      }
      std::set<long> notchWalls;  // by the wall's middle, in tenths of a micrometre
      for (const Triangle& t : mesh.triangles) {
        const Vec3 &a = mesh.vertices[t.a], &b = mesh.vertices[t.b], &d = mesh.vertices[t.c];
        if (a.y != kStripNotchDepth || b.y != kStripNotchDepth || d.y != kStripNotchDepth) continue;
        const double middle = (std::min({a.x, b.x, d.x}) + std::max({a.x, b.x, d.x})) / 2;
        if (middle > 10.0 * i && middle < 10.0 * (i + 1)) notchWalls.insert(std::lround(middle * 1e4));
      }
      EXPECT_NEAR(top, expected, 1e-12) << name << ", step " << i;
      EXPECT_EQ(bottom, 0) << name << ", step " << i;
      EXPECT_EQ(notchWalls.size(), i + 1) << name << ", step " << i;
    }
    EXPECT_NEAR(signedVolume(mesh.vertices, mesh.triangles), c.volume, 1e-9) << name;

    const ByteBuffer stl = calibrationStripSTL(c.thin, c.thick, c.steps);
    EXPECT_EQ(readU32(stl, 80), mesh.triangles.size());
  }
}

TEST(CalibrationStrip, RefusesArgumentsOutOfRange) {
  expectRuntimeError([] { calibrationStripSTL(0, 2, 5); },
                     "calibrationStrip: thicknessMin must be a number of millimetres above 0 and below 20, not 0");
  expectRuntimeError([] { calibrationStripSTL(1, 1, 5); },
                     "calibrationStrip: thicknessMax must be a number of millimetres above thicknessMin (1) and "
                     "at most 20, not 1");
  expectRuntimeError([] { calibrationStripSTL(1, 2, 11); },
                     "calibrationStrip: steps must be a whole number from 2 to 10, not 11");
  expectRuntimeError([] { checkCalibrationStrip(1, 2, 2.5); },
                     "calibrationStrip: steps must be a whole number from 2 to 10, not 2.5");
}

}  // namespace
}  // namespace quorvel
