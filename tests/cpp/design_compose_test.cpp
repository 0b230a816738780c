// The band a design composes: in light, with each picture's transparency,
// the text's tone and outline, brightness and contrast; the background laid
// as the sampler lays the single picture; and the refusals by layer.
#include "design/compose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "design/decal.h"
#include "design_fixtures.h"

namespace quorvel {
namespace {

using namespace design_testing;
using testing_support::expectRuntimeError;
using testing_support::solidPicture;

// The sRGB code of a linear light, by the curve's own inverse.
int codeOfLight(double y) {
  const double v = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(v * 255.0));
}

// The stored band pixel nearest a sphere point, and its red code.
struct BandPixel {
  int32_t column;
  int32_t row;
};
BandPixel pixelAt(const BandFrame& frame, double theta, double phi) {
  BandPixel best{0, 0};
  double bestRow = 1e9, bestColumn = 1e9;
  for (int32_t row = 0; row < frame.height; ++row) {
    const double d = std::fabs(frame.thetaOfRow(row) - theta);
    if (d < bestRow) bestRow = d, best.row = row;
  }
  for (int32_t column = 0; column < frame.width; ++column) {
    const double d = std::fabs(std::remainder(frame.phiOfColumn(column) - phi, 6.283185307179586));
    if (d < bestColumn) bestColumn = d, best.column = column;
  }
  return best;
}
int red(const RgbaImage& band, BandPixel p) {
  return band.pixels[(static_cast<size_t>(p.row) * band.width + p.column) * 4];
}

Layer pictureLayer(const std::string& name, double width, Placement place = {}) {
  Layer layer;
  layer.picture.picture = name;
  layer.picture.width = width;
  layer.picture.place = place;
  return layer;
}

Layer textLayer(const std::string& text, double size, InkTone tone, double outline) {
  Layer layer;
  layer.kind = Layer::Kind::kText;
  layer.text.text = text;
  layer.text.size = size;
  layer.text.tone = tone;
  layer.text.outline = outline;
  return layer;
}

class Compose : public testing::Test {
 protected:
  GlobeParams params;
  GlobeOptions options;
  BandFrame frame() const { return bandFrame(params, options); }
  // The band pixel at a layer's centre at turn 0, height 0.
  BandPixel front() const { return pixelAt(frame(), layerPolarAngle(0.0, options.mount), layerLongitude(0.0)); }
};

TEST_F(Compose, TransparencyMixesLightNotCodeValues) {
  Design design;
  design.layers.push_back(pictureLayer("half.png", 20.0));
  Files files;
  files.picture("half.png", solidPicture(8, 8, {0, 0, 0, 128}));
  const RgbaImage band = composeDesign(design, files.files, frame(), options, pictureForGlobe);
  // Half of white's light, not half its code value (128).
  EXPECT_NEAR(red(band, front()), codeOfLight(1.0 - 128.0 / 255.0), 1);
  // Away from the layer the band stays plain white.
  EXPECT_EQ(red(band, {0, 0}), 255);
}

TEST_F(Compose, BrightnessAndContrastWorkOnTheCodeValues) {
  struct Case {
    uint8_t code;
    double brightness, contrast;
    int expected;
  };
  for (const Case& c : {Case{100, 20.0, 0.0, 151}, Case{100, -50.0, 0.0, 0}, Case{200, 0.0, 100.0, 255},
                        Case{64, 0.0, -50.0, 96}}) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " brightness " + std::to_string(c.brightness) + " contrast " +
                 std::to_string(c.contrast));
    Design design;
    Layer layer = pictureLayer("grey.png", 20.0);
    layer.picture.brightness = c.brightness;
    layer.picture.contrast = c.contrast;
    design.layers.push_back(layer);
    Files files;
    files.picture("grey.png", solidPicture(8, 8, {c.code, c.code, c.code, 255}));
    EXPECT_NEAR(red(composeDesign(design, files.files, frame(), options, pictureForGlobe), front()), c.expected, 1);
  }
}

