// Shared by the design tests: pictures as PNG files, the test font, and
// where the existing sampler lays dark parts of the wall.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/types.h"
#include "design/compose.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "pipeline/globe_pipeline.h"
#include "preview/png_encoder.h"
#include "test_support.h"

namespace quorvel {
namespace design_testing {

using testing_support::makePicture;
using testing_support::Rgba;

// Bytes kept alive beside the views a DesignFiles holds.
struct Files {
  std::vector<std::vector<uint8_t>> kept;
  DesignFiles files;

  void picture(const std::string& name, const RgbaImage& picture) {
    const ByteBuffer png = encodePng(picture);
    kept.emplace_back(png.data(), png.data() + png.size());
    files.pictures[name] = ByteView{kept.back().data(), kept.back().size()};
  }
  void font(const std::string& name, std::vector<uint8_t> bytes) {
    kept.push_back(std::move(bytes));
    files.fonts[name] = ByteView{kept.back().data(), kept.back().size()};
  }
  Files() { kept.reserve(64); }  // views stay valid: no reallocation
};

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef QUORVEL_TEST_FONT
inline std::vector<uint8_t> testFont() { return readFile(QUORVEL_TEST_FONT); }
#define QUORVEL_NEEDS_FONT() (void)0
#else
inline std::vector<uint8_t> testFont() { return {}; }
#define QUORVEL_NEEDS_FONT() GTEST_SKIP() << "no DejaVuSans.ttf (fonts-dejavu-core) was found at configure time"
#endif

// A disc of black on clear, `size` pixels across.
inline RgbaImage discPicture(int32_t size) {
  return makePicture(size, size, [size](int32_t x, int32_t y) {
    const double r = size * 0.5;
    const double dx = x + 0.5 - r, dy = y + 0.5 - r;
    return dx * dx + dy * dy <= r * r ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 0};
  });
}

// The wall of every grid point the sampler makes.
struct Walls {
  GridSize grid;
  std::vector<double> theta;  // per ring
  std::vector<WallSample> samples;  // [ring][segment]
  const WallSample& at(uint32_t ring, uint32_t segment) const { return samples[size_t{ring} * grid.segments + segment]; }
  double phi(uint32_t segment) const { return 6.283185307179586 * segment / grid.segments; }
};

inline Walls wallsOf(const ShellSampler& sampler) {
  Walls walls{sampler.grid(), sampler.thetas(), {}};
  walls.samples.resize(size_t{walls.grid.rings()} * walls.grid.segments);
  for (uint32_t ring = 0; ring < walls.grid.rings(); ++ring) {
    sampler.sampleRing(ring, &walls.samples[size_t{ring} * walls.grid.segments]);
  }
  return walls;
}

// Today's path for one picture, as the pipeline samples a decoded one.
inline Walls pictureWalls(const RgbaImage& picture, const GlobeParams& params, const GlobeOptions& options) {
  return wallsOf(ShellSampler(preparePicture(testing_support::copyPicture(picture)), params, options));
}

// A composed band through the same sampler.
inline Walls bandWalls(const RgbaImage& band, const GlobeParams& params, const GlobeOptions& options) {
  return wallsOf(ShellSampler(preparePicture(testing_support::copyPicture(band)), params, bandOptions(options)));
}

inline Vec3 unitAt(double theta, double phi) {
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// The grid points darker than halfway between the walls.
template <class Visit>
void eachDark(const Walls& walls, const GlobeParams& params, Visit&& visit) {
  const double half = (params.thicknessMin + params.thicknessMax) * 0.5;
  for (uint32_t ring = 0; ring < walls.grid.rings(); ++ring) {
    if (!WallSampler::inBand(walls.theta[ring])) continue;
    for (uint32_t j = 0; j < walls.grid.segments; ++j) {
      if (walls.at(ring, j).thickness > half) visit(walls.theta[ring], walls.phi(j));
    }
  }
}

// The middle of the dark part of the wall, as (theta, phi).
struct SpherePoint {
  double theta;
  double phi;
};
inline SpherePoint darkCentre(const Walls& walls, const GlobeParams& params) {
  Vec3 sum{0, 0, 0};
  eachDark(walls, params, [&](double theta, double phi) {
    const Vec3 p = unitAt(theta, phi);
    sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
  });
  const double n = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
  if (!(n > 0.0)) return {NAN, NAN};
  double phi = std::atan2(sum.y, sum.x);
  if (phi < 0) phi += 6.283185307179586;
  return {std::acos(sum.z / n), phi};
}

// The angle between two sphere points, radians.
inline double angleBetween(const SpherePoint& a, const SpherePoint& b) {
  const Vec3 p = unitAt(a.theta, a.phi), q = unitAt(b.theta, b.phi);
  const double c = p.x * q.x + p.y * q.y + p.z * q.z;
  return std::acos(c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c));
}

}  // namespace design_testing
}  // namespace quorvel
