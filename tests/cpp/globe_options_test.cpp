// The globe options: the light-true tone measured on the mesh, area sampling
// without aliasing and without a seam, fill and repeat, closed solids at
// every detail, and the default options giving generateSTL's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "image/picture_codecs.h"
#include "image/picture_decoder.h"
#include "pipeline/globe_pipeline.h"
#include "preview/shell_wall.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::copyPicture;
using testing_support::expectRuntimeError;
using testing_support::makePicture;
using testing_support::Rgba;
using testing_support::signedVolume;

constexpr double kTurn = 6.283185307179586;

// Linear light of sRGB codes, worked out apart from the core (c = code / 255;
// c / 12.92 up to 0.04045, ((c + 0.055) / 1.055)^2.4 above) to 12 digits:
// both ends, the linear segment (1, 10) and the first code past it (11),
// the stripes' greys below, and one short of white.
struct CodeLight {
  int code;
  double light;
};
constexpr CodeLight kCodeLight[] = {
    {0, 0.0}, {1, 0.000303526983549}, {10, 0.00303526983549}, {11, 0.0033465357639},
    {26, 0.0103298230296}, {51, 0.0331047665709}, {77, 0.0742135683801}, {102, 0.132868321554},
    {128, 0.215860500114}, {153, 0.318546778125}, {179, 0.450785782838}, {204, 0.603827338855},
    {230, 0.791297940333}, {254, 0.991102097114}, {255, 1.0}};
double linearLight(int code) {
  for (const CodeLight& c : kCodeLight) {
    if (c.code == code) return c.light;
  }
  throw std::logic_error("no linear light pinned for code " + std::to_string(code));
}

// Outer and inner radius at each segment of the equator ring, taken from the
// mesh's own vertices: the two points at z = 0 on each longitude.
struct RadialPair {
  double outer = 0;
  double inner = 1e300;
};
std::vector<RadialPair> equatorWalls(const FinishedMesh& mesh, uint32_t segments) {
  std::vector<RadialPair> walls(segments);
  for (const Vec3& p : mesh.vertices) {
    if (std::fabs(p.z) > 1e-9) continue;
    const double r = std::hypot(p.x, p.y);
    double turns = std::atan2(p.y, p.x) / kTurn;
    if (turns < 0) turns += 1;
    const uint32_t j = static_cast<uint32_t>(std::llround(turns * segments)) % segments;
    walls[j].outer = std::max(walls[j].outer, r);
    walls[j].inner = std::min(walls[j].inner, r);
  }
  return walls;
}

// Eleven vertical stripes of sRGB greys from black to white, 40 pixels each.
constexpr int kStripes = 11;
constexpr int kStripeWidth = 40;
int stripeGrey(int s) { return static_cast<int>(std::lround(255.0 * s / (kStripes - 1))); }
RgbaImage stripes() {
  return makePicture(kStripes * kStripeWidth, 20, [](int32_t x, int32_t) {
    const uint8_t g = static_cast<uint8_t>(stripeGrey(x / kStripeWidth));
    return Rgba{g, g, g, 255};
  });
}
// The segment at the middle of stripe s: the picture is mirrored onto the
// globe, and xShift 0.5 puts its left edge at longitude 0.
uint32_t stripeSegment(int s, uint32_t segments) {
  const double width = kStripes * kStripeWidth;
  const double mirrored = width - (s * kStripeWidth + kStripeWidth / 2.0);
  return static_cast<uint32_t>(std::lround(mirrored / width * segments)) % segments;
}

struct ToneCase {
  const char* name;
  double transmission;
  Sampling sampling;
};

