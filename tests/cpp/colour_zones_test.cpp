// The zone map: each cell's filament by its lit colour, the cleaning of
// what is too narrow to print, the count of zones, each wall on the lamp's
// one light scale, the forced cells, and the suggested filaments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "colour/colour_band.h"
#include "colour/filaments.h"
#include "colour/oklab.h"
#include "colour/zones.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::makePicture;
using testing_support::Rgba;
using testing_support::solidPicture;

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlue{30, 80, 200, 255};
constexpr Rgba kRed{200, 30, 30, 255};

Filament filamentOf(Rgba c, double transmission) { return {c.r, c.g, c.b, transmission}; }

GlobeOptions lampOptions(double zoneWidth) {
  GlobeOptions options;
  options.tone = Tone::kPhotometric;
  options.filaments = {filamentOf(kWhite, 0.5), filamentOf(kBlue, 0.25), filamentOf(kRed, 0.25)};
  options.zoneWidth = zoneWidth;
  return options;
}

ZoneMap zonesOf(RgbaImage picture, const GlobeOptions& options, const std::vector<int16_t>& forced = {}) {
  const GlobeParams params;
  return planZones(sampleColourBand(preparePicture(std::move(picture)), params, options), params, options, forced);
}

// The band rings whose picture row lies in [first, end) of a picture of
// `height` rows, laid by stretch.
std::vector<uint32_t> bandRingsOnRows(const ZoneMap& map, int32_t height, int32_t first, int32_t end) {
  const WallSampler placer(1, height, GlobeParams{});
  std::vector<uint32_t> out;
  for (uint32_t ring = 0; ring < map.grid.rings(); ++ring) {
    if (map.bandIndex[ring] < 0) continue;
    const int32_t row = placer.rowFor(map.theta[ring]);
    if (row >= first && row < end) out.push_back(static_cast<uint32_t>(map.bandIndex[ring]));
  }
  return out;
}

uint64_t cellsOfIn(const ZoneMap& map, uint32_t bandRing, uint8_t filament) {
  uint64_t count = 0;
  for (uint32_t j = 0; j < map.grid.segments; ++j) count += map.zone[bandRing * map.grid.segments + j] == filament;
  return count;
}

