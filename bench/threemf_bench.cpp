// The 3MF model writer beside the STL writer, on the sample globe's mesh and
// on a closed sphere of about ten million triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "geometry/globe_generator.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "image/picture_decoder.h"
#include "mesh/triangle_filter.h"
#include "output/threemf_model.h"
#include "output/stl_writer.h"

namespace {

using namespace quorvel;

struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
};

Mesh sampleGlobe() {
  std::ifstream in(QUORVEL_SAMPLE_PICTURE, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " QUORVEL_SAMPLE_PICTURE);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const GlobeParams params;
  GlobeMesh mesh = buildGlobeMesh(preparePicture(decodePngToRgba(ByteView{file.data(), file.size()})), params);
  std::vector<Triangle> kept = filterTriangles(mesh.vertices, mesh.triangles, boreFilterLimit(globeDimensions(params)));
  return {std::move(mesh.vertices), std::move(kept)};
}

// A latitude-longitude sphere of radius 40 with both poles as single
// vertices: 2 * segments * (rings - 1) triangles.
Mesh sphere(uint32_t rings, uint32_t segments) {
  const double pi = std::acos(-1.0);
  Mesh m;
  m.vertices.push_back({0, 0, 40});
  for (uint32_t r = 1; r < rings; ++r) {
    const double theta = pi * r / rings;
    for (uint32_t s = 0; s < segments; ++s) {
      const double phi = 2 * pi * s / segments;
      m.vertices.push_back({40 * std::sin(theta) * std::cos(phi), 40 * std::sin(theta) * std::sin(phi),
                            40 * std::cos(theta)});
    }
  }
  m.vertices.push_back({0, 0, -40});
  const uint32_t south = static_cast<uint32_t>(m.vertices.size() - 1);
  auto at = [segments](uint32_t ring, uint32_t s) { return 1 + (ring - 1) * segments + s % segments; };
  for (uint32_t s = 0; s < segments; ++s) m.triangles.push_back({0, at(1, s), at(1, s + 1)});
  for (uint32_t r = 1; r + 1 < rings; ++r) {
    for (uint32_t s = 0; s < segments; ++s) {
      m.triangles.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
      m.triangles.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
    }
  }
  for (uint32_t s = 0; s < segments; ++s) m.triangles.push_back({south, at(rings - 1, s + 1), at(rings - 1, s)});
  return m;
}

const Mesh& meshFor(int which) {
  static const Mesh globe = sampleGlobe();
  static const Mesh large = sphere(1581, 3164);  // 10,000,000 triangles, give or take a ring
  return which == 0 ? globe : large;
}

void BM_WriteThreeMfModel(benchmark::State& state) {
  const Mesh& m = meshFor(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    ByteBuffer model = writeThreeMfModel(m.vertices, m.triangles);
    bytes = model.size();
    benchmark::DoNotOptimize(model.data());
  }
  state.counters["triangles"] = static_cast<double>(m.triangles.size());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * m.triangles.size());
}
BENCHMARK(BM_WriteThreeMfModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteSTLBeside(benchmark::State& state) {
  const Mesh& m = meshFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ByteBuffer stl = writeBinarySTL(m.vertices, m.triangles);
    benchmark::DoNotOptimize(stl.data());
  }
  state.counters["triangles"] = static_cast<double>(m.triangles.size());
  state.counters["bytes"] = static_cast<double>(binarySTLSize(m.triangles.size()));
  state.SetItemsProcessed(state.iterations() * m.triangles.size());
}
BENCHMARK(BM_WriteSTLBeside)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