// With the photometric tone the light through each stripe's wall, e^(-k t)
// with t measured on the mesh, is e^(-k tMin) (T_floor + (1 - T_floor) Y)
// within 1% of the range from the thickest wall's light to the thinnest's;
// the linear tone misses that by more (how much depends on the plastic). The inset keeps the linear
// rule's split: half the thinning on each surface.
TEST(PhotometricTone, LightThroughEachStripeIsLinearInLuminance) {
  const ToneCase cases[] = {{"half, nearest", 0.5, Sampling::kNearest},
                            {"half, area", 0.5, Sampling::kArea},
                            {"quarter, area", 0.25, Sampling::kArea},
                            {"clear, nearest", 0.8, Sampling::kNearest}};
  const GlobeParams params;
  const double tMin = params.thicknessMin, tMax = params.thicknessMax;
  const double shell = params.diameter / 2;
  const RgbaImage picture = stripes();
  std::ostringstream table;
  table << std::fixed << std::setprecision(2) << "transmission, sampling: worst error, % of the light range "
        << "(photometric | linear)\n";
  for (const ToneCase& c : cases) {
    const double k = -std::log(c.transmission);
    const double floor = std::exp(-k * (tMax - tMin));
    const double range = std::exp(-k * tMin) * (1 - floor);
    double worst[2] = {0, 0};
    for (Tone tone : {Tone::kPhotometric, Tone::kLinear}) {
      GlobeOptions options;
      options.tone = tone;
      options.transmission = c.transmission;
      options.sampling = c.sampling;
      const FinishedMesh mesh = globeFromPicture(copyPicture(picture), params, options);
      const std::vector<RadialPair> walls = equatorWalls(mesh, kSegmentCount);
      for (int s = 0; s < kStripes; ++s) {
        const RadialPair& wall = walls[stripeSegment(s, kSegmentCount)];
        const double t = wall.outer - wall.inner;
        const double y = linearLight(stripeGrey(s));
        const double expected = std::exp(-k * tMin) * (floor + (1 - floor) * y);
        const double error = std::fabs(std::exp(-k * t) - expected) / range;
        worst[tone == Tone::kLinear] = std::max(worst[tone == Tone::kLinear], error);
        if (tone == Tone::kPhotometric) {
          EXPECT_LT(error, 0.01) << c.name << ", stripe " << s;
          EXPECT_NEAR(shell - wall.outer, (tMax - t) / 2, 1e-9) << c.name << ", stripe " << s;
        }
      }
    }
    EXPECT_GT(worst[1], 0.02) << c.name << ": the linear tone should be visibly off";
    table << "  " << c.name << ": " << 100 * worst[0] << " | " << 100 * worst[1] << "\n";
  }
  std::cout << table.str();
}

// The ends of the photometric rule: white is the thinnest wall and black the
// thickest; a clear plastic (transmission 1) or no thickness range make the
// thickness linear in Y instead.
TEST(PhotometricTone, EdgeCases) {
  GlobeParams params;
  GlobeOptions options;
  options.tone = Tone::kPhotometric;
  const ToneRule rule(params, options);
  EXPECT_DOUBLE_EQ(rule.wallOf(1.0).thickness, params.thicknessMin);
  EXPECT_DOUBLE_EQ(rule.wallOf(0.0).thickness, params.thicknessMax);
  EXPECT_DOUBLE_EQ(rule.wallOf(0.0).inset, 0.0);

  options.transmission = 1.0;
  const ToneRule clear(params, options);
  EXPECT_NEAR(clear.wallOf(0.25).thickness, params.thicknessMax - 0.25 * 1.8, 1e-12);

  params.thicknessMin = params.thicknessMax = 1.5;
  options.transmission = 0.5;
  const ToneRule flat(params, options);
  EXPECT_EQ(flat.wallOf(0.3).thickness, 1.5);
  EXPECT_EQ(flat.wallOf(0.3).inset, 0.0);

  // Transparent pixels lie over white; half cover passes half the light.
  const uint8_t clearRed[4] = {255, 0, 0, 0};
  const uint8_t halfBlack[4] = {0, 0, 0, 51};
  EXPECT_EQ(luminanceOverWhite(clearRed), 1.0);
  EXPECT_NEAR(luminanceOverWhite(halfBlack), 0.8, 1e-12);
  const uint8_t grey[4] = {128, 128, 128, 255};
  EXPECT_NEAR(luminanceOverWhite(grey), 0.215860500114, 1e-11);
}