TEST_F(Compose, TextTakesItsToneAndAnOutlineOfTheOther) {
  QUORVEL_NEEDS_FONT();
  for (Mount mount : {Mount::kStanding, Mount::kHanging}) {
    SCOPED_TRACE(mount == Mount::kStanding ? "standing" : "hanging");
    options.mount = mount;
    for (InkTone tone : {InkTone::kDark, InkTone::kLight}) {
      const int ink = tone == InkTone::kDark ? 0 : 255;
      Design design;
      design.background = Background{"grey.png"};
      design.layers.push_back(textLayer("I", 20.0, tone, 1.0));
      Files files;
      files.picture("grey.png", solidPicture(40, 10, {128, 128, 128, 255}));
      files.font("sans", testFont());
      const BandFrame f = frame();
      const RgbaImage band = composeDesign(design, files.files, f, options, pictureForGlobe);
      const BandPixel centre = front();
      EXPECT_EQ(red(band, centre), ink);
      // Across the stem, either way round: the ink, then a millimetre of
      // the other tone, then the background.
      for (int step : {1, -1}) {
        int32_t column = centre.column;
        while (red(band, {column, centre.row}) == ink) column += step;
        int32_t other = 0;
        while (std::abs(red(band, {column, centre.row}) - 128) > 2) {
          other += red(band, {column, centre.row}) == 255 - ink;
          column += step;
        }
        const double pixel = 6.283185307179586 * f.radius / f.width;
        EXPECT_NEAR(other * pixel, 1.0, 0.35) << other << " pixels of outline";
      }
    }
  }
}

// The background alone, composed, makes the walls today's path makes of the
// same picture with that fit and turn, whatever the band's own xShift.
TEST_F(Compose, TheBackgroundLiesWhereTheSamplerLaysThePicture) {
  struct Case {
    Fit fit;
    uint32_t repeat;
    double turn;
    Mount mount;
  };
  // Blocks of distinct greys, so that a misplaced cell shows.
  const RgbaImage picture = makePicture(300, 120, [](int32_t x, int32_t y) {
    const uint8_t v = static_cast<uint8_t>(((x / 30) * 37 + (y / 40) * 91) % 256);
    return Rgba{v, static_cast<uint8_t>(255 - v), v, 255};
  });
  for (const Case& c : {Case{Fit::kStretch, 1, 0.0, Mount::kHanging}, Case{Fit::kFill, 1, 30.0, Mount::kStanding},
                        Case{Fit::kRepeat, 3, -100.0, Mount::kHanging}, Case{Fit::kStretch, 1, 170.0, Mount::kStanding}}) {
    SCOPED_TRACE(std::string("fit ") + std::to_string(static_cast<int>(c.fit)) + " turn " + std::to_string(c.turn));
    GlobeOptions single;
    single.sampling = Sampling::kArea;
    single.tone = Tone::kPhotometric;
    single.fit = c.fit;
    single.repeat = c.repeat;
    single.mount = c.mount;
    GlobeParams singleParams;
    singleParams.xShift = 0.5 - c.turn / 360.0 - std::floor(0.5 - c.turn / 360.0);
    const Walls expected = pictureWalls(picture, singleParams, single);

    GlobeParams bandParams;
    bandParams.xShift = 0.3;
    Design design;
    design.background = Background{"picture.png", c.fit, c.repeat, c.turn};
    Files files;
    files.picture("picture.png", picture);
    const RgbaImage band = composeDesign(design, files.files, bandFrame(bandParams, single), single, pictureForGlobe);
    const Walls got = bandWalls(band, bandParams, single);

    size_t off = 0, count = 0;
    double sum = 0.0;
    for (uint32_t ring = 0; ring < got.grid.rings(); ++ring) {
      for (uint32_t j = 0; j < got.grid.segments; ++j) {
        const double d = std::fabs(got.at(ring, j).thickness - expected.at(ring, j).thickness);
        off += d > 0.05;
        sum += d;
        ++count;
      }
    }
    EXPECT_LT(static_cast<double>(off) / count, 0.02) << off << " of " << count << " points differ";
    EXPECT_LT(sum / count, 0.01);
  }
}