TEST(Zones, EachCellTakesTheFilamentOfNearestLitColour) {
  struct Case {
    Rgba picture;
    uint8_t filament;
  };
  // A pale and a dark shade of a hue are that hue's filament: the wall, not
  // the filament, makes it light or dark.
  const Case cases[] = {
      {kWhite, 0}, {{128, 128, 128, 255}, 0}, {kBlue, 1}, {{10, 25, 70, 255}, 1},
      {kRed, 2},   {{90, 10, 10, 255}, 2},    {{0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    const ZoneMap map = zonesOf(solidPicture(64, 16, c.picture), lampOptions(0.0));
    EXPECT_EQ(map.cellsOf[c.filament], map.zone.size())
        << int(c.picture.r) << "," << int(c.picture.g) << "," << int(c.picture.b);
    EXPECT_EQ(map.zones, c.filament == 0 ? 1u : 3u);  // the caps are the base's
    EXPECT_EQ(map.boundaryCells, c.filament == 0 ? 0u : 2u * map.grid.segments);
  }
}

// The one scale: where the most transmissive filament prints, its walls
// are the one-filament photometric walls of its transmission; another
// filament's light T^t is the same target, up to what it can pass at its
// thinnest, beyond which it is clipped.
TEST(Zones, WallsFollowOneLightScaleThroughEachFilament) {
  const RgbaImage grey = makePicture(300, 101, [](int32_t column, int32_t) {
    const uint8_t v = static_cast<uint8_t>(column * 255 / 299);
    return Rgba{v, v, v, 255};
  });
  GlobeParams params;
  GlobeOptions options;
  options.tone = Tone::kPhotometric;
  options.transmission = 0.4;
  options.filaments = {{255, 255, 255, 0.4}, {20, 20, 20, 0.05}};
  options.zoneWidth = 0.0;
  const RgbaImage prepared = preparePicture(testing_support::copyPicture(grey));
  const ColourBand band = sampleColourBand(prepared, params, options);
  const ShellSampler sampler(prepared, params, options);
  const uint32_t n = band.grid.segments;

  const ZoneMap lamp = planZones(band, params, options);
  EXPECT_EQ(lamp.cellsOf[0], lamp.zone.size());
  std::vector<WallSample> walls(n);
  std::vector<WallSample> lampWalls(n);
  for (uint32_t ring = 0; ring < band.grid.rings(); ++ring) {
    sampler.sampleRing(ring, walls.data());
    lamp.sampleRing(ring, lampWalls.data());
    for (uint32_t j = 0; j < n; ++j) {
      ASSERT_NEAR(lampWalls[j].thickness, walls[j].thickness, 2e-5) << ring << " " << j;
      ASSERT_NEAR(lampWalls[j].inset, walls[j].inset, 2e-5) << ring << " " << j;
    }
  }

  const std::vector<int16_t> dark(lamp.zone.size(), 1);
  const ZoneMap forced = planZones(band, params, options, dark);
  const double top = std::pow(0.4, params.thicknessMin);
  const double bottom = std::pow(0.4, params.thicknessMax);
  const double reach = std::pow(0.05, params.thicknessMin);
  uint64_t clipped = 0;
  for (size_t c = 0; c < forced.zone.size(); ++c) {
    ASSERT_EQ(forced.zone[c], 1);
    const float* rgb = &band.rgb[c * 3];
    const double target = bottom + (top - bottom) * luminanceOf(rgb[0], rgb[1], rgb[2]);
    const WallSample wall = forced.walls[c];
    EXPECT_NEAR(wall.inset, (params.thicknessMax - wall.thickness) / 2, 1e-12);
    if (target > reach * (1 + 1e-9)) {
      ASSERT_EQ(forced.clipped[c], 1) << c;
      ASSERT_DOUBLE_EQ(wall.thickness, params.thicknessMin);
      ++clipped;
    } else if (target < reach * (1 - 1e-9)) {
      ASSERT_EQ(forced.clipped[c], 0) << c;
      ASSERT_NEAR(std::pow(0.05, wall.thickness), target, target * 1e-5) << c;
    }
  }
  EXPECT_GT(clipped, forced.zone.size() / 4);
  EXPECT_LT(clipped, forced.zone.size());
}

// Horizontal stripes lie on whole rings, so their widths are exact: 0.1 mm
// a picture row on the 80 mm globe's band (62.8 mm high, 628 rows), and
// 0.1 mm a column at the equator (2513 columns round 251.3 mm).
TEST(Zones, CleaningRemovesWhatIsNarrowerThanTheZoneWidth) {
  const RgbaImage picture = makePicture(2513, 628, [](int32_t column, int32_t row) {
    if (row >= 20 && row < 35) return kBlue;                                      // a 1.5 mm strip
    if (row >= 100 && row < 190) {                                                // a 9 mm strip
      if (row >= 135 && row < 155 && column >= 300 && column < 320) return kRed;  // a 2 mm island in it
      return kBlue;
    }
    if (row >= 450 && row < 560 && !(row >= 500 && row < 510)) return kBlue;  // 5 mm, a 1 mm gap, 5 mm
    if (row >= 380 && row < 400 && column >= 1000 && column < 1020) return kRed;  // a 2 mm island
    if (row >= 284 && row < 344 && column >= 1500 && column < 1560) return kRed;  // a 6 mm one
    return kWhite;
  });
  const ZoneMap raw = zonesOf(testing_support::copyPicture(picture), lampOptions(0.0));
  const ZoneMap clean = zonesOf(testing_support::copyPicture(picture), lampOptions(3.0));
  const uint32_t n = raw.grid.segments;
  for (uint32_t b : bandRingsOnRows(raw, 628, 21, 34)) {
    EXPECT_EQ(cellsOfIn(raw, b, 1), n) << b;
    EXPECT_EQ(cellsOfIn(clean, b, 0), n) << b;  // the narrow strip is gone
  }
  for (uint32_t b : bandRingsOnRows(raw, 628, 101, 189)) EXPECT_EQ(cellsOfIn(clean, b, 1), n) << b;
  for (uint32_t b : bandRingsOnRows(raw, 628, 500, 510)) {
    EXPECT_EQ(cellsOfIn(raw, b, 0), n) << b;
    EXPECT_EQ(cellsOfIn(clean, b, 1), n) << b;  // the narrow gap is closed
  }
  // The small island is gone, the large one stays, whole across its middle.
  uint64_t smallRed = 0;
  for (uint32_t b : bandRingsOnRows(raw, 628, 380, 400)) {
    EXPECT_GT(cellsOfIn(raw, b, 2), 0u);
    smallRed += cellsOfIn(clean, b, 2);
  }
  const std::vector<uint32_t> large = bandRingsOnRows(raw, 628, 284, 344);
  const uint64_t middle = cellsOfIn(raw, large[large.size() / 2], 2);
  EXPECT_EQ(cellsOfIn(clean, large[large.size() / 2], 2), middle);
  EXPECT_GT(middle, 10u);
  EXPECT_EQ(clean.cellsOf[2], smallRed + [&] {
    uint64_t sum = 0;
    for (uint32_t b : large) sum += cellsOfIn(clean, b, 2);
    return sum;
  }());
  EXPECT_EQ(smallRed, 0u);
  // Down every segment no run of one filament is narrower than 3 mm, but
  // for the rounding of the grid (0.63 mm a ring).
  const double ring = 40.0 * kPi / 200;
  for (uint32_t j = 0; j < n; j += 7) {
    uint32_t start = 0;
    for (uint32_t b = 1; b <= clean.bandRings; ++b) {
      if (b < clean.bandRings && clean.zone[b * n + j] == clean.zone[start * n + j]) continue;
      const bool withCap = clean.zone[start * n + j] == 0 && (start == 0 || b == clean.bandRings);
      if (!withCap) {
        EXPECT_GT((b - start) * ring, 3.0 - ring) << j << " " << b;
      }
      start = b;
    }
  }
  EXPECT_LT(clean.zones, raw.zones);
  EXPECT_LT(clean.boundaryCells, raw.boundaryCells);
}

TEST(Zones, CountsZonesAcrossTheSeamAndWithTheCaps) {
  // A strip all round parts the white into the part by each cap.
  auto strip = [](int32_t, int32_t row) { return row >= 40 && row < 60 ? kBlue : kWhite; };
  const ZoneMap parted = zonesOf(makePicture(400, 100, strip), lampOptions(0.0));
  EXPECT_EQ(parted.zones, 3u);
  // Its two edges: a ring of each filament on each side.
  EXPECT_EQ(parted.boundaryCells, 4u * parted.grid.segments);
  // Two red patches, one across the picture's left and right edges: the
  // seam joins it.
  const ZoneMap patched = zonesOf(makePicture(400, 100,
                                              [&](int32_t column, int32_t row) {
                                                if (row >= 10 && row < 25 && column >= 100 && column < 140) return kRed;
                                                if (row >= 70 && row < 85 && (column < 20 || column >= 380)) return kRed;
                                                return strip(column, row);
                                              }),
                                  lampOptions(0.0));
  EXPECT_EQ(patched.zones, 5u);
}

TEST(Zones, ForcedCellsKeepTheirFilamentThroughCleaning) {
  const GlobeOptions options = lampOptions(3.0);
  const GlobeParams params;
  const ColourBand band = sampleColourBand(preparePicture(solidPicture(200, 50, kWhite)), params, options);
  const uint32_t n = band.grid.segments;
  std::vector<int16_t> forced(static_cast<size_t>(band.bandRings) * n, -1);
  const uint32_t line = band.bandRings / 3;
  for (uint32_t j = 0; j < n; ++j) forced[line * n + j] = 2;           // one ring round
  for (uint32_t b = 0; b < band.bandRings; ++b) forced[b * n + 100] = 1;  // one segment down
  const ZoneMap map = planZones(band, params, options, forced);
  for (size_t c = 0; c < forced.size(); ++c) {
    ASSERT_EQ(map.zone[c], forced[c] < 0 ? 0 : forced[c]) << c;
  }
  // The wall through a forced filament still follows the picture: white
  // is beyond a 0.25 filament's reach.
  EXPECT_EQ(map.clipped[line * n + 5], 1);
  EXPECT_EQ(map.clipped[line * n + 300], 1);
  EXPECT_EQ(map.clipped[(line + 1) * n + 300], 0);

  EXPECT_THROW(planZones(band, params, options, std::vector<int16_t>(forced.size() - 1, -1)), std::runtime_error);
  forced[7] = 3;
  EXPECT_THROW(planZones(band, params, options, forced), std::runtime_error);
}

TEST(Zones, SampleRingGivesCapsOutsideTheBandAndWallsInIt) {
  GlobeParams params;
  params.thicknessMax = 3.1;
  const GlobeOptions options = lampOptions(0.0);
  const ZoneMap map = planZones(
      sampleColourBand(preparePicture(solidPicture(64, 16, {40, 40, 40, 255})), params, options), params, options);
  std::vector<WallSample> walls(map.grid.segments);
  map.sampleRing(0, walls.data());
  EXPECT_EQ(walls[3].inset, 0.0);
  EXPECT_EQ(walls[3].thickness, 3.1);
  const uint32_t middle = map.grid.rings() / 2;
  map.sampleRing(middle, walls.data());
  const WallSample expected = map.walls[static_cast<size_t>(map.bandIndex[middle]) * map.grid.segments + 3];
  EXPECT_EQ(walls[3].thickness, expected.thickness);
  EXPECT_GT(expected.thickness, params.thicknessMin);
  EXPECT_LT(expected.thickness, 3.1);
}

Lab labOf(Rgba c) { return labOfLinear(srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)); }
Lab labOf(const Filament& f) { return labOfLinear(srgbToLinear(f.red), srgbToLinear(f.green), srgbToLinear(f.blue)); }

TEST(SuggestFilaments, ClustersTheBandsColoursBaseFirstThenByArea) {
  const Rgba pale{240, 238, 230, 255};
  const Rgba green{30, 150, 50, 255};
  // Columns cover equal areas: the pale tenth, red four tenths, green
  // three, blue two.
  const RgbaImage picture = makePicture(400, 60, [&](int32_t column, int32_t) {
    if (column < 40) return pale;
    if (column < 200) return kRed;
    if (column < 320) return green;
    return kBlue;
  });
  const GlobeOptions options;
  const ColourBand band = sampleColourBand(preparePicture(testing_support::copyPicture(picture)), GlobeParams{}, options);
  const std::vector<Filament> suggested = suggestFilaments(band, 4, {});
  ASSERT_EQ(suggested.size(), 4u);
  const Rgba expected[] = {pale, kRed, green, kBlue};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_LT(labDistance2(labOf(suggested[i]), labOf(expected[i])), 1e-4) << i;
    EXPECT_EQ(suggested[i].transmission, defaultTransmission(suggested[i].red, suggested[i].green, suggested[i].blue));
  }

  // Mapped onto the maker's spools: the nearest of each, no two the same.
  const std::vector<Filament> spools = {
      {0, 0, 0, 0.02},  {40, 90, 220, 0.2}, {250, 220, 0, 0.4}, {20, 160, 60, 0.2},
      {255, 255, 255, 0.5}, {220, 20, 40, 0.3}, {120, 40, 160, 0.1}};
  const std::vector<Filament> mapped = suggestFilaments(band, 4, spools);
  ASSERT_EQ(mapped.size(), 4u);
  const size_t chosen[] = {4, 5, 3, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mapped[i].red, spools[chosen[i]].red) << i;
    EXPECT_EQ(mapped[i].transmission, spools[chosen[i]].transmission) << i;
  }
  // No blue spool: the blue cluster's nearest is another cluster's spool,
  // so it takes the one left.
  const std::vector<Filament> noBlue = {spools[4], {200, 30, 30, 0.3}, {30, 150, 50, 0.2}, spools[2]};
  const std::vector<Filament> distinct = suggestFilaments(band, 4, noBlue);
  EXPECT_EQ(distinct[0].red, 255);
  EXPECT_EQ(distinct[1].red, 200);
  EXPECT_EQ(distinct[2].red, 30);
  EXPECT_EQ(distinct[3].red, 250);
  // Two spools for four: each the nearest, white for the pale.
  const std::vector<Filament> two = suggestFilaments(band, 4, {spools[1], spools[4]});
  EXPECT_EQ(two[0].red, 255);
  EXPECT_EQ(two[3].red, 40);
}