// Each code's light, and the Rec. 709 weights over white: 0.2126 R + 0.7152
// G + 0.0722 B, then a share (1 - alpha) of white.
TEST(PhotometricTone, CodesGiveTheirLinearLight) {
  for (const CodeLight& c : kCodeLight) {
    EXPECT_NEAR(srgbToLinear(static_cast<uint8_t>(c.code)), c.light, 1e-11) << "code " << c.code;
  }
  // Every code of the table against the curve, within an ulp of this
  // runtime's pow.
  for (int code = 0; code < 256; ++code) {
    const double v = code / 255.0;
    const double light = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    EXPECT_LE(std::fabs(srgbToLinear(static_cast<uint8_t>(code)) - light), std::nextafter(light, 2.0) - light)
        << "code " << code;
  }
  const uint8_t opaque[4] = {128, 10, 255, 255};
  EXPECT_NEAR(luminanceOverWhite(opaque), 0.120262767311, 1e-11);
  const uint8_t partly[4] = {200, 77, 26, 102};
  EXPECT_NEAR(luminanceOverWhite(partly), 0.670646783585, 1e-11);
}

// The equator ring's brightness at each segment, as the linear rule set it.
std::vector<double> ringBrightness(const RgbaImage& prepared, const GlobeParams& params,
                                   const GlobeOptions& options, uint32_t ring) {
  const ShellSampler sampler(prepared, params, options);
  std::vector<WallSample> walls(sampler.grid().segments);
  sampler.sampleRing(ring, walls.data());
  std::vector<double> b;
  const double d = params.thicknessMax - params.thicknessMin;
  for (const WallSample& w : walls) b.push_back((params.thicknessMax - w.thickness) / d);
  return b;
}

// Columns of alternating black and white, two pixels a segment and a bit:
// nearest sampling beats against them, area sampling sees their mean (an
// even count, so that the pattern runs on across the seam too).
TEST(AreaSampling, AveragesAwayAColumnPatternThatNearestAliases) {
  const RgbaImage prepared = preparePicture(makePicture(1602, 4, [](int32_t x, int32_t) {
    const uint8_t v = x % 2 ? 255 : 0;
    return Rgba{v, v, v, 255};
  }));
  const GlobeParams params;
  GlobeOptions options;
  auto spread = [&](Sampling sampling) {
    options.sampling = sampling;
    double worst = 0;
    for (double b : ringBrightness(prepared, params, options, 100)) worst = std::max(worst, std::fabs(b - 0.5));
    return worst;
  };
  EXPECT_DOUBLE_EQ(spread(Sampling::kNearest), 0.5);
  EXPECT_LT(spread(Sampling::kArea), 0.002);
}

// Every column once: across the seam (xShift puts it inside a cell) and for
// every detail, the mean of the cells equals the mean of the picture's
// columns, which a column counted twice or missed would shift by about 1/37.
// Down the band the same holds for rows, each cell weighted by the polar
// angles it spans: halfway to the next band ring, and out to the band's
// edge (pi / 4, 3 pi / 4) for the first and the last, flattened or not.
TEST(AreaSampling, CountsEveryColumnAndRowOnce) {
  std::mt19937 random(7);
  std::vector<uint8_t> columnValue(37), rowValue(13);
  for (uint8_t& v : columnValue) v = static_cast<uint8_t>(random());
  for (uint8_t& v : rowValue) v = static_cast<uint8_t>(random());
  const RgbaImage byColumn = preparePicture(makePicture(37, 13, [&](int32_t x, int32_t) {
    return Rgba{columnValue[x], columnValue[x], columnValue[x], 255};
  }));
  const RgbaImage byRow = preparePicture(makePicture(37, 13, [&](int32_t, int32_t y) {
    return Rgba{rowValue[y], rowValue[y], rowValue[y], 255};
  }));
  double columnMean = 0, rowMean = 0;
  for (uint8_t v : columnValue) columnMean += v / 255.0 / columnValue.size();
  for (uint8_t v : rowValue) rowMean += v / 255.0 / rowValue.size();

  for (bool flatten : {false, true}) {
    for (uint32_t detail : {1u, 2u, 3u}) {
      GlobeParams params;
      params.xShift = 0.3141;
      params.flattenBottom = flatten;
      GlobeOptions options;
      options.sampling = Sampling::kArea;
      options.detail = detail;
      const GridSize grid = gridForDetail(detail);
      const std::vector<double> around = ringBrightness(byColumn, params, options, grid.ringIntervals / 2);
      double mean = 0;
      for (double b : around) mean += b / around.size();
      EXPECT_NEAR(mean, columnMean, 1e-9) << "detail " << detail;

      const ShellSampler sampler(byRow, params, options);
      double weighted = 0, span = 0;
      for (uint32_t i = 1; i < grid.ringIntervals; ++i) {
        auto band = [&](uint32_t r) { return WallSampler::inBand(sampler.theta(r)); };
        if (!band(i)) continue;
        const double above = band(i - 1) ? (sampler.theta(i - 1) + sampler.theta(i)) / 2 : kBandTop;
        const double below = band(i + 1) ? (sampler.theta(i) + sampler.theta(i + 1)) / 2 : kBandBottom;
        weighted += (below - above) * ringBrightness(byRow, params, options, i)[0];
        span += below - above;
      }
      EXPECT_NEAR(span, kBandHeight, 1e-12);
      EXPECT_NEAR(weighted / span, rowMean, 1e-9) << "detail " << detail << (flatten ? ", flattened" : "");
    }
  }
}