TEST_F(Compose, OnlyVisibleLayersNeedComposingAndTheSameDesignGivesTheSameBytes) {
  Design design;
  EXPECT_FALSE(needsComposition(design));
  design.layers.push_back(pictureLayer("disc.png", 30.0, {10.0, 20.0, 33.0}));
  design.layers[0].picture.hidden = true;
  EXPECT_FALSE(needsComposition(design));
  design.layers[0].picture.hidden = false;
  EXPECT_TRUE(needsComposition(design));
  Files files;
  files.picture("disc.png", discPicture(90));
  const RgbaImage a = composeDesign(design, files.files, frame(), options, pictureForGlobe);
  const RgbaImage b = composeDesign(design, files.files, frame(), options, pictureForGlobe);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  EXPECT_EQ(0, std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()));
}

TEST_F(Compose, RefusesByLayerWhatIsMissingOrUnreadable) {
  Files files;
  files.picture("a.png", solidPicture(100, 100, {0, 0, 0, 255}));
  const std::vector<uint8_t> notAFont(100, 7);
  files.font("bad.ttf", notAFont);
  {
    Design design;
    design.background = Background{"photo.jpg"};
    expectRuntimeError([&] { composeDesign(design, files.files, frame(), options, pictureForGlobe); },
                       "design.background.picture: the picture 'photo.jpg' was not given");
  }
  {
    Design design;
    design.layers.push_back(textLayer("Hi", 5.0, InkTone::kDark, 0.0));
    design.layers[0].source = 3;
    expectRuntimeError([&] { composeDesign(design, files.files, frame(), options, pictureForGlobe); },
                       "design.layers[3].font: the font 'sans' was not given");
    design.layers[0].text.font = "bad.ttf";
    expectRuntimeError([&] { composeDesign(design, files.files, frame(), options, pictureForGlobe); },
                       "design.layers[3].text: The font 'bad.ttf' is not a font file that can be read (TrueType or "
                       "OpenType)");
  }
  {
    // Two pictures of 10,000 pixels each share a limit of 15,000.
    Design design;
    design.background = Background{"a.png"};
    design.layers.push_back(pictureLayer("a.png", 10.0));
    design.layers[0].source = 1;
    GlobeOptions limited = options;
    limited.limitInputPixels = 15000;
    expectRuntimeError([&] { composeDesign(design, files.files, frame(), limited, pictureForGlobe); },
                       "design.layers[1].picture ('a.png'): Picture of 100 x 100 pixels is over the limit of 5000 "
                       "pixels (limitInputPixels), what the design's other pictures leave of 15000");
  }
}

// The band's bytes, pinned: the composition is made faster from time to
// time, and each such change must leave every byte as it was. Pictures
// only (a text's pixels are FreeType's), with partial transparency over a
// repeated, turned background; layers rotated, across the seam, near the
// band's top, one too large for its outline to bound it, one hidden.
TEST_F(Compose, TheBandsBytesStayAsTheyWere) {
  const RgbaImage pattern = makePicture(97, 41, [](int32_t x, int32_t y) {
    const uint8_t alpha = (x / 9 + y / 7) % 3 == 0 ? 0 : static_cast<uint8_t>(128 + (x + y) % 128);
    return Rgba{static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(x * x + y), static_cast<uint8_t>(y * 5), alpha};
  });
  const RgbaImage background = makePicture(300, 120, [](int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 2), static_cast<uint8_t>((x ^ y) & 255), 255};
  });
  Files files;
  files.picture("pattern.png", pattern);
  files.picture("background.png", background);
  Design design;
  design.background = Background{"background.png", Fit::kRepeat, 3, -100.0};
  design.layers.push_back(pictureLayer("pattern.png", 30.0, {170.0, 40.0, 45.0}));
  design.layers.back().picture.contrast = -30.0;
  design.layers.push_back(pictureLayer("pattern.png", 150.0, {30.0, 5.0, 0.0}));
  design.layers.back().picture.brightness = -20.0;
  design.layers.push_back(pictureLayer("pattern.png", 25.0, {60.0, 0.0, 0.0}));
  design.layers.back().picture.hidden = true;
  design.layers.push_back(pictureLayer("pattern.png", 12.0, {-179.0, -20.0, 200.0}));
  design.layers.push_back(pictureLayer("pattern.png", 40.0, {100.0, 44.0, 90.0}));
  struct Case {
    Mount mount;
    uint32_t detail;
    uint32_t digest;
  };
  for (const Case& c : {Case{Mount::kHanging, 1, 0x7010a909u}, Case{Mount::kStanding, 2, 0x1a0ff2c2u}}) {
    SCOPED_TRACE(std::string(c.mount == Mount::kStanding ? "standing" : "hanging") + " detail " +
                 std::to_string(c.detail));
    options.mount = c.mount;
    options.detail = c.detail;
    const RgbaImage band = composeDesign(design, files.files, frame(), options, pictureForGlobe);
    uint32_t digest = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < band.pixels.size(); ++i) digest = (digest ^ band.pixels[i]) * 16777619u;
    EXPECT_EQ(digest, c.digest) << std::hex << digest;
  }
}

