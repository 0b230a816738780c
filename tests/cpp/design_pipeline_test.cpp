// A design through the pipeline: a background alone is today's globe byte
// for byte, a text layer changes the wall where it stands and nowhere else,
// and checkDesign gives back the reading's notes and the warnings.
#include "pipeline/design_pipeline.h"

#include <gtest/gtest.h>

#include <string>

#include "design/decal.h"
#include "design_fixtures.h"
#include "output/stl_writer.h"

namespace quorvel {
namespace {

using namespace design_testing;
using testing_support::expectRuntimeError;

// Meshes are compared through their STL bytes, so one comparison covers both the vertices and the
// triangles.
ByteBuffer stlOf(const FinishedMesh& mesh) { return writeBinarySTL(mesh.vertices, mesh.triangles); }

bool sameBytes(const ByteBuffer& a, const ByteBuffer& b) {
  return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

RgbaImage blocks() {
  // Blocks of 9 by 8 pixels, ten across and five down, with unequal steps: 53 for each column and
  // 101 for each row, wrapped at 256. Column 5 of the top row is 265 - 256 = 9. The pattern has no
  // mirror symmetry, so a flip or a wrong turn would change the globe.
  return makePicture(90, 40, [](int32_t x, int32_t y) {
    const uint8_t v = static_cast<uint8_t>(((x / 9) * 53 + (y / 8) * 101) % 256);
    return Rgba{v, static_cast<uint8_t>(255 - v), v, 255};
  });
}

// Each design is made into a globe twice: through globeFromDesign, and through the single-picture
// path with the matching fit, repeat and xShift. The two STL files must be identical.
TEST(DesignPipeline, ABackgroundAloneIsTodaysGlobe) {
  Files files;
  files.picture("photo.png", blocks());
  const ByteView file = files.files.pictures["photo.png"];
  struct Case {
    const char* json;
    Fit fit;
    uint32_t repeat;
    double turn;
  };
  // The last case adds a hidden text and a blank one. Neither may leave a trace in the wall, and
  // no font is given, so neither may ask for one.
  for (const Case& c : {
           Case{R"({"background": {"picture": "photo.png"}})", Fit::kStretch, 1, 0.0},
           Case{R"({"background": {"picture": "photo.png", "fit": "fill", "turn": 30}})", Fit::kFill, 1, 30.0},
           Case{R"({"background": {"picture": "photo.png", "fit": "repeat", "repeat": 3, "turn": -200},
                    "layers": [{"text": "hidden", "hidden": true}, {"text": "  "}]})",
                Fit::kRepeat, 3, -200.0},
       }) {
    SCOPED_TRACE(c.json);
    GlobeOptions options;
    options.detail = 2;
    options.mount = Mount::kHanging;
    GlobeParams params;
    params.xShift = 0.9;  // not read: the background's turn places it
    const ByteBuffer got = stlOf(globeFromDesign(DesignInput{c.json, files.files}, params, options));

    // Copied from options so that detail and mount are the same on both paths, and only the fit
    // and repeat are set apart.
    GlobeOptions single = options;
    single.fit = c.fit;
    single.repeat = c.repeat;
    GlobeParams turned;
    // The single-picture path knows no turn, so the design's degrees are converted to the shift
    // that gives the same placing.
    turned.xShift = xShiftOfTurn(c.turn);
    const ByteBuffer today = stlOf(globeFromFileWithOptions(file, turned, single));
    EXPECT_TRUE(sameBytes(got, today));
  }
  // The turn's arithmetic is the package's turnToXShift.
  EXPECT_EQ(xShiftOfTurn(0.0), 0.5);
  // The four values fit 0.5 - turn / 360, wrapped to stay below 1: a turn of 90 gives 0.25, and
  // -180 gives 1, which comes back as 0. All are exact in binary, so plain equality is enough.
  EXPECT_EQ(xShiftOfTurn(180.0), 0.0);
  EXPECT_EQ(xShiftOfTurn(-180.0), 0.0);
  EXPECT_EQ(xShiftOfTurn(90.0), 0.25);
}

TEST(DesignPipeline, NoBackgroundIsTheThinnestWall) {
  GlobeParams params;
  const Walls walls = wallsOf(sampleDesignForGlobe(DesignInput{R"({"layers": []})", {}}, params, GlobeOptions{}));
  // Rings outside the picture band are skipped, as the sampler's rule for them is not what this
  // test is about. Inside the band every point must equal thicknessMin exactly, with no rounding
  // allowed for.
  for (uint32_t ring = 0; ring < walls.grid.rings(); ++ring) {
    if (!WallSampler::inBand(walls.theta[ring])) continue;
    for (uint32_t j = 0; j < walls.grid.segments; ++j) EXPECT_EQ(walls.at(ring, j).thickness, params.thicknessMin);
  }
}

TEST(DesignPipeline, TextChangesTheWallWhereItStands) {
  QUORVEL_NEEDS_FONT();
  Files files;
  files.font("sans", testFont());
  GlobeParams params;
  GlobeOptions options;
  options.detail = 2;
  // HIH looks the same mirrored, so the middle of its dark points should fall on the middle of the
  // text, which the last check relies on.
  const std::string json = R"({"layers": [{"text": "HIH", "size": 14, "turn": 60, "height": -20}]})";
  const Walls walls = wallsOf(sampleDesignForGlobe(DesignInput{json, files.files}, params, options));
  // The expected place is worked out from the height and turn alone, without the sampled wall, so
  // it is an independent check on where the text landed.
  const SpherePoint centre{layerPolarAngle(-20.0, options.mount), layerLongitude(60.0)};
  size_t dark = 0;
  double farthest = 0.0;
  eachDark(walls, params, [&](double theta, double phi) {
    ++dark;
    // An angle times the radius is a distance along the surface: on a globe 80 mm across, 0.5
    // radians is 20 mm.
    farthest = std::max(farthest, angleBetween({theta, phi}, centre) * params.diameter * 0.5);
  });
  // This guards the next check: with no dark points at all, farthest would stay 0 and pass.
  EXPECT_GT(dark, 20u);
  // Three capitals 14 mm tall: well within 20 mm of their middle.
  EXPECT_LT(farthest, 20.0);
  // Were there no dark points, darkCentre would return NAN, and the comparison would fail, not
  // pass.
  EXPECT_LT(angleBetween(darkCentre(walls, params), centre) * params.diameter * 0.5, 1.5);
}

TEST(DesignPipeline, CheckDesignGivesTheNotesAndWarnings) {
  QUORVEL_NEEDS_FONT();
  Files files;
  files.font("sans", testFont());
  // The two layers take different paths: the empty text gives a note and is dropped, while the 2
  // mm text is kept and gives a warning about its strokes.
  const std::string json = R"({"layers": [{"text": ""}, {"text": "Anna 2027", "size": 2}]})";
  const DesignReport report = checkDesign(DesignInput{json, files.files}, GlobeParams{}, GlobeOptions{});
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_EQ(report.notes[0], "design.layers[0]: the text is empty, so the layer is left out");
  ASSERT_EQ(report.warnings.size(), 1u);
  // Only the start of the warning is matched, so the measured width can change without breaking
  // this test.
  EXPECT_NE(report.warnings[0].find("'Anna 2027': strokes"), std::string::npos) << report.warnings[0];
}

// Covers a picture that was not given, broken JSON and an option out of range. Each must throw,
// and none may return a globe or a report.
TEST(DesignPipeline, RefusalsAreTheCoresWords) {
  Files files;
  expectRuntimeError([&] { globeFromDesign(DesignInput{R"({"background": {"picture": "gone.jpg"}})", files.files},
                                           GlobeParams{}, GlobeOptions{}); },
                     "design.background.picture: the picture 'gone.jpg' was not given");
  try {
    checkDesign(DesignInput{"{\n  \"layers\": [}", files.files}, GlobeParams{}, GlobeOptions{});
    ADD_FAILURE() << "malformed JSON was read";
  } catch (const std::runtime_error& error) {
    // Searching backward from position 0 finds the text only at the very start, so this checks a
    // prefix. What follows the position is left open.
    EXPECT_EQ(std::string(error.what()).rfind("The design is not valid JSON: line 2, column 14: ", 0), 0u) << error.what();
  }
  GlobeOptions bad;
  bad.detail = 99;
  // The design itself is valid, so the detail of 99 is what must be refused. Any type derived from
  // std::exception will do.
  EXPECT_THROW(globeFromDesign(DesignInput{R"({"layers": []})", files.files}, GlobeParams{}, bad), std::exception);
}

}  // namespace
}  // namespace quorvel
