// A design against the one-picture globe, native, the whole call to the
// STL's bytes: the sample photo as the background, four photos laid on it
// and two texts, beside the same photo alone, at details 1 (the default)
// and 2. The four photos are the sample under one name, which is decoded
// once for all four; "Apart" gives them four names, each decoded for
// itself, as four different photos would be (five pictures in all, with
// the background); "Four" names three of them apart and lays the first
// twice: four different pictures in all.
//   build-bench/bench/quorvel_design_bench --benchmark_filter=Globe
// The same design in the browser's text engine: node bench/web_engine.js --design.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/stl_writer.h"
#include "pipeline/design_pipeline.h"
#include "pipeline/globe_pipeline.h"

namespace {

using namespace quorvel;

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<uint8_t>& photo() {
  static const std::vector<uint8_t> bytes = readFile(QUORVEL_SAMPLE_PICTURE);
  return bytes;
}
const std::vector<uint8_t>& font() {
  static const std::vector<uint8_t> bytes = readFile(QUORVEL_BENCH_FONT);
  return bytes;
}

// Four photos around the globe at four heights and turns, a name with a
// date under the front one, outlined, and a short light text.
const char* const kDesign = R"({
  "background": {"picture": "photo.jpg", "fit": "fill"},
  "layers": [
    {"picture": "photo.jpg", "turn": 0, "height": 15, "width": 60},
    {"picture": "photo.jpg", "turn": 90, "height": -10, "width": 50, "rotate": 10},
    {"picture": "photo.jpg", "turn": 180, "height": 25, "width": 45, "brightness": 10},
    {"picture": "photo.jpg", "turn": -90, "height": 0, "width": 70, "contrast": 20},
    {"text": "Anna 2027", "font": "sans", "size": 10, "height": -30, "outline": 0.8},
    {"text": "for Ben", "font": "sans", "size": 8, "turn": 135, "height": 30, "tone": "light"}
  ]
})";

DesignInput design() {
  DesignInput input{kDesign, {}};
  input.files.pictures["photo.jpg"] = ByteView{photo().data(), photo().size()};
  input.files.fonts["sans"] = ByteView{font().data(), font().size()};
  return input;
}

// The same with the layers' photos under the names given, in their order,
// each name the sample's bytes.
DesignInput designNamed(const std::vector<std::string>& names) {
  std::string json = kDesign;
  size_t at = json.find("\"layers\"");
  for (const std::string& name : names) {
    at = json.find("photo.jpg", at);
    json.replace(at, 9, name);
  }
  DesignInput input{std::move(json), {}};
  input.files.pictures["photo.jpg"] = ByteView{photo().data(), photo().size()};
  for (const std::string& name : names) input.files.pictures[name] = ByteView{photo().data(), photo().size()};
  input.files.fonts["sans"] = ByteView{font().data(), font().size()};
  return input;
}
DesignInput designApart() { return designNamed({"photo1.jpg", "photo2.jpg", "photo3.jpg", "photo4.jpg"}); }
DesignInput designFour() { return designNamed({"photo1.jpg", "photo2.jpg", "photo3.jpg", "photo1.jpg"}); }

GlobeOptions atDetail(benchmark::State& state) {
  GlobeOptions options;
  options.detail = static_cast<uint32_t>(state.range(0));
  return options;
}

void BM_OnePictureGlobe(benchmark::State& state) {
  const GlobeOptions options = atDetail(state);
  GlobeOptions filled = options;
  filled.fit = Fit::kFill;
  GlobeParams params;
  params.xShift = xShiftOfTurn(0.0);
  for (auto _ : state) {
    const FinishedMesh mesh = globeFromFileWithOptions(ByteView{photo().data(), photo().size()}, params, filled);
    const ByteBuffer stl = writeBinarySTL(mesh.vertices, mesh.triangles);
    benchmark::DoNotOptimize(stl.data());
  }
}

// 32 bits of the STL's FNV-1a digest, exact in a counter: a change of speed
// in the composition must leave it as it was.
double digestOf(const ByteBuffer& bytes) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 16777619u;
  return static_cast<double>(h);
}

void designGlobe(benchmark::State& state, const DesignInput& input) {
  const GlobeOptions options = atDetail(state);
  for (auto _ : state) {
    const FinishedMesh mesh = globeFromDesign(input, GlobeParams{}, options);
    const ByteBuffer stl = writeBinarySTL(mesh.vertices, mesh.triangles);
    benchmark::DoNotOptimize(stl.data());
  }
  // Outside the timed loop: hashing tens of MB byte by byte costs as much
  // as a third of the call.
  const FinishedMesh mesh = globeFromDesign(input, GlobeParams{}, options);
  state.counters["digest"] = digestOf(writeBinarySTL(mesh.vertices, mesh.triangles));
}
void BM_DesignGlobe(benchmark::State& state) { designGlobe(state, design()); }
void BM_DesignGlobeApart(benchmark::State& state) { designGlobe(state, designApart()); }
void BM_DesignGlobeFour(benchmark::State& state) { designGlobe(state, designFour()); }

// The samples alone, where the two differ: the picture read into the
// sampler, or the design composed into its band and that read.
void BM_OnePictureSamples(benchmark::State& state) {
  GlobeOptions options = atDetail(state);
  options.fit = Fit::kFill;
  GlobeParams params;
  params.xShift = xShiftOfTurn(0.0);
  for (auto _ : state) {
    const ShellSampler sampler = sampleFileForGlobe(ByteView{photo().data(), photo().size()}, params, options);
    benchmark::DoNotOptimize(&sampler);
  }
}

void designSamples(benchmark::State& state, const DesignInput& input) {
  const GlobeOptions options = atDetail(state);
  for (auto _ : state) {
    const ShellSampler sampler = sampleDesignForGlobe(input, GlobeParams{}, options);
    benchmark::DoNotOptimize(&sampler);
  }
}
void BM_DesignSamples(benchmark::State& state) { designSamples(state, design()); }
void BM_DesignSamplesApart(benchmark::State& state) { designSamples(state, designApart()); }

// The design's five decodings of the photo, as the composition makes them.
void BM_DesignDecodings(benchmark::State& state) {
  const GlobeOptions options = atDetail(state);
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      const RgbaImage picture = pictureForGlobe(ByteView{photo().data(), photo().size()}, options);
      benchmark::DoNotOptimize(picture.pixels.data());
    }
  }
}

BENCHMARK(BM_OnePictureSamples)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignSamples)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignSamplesApart)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignDecodings)->Arg(1)->Unit(benchmark::kMillisecond);

// By detail; 1 is the default.
BENCHMARK(BM_OnePictureGlobe)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DesignGlobe)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DesignGlobeApart)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DesignGlobeFour)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