// Fill and repeat on small pictures of known columns and rows: which pixels
// the equator ring reads, and how many segments each covers.
TEST(Placement, FillAndRepeatLayTheKnownColumns) {
  const GlobeParams params;
  // Value 10 c + r at column c, row r, so a reading names its pixel.
  auto known = [](int32_t w, int32_t h) {
    return preparePicture(makePicture(w, h, [](int32_t x, int32_t y) {
      const uint8_t v = static_cast<uint8_t>(10 * x + y);
      return Rgba{v, v, v, 255};
    }));
  };
  auto readings = [&](const RgbaImage& prepared, const GlobeOptions& options) {
    std::map<int, int> count;  // pixel -> segments
    for (double b : ringBrightness(prepared, params, options, 100)) ++count[static_cast<int>(std::lround(b * 255))];
    return count;
  };
  GlobeOptions fill;
  fill.fit = Fit::kFill;
  // 8 x 1 is twice as wide as the band: its middle four columns, 200
  // segments each.
  EXPECT_EQ(readings(known(8, 1), fill), (std::map<int, int>{{20, 200}, {30, 200}, {40, 200}, {50, 200}}));
  // 4 x 8 is eight times too tall: one row's height from its middle (rows
  // 3.5 to 4.5), of which the equator reads row 4, every column 200 times.
  EXPECT_EQ(readings(known(4, 8), fill), (std::map<int, int>{{4, 200}, {14, 200}, {24, 200}, {34, 200}}));
  // Stretched, the same picture shows all its rows down the band.
  const PictureWindow stretched = pictureWindow(4, 8, Fit::kStretch, 1);
  EXPECT_EQ(stretched.height, 8);

  GlobeOptions repeat;
  repeat.fit = Fit::kRepeat;
  repeat.repeat = 2;
  // 8 x 4 is just the shape of a half-turn tile: every column twice, 50
  // segments each time.
  std::map<int, int> twice;
  for (int c = 0; c < 8; ++c) twice[10 * c + 2] = 100;
  EXPECT_EQ(readings(known(8, 4), repeat), twice);
  // Each run of 50: the tiles follow each other in the picture's order.
  const std::vector<double> around = ringBrightness(known(8, 4), params, repeat, 100);
  int runs = 1;
  for (size_t j = 1; j < around.size(); ++j) runs += around[j] != around[j - 1];
  EXPECT_EQ(runs + (around.front() == around.back() ? -1 : 0), 16);

  // Three tiles of 4/3 to 1 from an 8 x 4 picture keep its middle 16/3
  // columns.
  const PictureWindow three = pictureWindow(8, 4, Fit::kRepeat, 3);
  EXPECT_NEAR(three.width, 16.0 / 3, 1e-12);
  EXPECT_NEAR(three.left, 4.0 / 3, 1e-12);
  EXPECT_EQ(three.tiles, 3u);
}