// A picture laid again is decoded once where the two decodings are one (the
// same reduction, or the same size from the header at both), and each layer
// still lays it at its own size and place: the band is that of the same
// bytes under other names, each decoded for itself.
TEST_F(Compose, APictureLaidAgainIsDecodedOnceAndLaysTheSame) {
  const RgbaImage pattern = makePicture(97, 41, [](int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 6), static_cast<uint8_t>(x + y),
                static_cast<uint8_t>(x % 5 == 0 ? 0 : 200)};
  });
  Files files;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) files.picture(name, pattern);
  // At these widths the picture may be decoded 3, 2, 1 and 3 times smaller.
  auto designOf = [](std::vector<std::string> names) {
    Design design;
    design.background = Background{names[0], Fit::kFill};
    const double widths[] = {4.0, 6.0, 30.0, 4.0};
    for (size_t i = 0; i < 4; ++i) design.layers.push_back(pictureLayer(names[i + 1], widths[i], {i * 70.0, 10.0, 20.0}));
    return design;
  };
  using Size = ScalingPictureReader::Size;
  auto headerSize = [](ByteView file, const GlobeOptions& o) {
    const PictureSize size = pictureSizeForGlobe(file, o);
    return Size{size.width, size.height};
  };
  int decodes = 0;
  ScalingPictureReader reader;
  reader.size = headerSize;
  reader.decode = [&decodes](ByteView file, const GlobeOptions& o, uint32_t reduction) {
    ++decodes;
    return scaledPictureForGlobe(file, o, reduction);
  };
  const RgbaImage apart = composeDesign(designOf({"a.png", "b.png", "c.png", "d.png", "e.png"}), files.files, frame(),
                                        options, reader);
  EXPECT_EQ(decodes, 5);
  struct Case {
    const char* name;
    std::function<Size(ByteView, const GlobeOptions&, uint32_t)> scaledSize;
    int decodes;  // the background's own and the layers'
  };
  const Case cases[] = {
      {"no sizes: the same reduction only", nullptr, 1 + 3},
      {"a reader that never scales", [&](ByteView f, const GlobeOptions& o, uint32_t) { return headerSize(f, o); }, 1 + 1},
      {"a reader that scales by the reduction",
       [&](ByteView f, const GlobeOptions& o, uint32_t r) {
         const Size size = headerSize(f, o);
         return Size{(size.width + r - 1) / r, (size.height + r - 1) / r};
       },
       1 + 3},
      {"sizes too small to tell scales apart",
       [](ByteView, const GlobeOptions&, uint32_t) { return Size{kSameDecodingSide - 1, 40}; }, 1 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader.scaledSize = c.scaledSize;
    decodes = 0;
    const RgbaImage shared =
        composeDesign(designOf({"a.png", "a.png", "a.png", "a.png", "a.png"}), files.files, frame(), options, reader);
    EXPECT_EQ(decodes, c.decodes);
    ASSERT_EQ(shared.pixels.size(), apart.pixels.size());
    EXPECT_EQ(0, std::memcmp(shared.pixels.data(), apart.pixels.data(), apart.pixels.size()));
  }
  // A picture whose header reads but whose pixels do not, laid twice: the
  // first layer's failure is the one met, and the second waits on it for
  // nothing (on any number of threads).
  const ByteView whole = files.files.pictures["a.png"];
  const std::vector<uint8_t> cut(whole.data, whole.data + whole.size / 2);
  files.files.pictures["cut.png"] = ByteView{cut.data(), cut.size()};
  Design broken;
  broken.layers.push_back(pictureLayer("cut.png", 30.0));
  broken.layers.push_back(pictureLayer("cut.png", 30.0, {90.0, 0.0, 0.0}));
  broken.layers[0].source = 4;
  broken.layers[1].source = 7;
  reader.scaledSize = nullptr;
  try {
    composeDesign(broken, files.files, frame(), options, reader);
    ADD_FAILURE() << "a cut picture composed";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("design.layers[4].picture ('cut.png'): ", 0), 0u) << error.what();
  }
}

