// Stage-by-stage and whole-globe benchmarks on the sample picture with the
// default parameters, and the memory floor: one fresh output-sized buffer
// filled and copied once into another.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/globe_generator.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/picture_summary.h"
#include "geometry/primitives.h"
#include "image/base64.h"
#include "image/picture_decoder.h"
#include "mesh/manifold_check.h"
#include "mesh/triangle_filter.h"
#include "output/stl_writer.h"

namespace {

using namespace quorvel;

std::vector<uint8_t> readSample() {
  std::ifstream in(QUORVEL_SAMPLE_PICTURE, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " QUORVEL_SAMPLE_PICTURE);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64Of(const std::vector<uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = bytes[i] << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

const std::vector<uint8_t>& sampleFile() {
  static const std::vector<uint8_t> file = readSample();
  return file;
}

RgbaImage samplePicture() { return decodePngToRgba(ByteView{sampleFile().data(), sampleFile().size()}); }

// The generator takes its picture by value; each timed run gets a fresh copy.
RgbaImage copyOf(const RgbaImage& source) {
  RgbaImage picture{source.width, source.height, source.channels, ByteBuffer::zeroed(source.pixels.size())};
  std::memcpy(picture.pixels.data(), source.pixels.data(), source.pixels.size());
  return picture;
}

struct Fixture {
  GlobeParams params;
  GlobeMesh mesh;
  std::vector<Triangle> kept;
  Fixture() : mesh(buildGlobeMesh(preparePicture(samplePicture()), params)) {
    kept = filterTriangles(mesh.vertices, mesh.triangles, boreFilterLimit(globeDimensions(params)));
  }
};

[[maybe_unused]] const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_WholeCallNative(benchmark::State& state) {
  const std::string text = base64Of(sampleFile());
  const GlobeParams params;
  uint32_t facets = 0;
  for (auto _ : state) {
    ByteBuffer file = decodeBase64(ByteView{reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    RgbaImage picture = decodePngToRgba(ByteView{file.data(), file.size()});
    ByteBuffer stl = globeSTL(std::move(picture), params);
    facets = stl[80] | stl[81] << 8 | stl[82] << 16 | static_cast<uint32_t>(stl[83]) << 24;
    benchmark::DoNotOptimize(stl.data());
  }
  state.counters["facets"] = facets;
}
BENCHMARK(BM_WholeCallNative)->Unit(benchmark::kMillisecond);

#ifndef QUORVEL_BENCH_ONLY_WHOLE

void BM_Floor(benchmark::State& state) {
  const size_t size = binarySTLSize(604800);
  for (auto _ : state) {
    // Plain allocations, as a script Buffer gets: no huge-page advice.
    std::unique_ptr<uint8_t[]> a(new uint8_t[size]);
    std::memset(a.get(), 0x5A, size);
    std::unique_ptr<uint8_t[]> b(new uint8_t[size]);
    std::memcpy(b.get(), a.get(), size);
    benchmark::DoNotOptimize(b.get());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

void BM_Base64(benchmark::State& state) {
  const std::string text = base64Of(sampleFile());
  for (auto _ : state) {
    ByteBuffer file = decodeBase64(ByteView{reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Base64)->Unit(benchmark::kMillisecond);

void BM_DecodePicture(benchmark::State& state) {
  for (auto _ : state) {
    RgbaImage picture = samplePicture();
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}
BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMillisecond);

// The summary the page asks for when a picture is chosen: a decoding of the
// sample, its rows into the thumbnail's box sums, the PNG of 256 x 128.
void BM_PictureSummary(benchmark::State& state) {
  const ByteView file{sampleFile().data(), sampleFile().size()};
  for (auto _ : state) {
    PictureSummary summary = summarizePicture(file, PictureSummaryOptions{});
    benchmark::DoNotOptimize(summary.png.data());
  }
}
BENCHMARK(BM_PictureSummary)->Unit(benchmark::kMillisecond);

void BM_SampleAndWeld(benchmark::State& state) {
  const GlobeParams params;
  const RgbaImage source = samplePicture();
  for (auto _ : state) {
    state.PauseTiming();
    RgbaImage picture = copyOf(source);
    state.ResumeTiming();
    GlobeMesh mesh = buildGlobeMesh(preparePicture(std::move(picture)), params);
    benchmark::DoNotOptimize(mesh.vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * 201 * 800);
}
BENCHMARK(BM_SampleAndWeld)->Unit(benchmark::kMillisecond);

void BM_Primitives(benchmark::State& state) {
  const GlobeDimensions d = globeDimensions(GlobeParams{});
  for (auto _ : state) {
    MeshBuilder builder;
    std::vector<Triangle> triangles;
    const UnitCircle circle(kSegmentCount);
    const MeshParts mesh{builder, triangles, circle};
    const RingPair top = makeRingPair(mesh, d.neckTopZ, d.neckRadius, d.boreRadius);
    const RingPair neck = makeRingPair(mesh, d.neckBottomZ, d.neckRadius, d.boreRadius);
    const RingPair ledgeTop = makeRingPair(mesh, d.neckBottomZ, d.ledgeRadius, d.boreRadius);
    const RingPair ledgeBottom = makeRingPair(mesh, d.ledgeBottomZ, d.ledgeRadius, d.boreRadius);
    stitchRingPairs(mesh, top, neck);
    stitchRingPairs(mesh, neck, ledgeTop);
    stitchRingPairs(mesh, ledgeTop, ledgeBottom);
    makeAnnulus(mesh, d.ledgeBottomZ, d.boreRadius, d.neckRadius);
    makeAnnulus(mesh, d.ledgeBottomZ, d.neckRadius, d.ledgeRadius);
    benchmark::DoNotOptimize(triangles.data());
  }
}
BENCHMARK(BM_Primitives)->Unit(benchmark::kMicrosecond);

void BM_Filter(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    std::vector<Triangle> kept = filterTriangles(f.mesh.vertices, f.mesh.triangles, boreFilterLimit(globeDimensions(f.params)));
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetItemsProcessed(state.iterations() * f.mesh.triangles.size());
}
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);

void BM_ManifoldCheck(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) validateManifold(f.mesh.vertices, f.kept);
  state.SetItemsProcessed(state.iterations() * f.kept.size());
}
BENCHMARK(BM_ManifoldCheck)->Unit(benchmark::kMillisecond);

void BM_WriteSTL(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    ByteBuffer stl = writeBinarySTL(f.mesh.vertices, f.kept);
    benchmark::DoNotOptimize(stl.data());
  }
  state.SetItemsProcessed(state.iterations() * f.kept.size());
}
BENCHMARK(BM_WriteSTL)->Unit(benchmark::kMillisecond);

void BM_GenerateGlobe(benchmark::State& state) {
  const GlobeParams params;
  const RgbaImage source = samplePicture();
  for (auto _ : state) {
    state.PauseTiming();
    RgbaImage picture = copyOf(source);
    state.ResumeTiming();
    ByteBuffer stl = globeSTL(std::move(picture), params);
    benchmark::DoNotOptimize(stl.data());
  }
}
BENCHMARK(BM_GenerateGlobe)->Unit(benchmark::kMillisecond);

// The whole STL of the sample at detail 1 to 4 with generateSTL's sampling,
// and 1 to 3 with area sampling and the photometric tone. Detail d has
// about d^2 times the triangles; the time per triangle (per_facet) must stay
// within 1.3 times detail 1's.
void BM_GlobeAtDetail(benchmark::State& state) {
  const GlobeParams params;
  GlobeOptions options;
  options.detail = static_cast<uint32_t>(state.range(0));
  if (state.range(1) != 0) {
    options.sampling = Sampling::kArea;
    options.tone = Tone::kPhotometric;
  }
  const RgbaImage source = samplePicture();
  uint32_t facets = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RgbaImage picture = copyOf(source);
    state.ResumeTiming();
    ByteBuffer stl = globeSTL(std::move(picture), params, options);
    facets = stl[80] | stl[81] << 8 | stl[82] << 16 | static_cast<uint32_t>(stl[83]) << 24;
    benchmark::DoNotOptimize(stl.data());
  }
  state.counters["facets"] = facets;
  state.counters["per_facet"] = benchmark::Counter(
      facets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GlobeAtDetail)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->ArgNames({"detail", "area_photometric"})
    ->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