// Every directed edge once and its reverse once, by sorting: cheap enough
// for millions of triangles.
bool everyEdgeOnceEachWay(const std::vector<Triangle>& triangles) {
  std::vector<uint64_t> edges;
  edges.reserve(triangles.size() * 3);
  for (const Triangle& t : triangles) {
    for (auto [a, b] : {std::pair{t.a, t.b}, std::pair{t.b, t.c}, std::pair{t.c, t.a}}) {
      edges.push_back(uint64_t{a} << 32 | b);
    }
  }
  std::sort(edges.begin(), edges.end());
  if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
  for (uint64_t e : edges) {
    const uint64_t reverse = (e << 32) | (e >> 32);
    if (!std::binary_search(edges.begin(), edges.end(), reverse)) return false;
  }
  return true;
}

// Detail d multiplies rings and segments by d: one closed solid each time,
// with 4 n triangles for each shell band down to the neck ring and 12 n for
// neck and ledge (16 n less the 4 n degenerate ones).
TEST(Detail, EveryLevelIsOneClosedSolidOfTheExpectedSize) {
  const GlobeParams params;
  const GlobeDimensions dim = globeDimensions(params);
  const RgbaImage picture = makePicture(64, 32, [](int32_t x, int32_t y) {
    const uint8_t v = static_cast<uint8_t>((x * 7 + y * 13) % 256);
    return Rgba{v, static_cast<uint8_t>(255 - v), v, 255};
  });
  for (uint32_t detail : {1u, 2u, 3u}) {
    GlobeOptions options;
    options.detail = detail;
    options.sampling = detail == 3 ? Sampling::kArea : Sampling::kNearest;
    options.tone = detail >= 2 ? Tone::kPhotometric : Tone::kLinear;
    const uint32_t n = 800 * detail;
    const uint32_t intervals = 200 * detail;
    // The neck ring: the ring whose cap point (on the sphere) lies nearest
    // the neck's top.
    uint32_t neckRing = 0;
    for (uint32_t i = 0; i <= intervals; ++i) {
      const double z = dim.shellRadius * std::cos(kPi * i / intervals);
      if (std::fabs(z - dim.neckTopZ) <
          std::fabs(dim.shellRadius * std::cos(kPi * neckRing / intervals) - dim.neckTopZ)) {
        neckRing = i;
      }
    }
    EXPECT_EQ(neckRing, 186 * detail);
    const FinishedMesh mesh = globeFromPicture(copyPicture(picture), params, options);  // edge-checked
    EXPECT_EQ(mesh.triangles.size(), size_t{4} * n * neckRing + 12 * n) << "detail " << detail;
    EXPECT_TRUE(everyEdgeOnceEachWay(mesh.triangles)) << "detail " << detail;
    std::vector<bool> used(mesh.vertices.size());
    for (const Triangle& t : mesh.triangles) used[t.a] = used[t.b] = used[t.c] = true;
    const long long vertices = std::count(used.begin(), used.end(), true);
    const long long faces = static_cast<long long>(mesh.triangles.size());
    EXPECT_EQ(vertices - faces * 3 / 2 + faces, 2) << "detail " << detail << ": not one sphere-like solid";
    EXPECT_GT(signedVolume(mesh.vertices, mesh.triangles), 0) << "detail " << detail;
  }
}

