// A design as a colour lamp: a background alone is its picture's lamp byte
// for byte, a text layer that names a filament prints its letters in it and
// changes nothing else, a filament beyond the list is refused, and the
// painted package carries the design.
#include "pipeline/design_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "design_fixtures.h"
#include "output/byte_sink.h"
#include "package/design_package.h"
#include "pipeline/colour_pipeline.h"

namespace quorvel {
namespace {

using namespace design_testing;
using testing_support::expectRuntimeError;

RgbaImage stripes() {
  return makePicture(96, 48, [](int32_t x, int32_t y) {
    const uint8_t v = static_cast<uint8_t>(((x / 12) * 67 + (y / 12) * 29) % 256);
    return Rgba{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>((v * 3) & 255), 255};
  });
}

GlobeOptions lampOf(std::initializer_list<Filament> filaments) {
  GlobeOptions options;
  options.tone = Tone::kPhotometric;
  options.sampling = Sampling::kArea;
  options.filaments = filaments;
  return options;
}

constexpr Filament kWhite{255, 255, 255, 0.5};
constexpr Filament kBlue{32, 80, 192, 0.2};
constexpr Filament kGreen{30, 150, 50, 0.2};

TEST(DesignColour, ABackgroundAloneIsItsPicturesLamp) {
  Files files;
  files.picture("photo.png", stripes());
  const ByteView file = files.files.pictures["photo.png"];
  struct Case {
    const char* json;
    Fit fit;
    double turn;
  };
  for (const Case& c : {Case{R"({"background": {"picture": "photo.png"}})", Fit::kStretch, 0.0},
                        Case{R"({"background": {"picture": "photo.png", "fit": "fill", "turn": 40},
                                 "layers": [{"text": "hidden", "hidden": true, "filament": 2}]})",
                             Fit::kFill, 40.0}}) {
    SCOPED_TRACE(c.json);
    const GlobeOptions options = lampOf({kWhite, kBlue, kGreen});
    GlobeParams params;
    params.xShift = 0.9;  // not read: the background's turn places it
    const ColourGlobe got = colourGlobeFromDesign(DesignInput{c.json, files.files}, params, options);

    GlobeOptions single = options;
    single.fit = c.fit;
    GlobeParams turned = params;
    turned.xShift = xShiftOfTurn(c.turn);
    const ColourGlobe want = colourGlobeFromFile(file, turned, single);
    EXPECT_EQ(got.zones.zone, want.zones.zone);
    EXPECT_EQ(got.filamentOf, want.filamentOf);
    ASSERT_EQ(got.mesh.vertices.size(), want.mesh.vertices.size());
    EXPECT_TRUE(std::equal(got.mesh.vertices.begin(), got.mesh.vertices.end(), want.mesh.vertices.begin(),
                           [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }));
    EXPECT_EQ(got.report.volumeOf, want.report.volumeOf);
    const std::vector<Filament> suggested = suggestFilamentsForDesign(DesignInput{c.json, files.files}, params, options, 3);
    const std::vector<Filament> fromFile = suggestFilamentsForFile(file, turned, single, 3);
    ASSERT_EQ(suggested.size(), fromFile.size());
    for (size_t i = 0; i < suggested.size(); ++i) {
      EXPECT_EQ(suggested[i].red, fromFile[i].red);
      EXPECT_EQ(suggested[i].transmission, fromFile[i].transmission);
    }
  }
}

// Light letters on a light grey background: as wall they change nothing a
// two-filament lamp of white and blue would print in blue, so every cell is
// the base's; with their own filament, the cells under them are blue.
std::string lettering(const std::string& extra) {
  return R"({"background": {"picture": "grey.png"}, "layers": [{"text": "HIH", "font": "DejaVuSans.ttf",
            "size": 24, "height": 0, "tone": "light")" +
         extra + "}]}";
}