// Red has more grid points than blue (52 rows to 48), but blue, round the
// equator, covers more of the sphere (0.74 to 0.68 of its 1.41): blue
// comes before red.
TEST(SuggestFilaments, WeighsEachGridPointByItsAreaOnTheSphere) {
  const RgbaImage picture = makePicture(100, 100, [](int32_t column, int32_t row) {
    if (column < 10) return kWhite;
    return row >= 26 && row < 74 ? kBlue : kRed;
  });
  const ColourBand band = sampleColourBand(preparePicture(testing_support::copyPicture(picture)), GlobeParams{}, GlobeOptions{});
  const std::vector<Filament> suggested = suggestFilaments(band, 3, {});
  EXPECT_EQ(suggested[0].red, 255);
  EXPECT_EQ(suggested[1].blue, kBlue.b);
  EXPECT_EQ(suggested[2].red, kRed.r);
}

TEST(SuggestFilaments, FewerColoursThanAskedStillGivesTheCountLightestFirst) {
  const RgbaImage picture = makePicture(100, 40, [](int32_t column, int32_t) { return column < 70 ? kBlue : kWhite; });
  const ColourBand band = sampleColourBand(preparePicture(testing_support::copyPicture(picture)), GlobeParams{}, GlobeOptions{});
  const std::vector<Filament> suggested = suggestFilaments(band, 3, {});
  ASSERT_EQ(suggested.size(), 3u);
  EXPECT_EQ(suggested[0].red, 255);
  EXPECT_EQ(suggested[0].blue, 255);
  EXPECT_THROW(suggestFilaments(band, 1, {}), std::runtime_error);
  EXPECT_THROW(suggestFilaments(band, 9, {}), std::runtime_error);
}

}  // namespace
}  // namespace quorvel