// The preview's wall under the same options is the mesh's wall: the same
// grid (detail 2: 1600 segments) and the same samples, here read at the
// equator from the mesh's own vertices.
TEST(PreviewWall, IsTheMeshsWallUnderTheSameOptions) {
  const GlobeParams params;
  GlobeOptions options;
  options.detail = 2;
  options.sampling = Sampling::kArea;
  options.tone = Tone::kPhotometric;
  options.transmission = 0.35;
  options.fit = Fit::kRepeat;
  options.repeat = 3;
  const RgbaImage picture = makePicture(90, 20, [](int32_t x, int32_t y) {
    return Rgba{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 12), 77, static_cast<uint8_t>(255 - x)};
  });
  const ShellWall wall(preparePicture(copyPicture(picture)), params, options);
  ASSERT_EQ(wall.segmentCount(), 1600u);
  ASSERT_EQ(wall.ringCount(), 401u);
  const FinishedMesh mesh = globeFromPicture(copyPicture(picture), params, options);
  const std::vector<RadialPair> walls = equatorWalls(mesh, 1600);
  for (uint32_t j = 0; j < 1600; ++j) {
    const WallSample& grid = wall.gridPoint(200, j);
    EXPECT_NEAR(params.diameter / 2 - walls[j].outer, grid.inset, 1e-9) << j;
    EXPECT_NEAR(walls[j].outer - walls[j].inner, grid.thickness, 1e-9) << j;
  }
}

std::vector<uint8_t> sampleFile() {
  std::ifstream in(QUORVEL_SAMPLE_PICTURE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool sameBytes(const ByteBuffer& a, const ByteBuffer& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// The default options, left out or spelt out (a transmission the linear tone
// does not read, a repeat of 1), build generateSTL's globe from the sample,
// through the package's decoding as through generateSTL's.
TEST(NeutralOptions, GiveGenerateSTLsBytesForTheSample) {
  const std::vector<uint8_t> file = sampleFile();
  ASSERT_FALSE(file.empty()) << QUORVEL_SAMPLE_PICTURE;
  const ByteView view{file.data(), file.size()};
  for (const GlobeParams& params : {GlobeParams{}, [] {
                                      GlobeParams p;
                                      p.flattenBottom = true;
                                      p.xShift = 0.3;
                                      return p;
                                    }()}) {
    const ByteBuffer reference = globeSTL(decodePngToRgba(view), params);
    GlobeOptions spelt;
    spelt.transmission = 0.3;
    spelt.repeat = 1;
    spelt.orientation = Orientation::kApply;  // the sample carries no turn
    for (const GlobeOptions& options : {GlobeOptions{}, spelt}) {
      const FinishedMesh mesh = globeFromFileWithOptions(view, params, options);
      EXPECT_TRUE(sameBytes(writeBinarySTL(mesh.vertices, mesh.triangles), reference));
    }
  }
}

TEST(GlobeOptionsCheck, NamesTheOptionItsValueAndWhatIsAllowed) {
  struct Bad {
    void (*edit)(GlobeOptions&);
    const char* message;
  };
  const Bad cases[] = {
      {[](GlobeOptions& o) { o.transmission = 0; },
       "options.transmission must be a number above 0 and at most 1 (the share of light a 1 mm wall lets "
       "through), not 0"},
      {[](GlobeOptions& o) { o.transmission = std::nan(""); },
       "options.transmission must be a number above 0 and at most 1 (the share of light a 1 mm wall lets "
       "through), not NaN"},
      {[](GlobeOptions& o) { o.detail = 5; }, "options.detail must be a whole number from 1 to 4, not 5"},
      {[](GlobeOptions& o) { o.detail = 0; }, "options.detail must be a whole number from 1 to 4, not 0"},
      {[](GlobeOptions& o) {
         o.fit = Fit::kRepeat;
         o.repeat = 65;
       },
       "options.repeat must be a whole number from 1 to 64, not 65"},
      {[](GlobeOptions& o) { o.repeat = 3; },
       "options.repeat must be 1 unless options.fit is 'repeat', not 3 with fit 'stretch'"},
      {[](GlobeOptions& o) { o.mount = static_cast<Mount>(2); },
       "options.mount must be 'hanging' or 'standing', not an unknown mount"},
  };
  for (const Bad& bad : cases) {
    GlobeOptions options;
    bad.edit(options);
    expectRuntimeError([&] { checkGlobeOptions(options); }, bad.message);
    const RgbaImage tiny = makePicture(2, 2, [](int32_t, int32_t) { return Rgba{0, 0, 0, 255}; });
    expectRuntimeError([&] { globeFromPicture(copyPicture(tiny), GlobeParams{}, options); }, bad.message);
  }
}

}  // namespace
}  // namespace quorvel