// Under nearest sampling only the band pixels the sampler reads are
// composed (about an eighth of them): the walls are those of the whole
// band, on both mounts, at two details, for globes of other turns and a
// flattened bottom, and under area sampling every pixel is composed.
TEST_F(Compose, OnlyThePixelsTheSamplerReadsAreComposedAndTheWallsStay) {
  const RgbaImage pattern = makePicture(61, 37, [](int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>(y * 7), static_cast<uint8_t>(x * y),
                static_cast<uint8_t>((x + 2 * y) % 7 == 0 ? 0 : 230)};
  });
  Files files;
  files.picture("pattern.png", pattern);
  files.font("sans", testFont());
  Design design;
  design.background = Background{"pattern.png", Fit::kRepeat, 2, 15.0};
  design.layers.push_back(pictureLayer("pattern.png", 35.0, {-40.0, 20.0, 30.0}));
  design.layers.push_back(pictureLayer("pattern.png", 160.0, {150.0, -5.0, 0.0}));  // past its outline's bound
  if (files.files.fonts["sans"].size > 0) design.layers.push_back(textLayer("Wo", 12.0, InkTone::kLight, 0.6));
  ScalingPictureReader reader;
  reader.decode = [](ByteView file, const GlobeOptions& o, uint32_t) { return pictureForGlobe(file, o); };
  struct Case {
    Mount mount;
    uint32_t detail;
    double xShift;
    bool flattenBottom;
  };
  for (const Case& c : {Case{Mount::kHanging, 1, 0.5, false}, Case{Mount::kStanding, 1, 0.17, false},
                        Case{Mount::kStanding, 2, 0.5, true}, Case{Mount::kHanging, 2, 0.83, true}}) {
    SCOPED_TRACE(std::string(c.mount == Mount::kStanding ? "standing" : "hanging") + " detail " +
                 std::to_string(c.detail) + " xShift " + std::to_string(c.xShift));
    GlobeParams p;
    p.xShift = c.xShift;
    p.flattenBottom = c.flattenBottom;
    GlobeOptions o;
    o.mount = c.mount;
    o.detail = c.detail;
    const BandFrame f = bandFrame(p, o);
    const BandReads reads = bandReadsOfSampler(f, p, bandOptions(o));
    ASSERT_FALSE(reads.all());
    size_t rows = 0, columns = 0;
    for (uint8_t r : reads.rows) rows += r;
    for (uint8_t k : reads.columns) columns += k;
    EXPECT_LT(static_cast<double>(rows * columns) / (static_cast<double>(f.width) * f.height), 0.15);
    const Walls whole = bandWalls(composeDesign(design, files.files, f, o, reader), p, o);
    const Walls read = bandWalls(composeDesign(design, files.files, f, o, reader, reads), p, o);
    size_t differ = 0;
    for (size_t i = 0; i < whole.samples.size(); ++i) {
      differ += whole.samples[i].thickness != read.samples[i].thickness || whole.samples[i].inset != read.samples[i].inset;
    }
    EXPECT_EQ(differ, 0u) << "of " << whole.samples.size() << " grid points";
    o.sampling = Sampling::kArea;
    EXPECT_TRUE(bandReadsOfSampler(f, p, bandOptions(o)).all());
  }
}

}  // namespace
}  // namespace quorvel