TEST(DesignColour, ATextLayersFilamentPrintsItsLettersAndNothingElse) {
  QUORVEL_NEEDS_FONT();
  Files files;
  files.picture("grey.png", makePicture(64, 32, [](int32_t, int32_t) { return Rgba{225, 225, 225, 255}; }));
  files.font("DejaVuSans.ttf", testFont());
  const GlobeOptions options = lampOf({kWhite, kBlue});
  const GlobeParams params;

  const ColourGlobe plain = colourGlobeFromDesign(DesignInput{lettering(""), files.files}, params, options);
  ASSERT_TRUE(std::all_of(plain.zones.zone.begin(), plain.zones.zone.end(), [](uint8_t f) { return f == 0; }))
      << "the fixture's letters should leave every cell white";

  const ColourGlobe blue = colourGlobeFromDesign(DesignInput{lettering(R"(, "filament": 2)"), files.files}, params, options);
  const ZoneMap& zones = blue.zones;
  const uint32_t segments = zones.grid.segments;
  uint32_t count = 0, top = zones.bandRings, bottom = 0;
  for (uint32_t row = 0; row < zones.bandRings; ++row) {
    for (uint32_t s = 0; s < segments; ++s) {
      if (zones.zone[size_t{row} * segments + s] != 1) continue;
      ++count;
      top = std::min(top, row);
      bottom = std::max(bottom, row);
    }
  }
  // 24 mm letters on the 80 mm globe's equator: about a third of the band's
  // 101 rings tall, in its middle, and thousands of cells of ink.
  EXPECT_GT(count, 1000u);
  EXPECT_GT(top, zones.bandRings / 4);
  EXPECT_LT(bottom, zones.bandRings * 3 / 4);
  EXPECT_GT(blue.report.volumeOf[1], 0.0);

  // Hidden, the layer prints nothing of its own, beside one that is shown.
  const std::string withHidden = R"({"background": {"picture": "grey.png"}, "layers": [
      {"text": "HIH", "font": "DejaVuSans.ttf", "size": 24, "height": 0, "tone": "light"},
      {"text": "HIH", "font": "DejaVuSans.ttf", "size": 24, "height": 0, "tone": "light", "filament": 2, "hidden": true}]})";
  const ColourGlobe hidden = colourGlobeFromDesign(DesignInput{withHidden, files.files}, params, options);
  EXPECT_TRUE(std::all_of(hidden.zones.zone.begin(), hidden.zones.zone.end(), [](uint8_t f) { return f == 0; }));
}

TEST(DesignColour, AFilamentBeyondTheListIsRefused) {
  QUORVEL_NEEDS_FONT();
  Files files;
  files.picture("grey.png", makePicture(8, 4, [](int32_t, int32_t) { return Rgba{200, 200, 200, 255}; }));
  files.font("DejaVuSans.ttf", testFont());
  expectRuntimeError([&] {
    colourGlobeFromDesign(DesignInput{lettering(R"(, "filament": 3)"), files.files}, GlobeParams{}, lampOf({kWhite, kBlue}));
  }, "design.layers[0].filament is 3, but the lamp has 2 filaments");
}

TEST(DesignColour, ThePaintedPackageCarriesTheDesign) {
  QUORVEL_NEEDS_FONT();
  Files files;
  files.picture("grey.png", makePicture(8, 4, [](int32_t, int32_t) { return Rgba{200, 200, 200, 255}; }));
  files.font("DejaVuSans.ttf", testFont());
  const DesignInput input{lettering(R"(, "filament": 2)"), files.files};
  const GlobeOptions options = lampOf({kWhite, kBlue});
  const ColourGlobe globe = colourGlobeFromDesign(input, GlobeParams{}, options);
  std::vector<PackageEntry> entries(1);
  entries[0].name = "3D/3dmodel.model";
  entries[0].isModel = true;
  const std::string contentTypes =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"></Types>)";
  entries.insert(entries.begin(), PackageEntry{});
  entries[0].name = "[Content_Types].xml";
  entries[0].bytes.append(contentTypes.data(), contentTypes.size());
  BufferSink sink;
  streamColourDesignPackage(globe, std::move(entries), input, GlobeParams{}, options, sink);
  const ByteBuffer package = sink.take();
  const PackagedDesign carried = readDesignFromPackage(ByteView{package.data(), package.size()});
  EXPECT_NE(carried.json.find("\"filament\""), std::string::npos) << carried.json;
  // With the lamp's filaments among its settings, so that it opens as this lamp.
  EXPECT_NE(carried.json.find("\"filaments\""), std::string::npos) << carried.json;
  EXPECT_EQ(carried.files.count("grey.png"), 1u);
}

}  // namespace
}  // namespace quorvel
