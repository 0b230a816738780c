// The colour lamp's stage on the sample photo with four suggested
// filaments: the band's colours, the zones at zone widths 0, 3 and 6 mm,
// and the suggestion, at details 1 and 4; the one-filament sampling of the
// same photo beside them. The counters give the zones and boundary cells.
//   build-bench/bench/quorvel_colour_bench
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour/colour_band.h"
#include "colour/zones.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "pipeline/globe_pipeline.h"

namespace {

using namespace quorvel;

// Read on the first call and kept until the program ends, so a ByteView made of it stays valid in
// every benchmark. If the read throws, the static stays unset and the next call tries again.
const std::vector<uint8_t>& photo() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(QUORVEL_SAMPLE_PICTURE, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the sample picture");
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }();
  return bytes;
}

// Decoded and prepared once, then shared by reference: the benchmarks take it as constant input
// and must not change it.
const RgbaImage& prepared() {
  static const RgbaImage picture = preparePicture(pictureForGlobe(ByteView{photo().data(), photo().size()}, {}));
  return picture;
}

// Every benchmark takes its options from here, so tone and sampling are the same throughout and
// the timings of the stages can be set side by side.
GlobeOptions optionsAt(uint32_t detail) {
  GlobeOptions options;
  options.detail = detail;
  options.tone = Tone::kPhotometric;
  options.sampling = Sampling::kArea;
  return options;
}

// Four filaments as the lamp would suggest them for the photo.
const std::vector<Filament>& suggested() {
  // Suggested from the band at detail 1, whatever detail the caller runs at, so BM_Zones plans
  // with the same filaments at details 1 and 4 and only the grid differs.
  static const std::vector<Filament> filaments = [] {
    return suggestFilaments(sampleColourBand(prepared(), GlobeParams{}, optionsAt(1)), 4, {});
  }();
  return filaments;
}

void BM_OneFilamentSampling(benchmark::State& state) {
  const GlobeOptions options = optionsAt(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    // The constructor is the work being timed; handing over the sampler's address keeps the
    // compiler from dropping it as unused.
    ShellSampler sampler(prepared(), GlobeParams{}, options);
    benchmark::DoNotOptimize(&sampler);
  }
}

void BM_ColourBand(benchmark::State& state) {
  const GlobeOptions options = optionsAt(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    const ColourBand band = sampleColourBand(prepared(), GlobeParams{}, options);
    benchmark::DoNotOptimize(band.rgb.data());
  }
}

// The first argument is the detail, the second the zone width in mm. Filaments and band are made
// before the loop, so the time is that of planZones alone.
void BM_Zones(benchmark::State& state) {
  GlobeOptions options = optionsAt(static_cast<uint32_t>(state.range(0)));
  options.filaments = suggested();
  options.zoneWidth = static_cast<double>(state.range(1));
  const ColourBand band = sampleColourBand(prepared(), GlobeParams{}, options);
  // Declared outside the loop so that the last plan is still there for the counters; each
  // iteration plans from the same input.
  ZoneMap map;
  for (auto _ : state) {
    map = planZones(band, GlobeParams{}, options);
    benchmark::DoNotOptimize(map.zone.data());
  }
  state.counters["zones"] = map.zones;
  state.counters["boundary"] = map.boundaryCells;
  // Summed in 64 bits, since a total in the entries' own byte type would wrap past 255.
  uint64_t clipped = 0;
  for (uint8_t c : map.clipped) clipped += c;
  state.counters["clipped"] = static_cast<double>(clipped);
}

// The band is sampled before the loop, so its cost, timed by BM_ColourBand, is not counted here.
void BM_Suggest(benchmark::State& state) {
  const GlobeOptions options = optionsAt(static_cast<uint32_t>(state.range(0)));
  const ColourBand band = sampleColourBand(prepared(), GlobeParams{}, options);
  for (auto _ : state) {
    const std::vector<Filament> filaments = suggestFilaments(band, 4, {});
    benchmark::DoNotOptimize(filaments.data());
  }
}

BENCHMARK(BM_OneFilamentSampling)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourBand)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
// Each detail with each width, six runs in all: 1 with 0, 3 and 6, then 4 with the same.
BENCHMARK(BM_Zones)->ArgsProduct({{1, 4}, {0, 3, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Suggest)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
