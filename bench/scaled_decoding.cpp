// Whether decoding at a reduced scale could serve area sampling: for each
// picture given, each detail and fit, the walls from the picture decoded
// whole against those from a decoding scaled down as far as leaves every
// cell at least kPixelsPerCell pixels along each axis (libjpeg-turbo's DCT
// scaling, libwebp's scaled decoding), as the largest and the mean
// difference in thickness, in per cent of the wall's range, and the time of
// each decoding with its sampling. Usage: scaled_decoding FILE...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "geometry/globe_grid.h"
#include "geometry/globe_options.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "image/picture_codecs.h"
#include "image/pixel_sink.h"

using namespace quorvel;

namespace {

constexpr double kPixelsPerCell = 2.0;

// How many times smaller on each side the picture may come: the narrowest
// cell of the grid around (segments) and down (band rings), in pixels of
// the window the fit cuts, over kPixelsPerCell.
uint32_t areaReduction(int32_t width, int32_t height, const GlobeParams& params, const GlobeOptions& options) {
  const PictureWindow window = pictureWindow(width, height, options.fit, options.repeat);
  const GridSize grid = gridForDetail(options.detail);
  double least = window.width * window.tiles / grid.segments;
  const uint32_t rings = grid.rings();
  std::vector<double> theta(rings);
  for (uint32_t i = 0; i < rings; ++i) theta[i] = ringTheta(i, grid.ringIntervals, params.flattenBottom);
  for (uint32_t i = 1; i + 1 < rings; ++i) {
    if (!WallSampler::inBand(theta[i])) continue;
    const double above = WallSampler::inBand(theta[i - 1]) ? (theta[i - 1] + theta[i]) * 0.5 : kBandTop;
    const double below = WallSampler::inBand(theta[i + 1]) ? (theta[i] + theta[i + 1]) * 0.5 : kBandBottom;
    least = std::min(least, (below - above) / kBandHeight * window.height);
  }
  const double factor = std::floor(least / kPixelsPerCell);
  return factor >= 2.0 ? static_cast<uint32_t>(std::min(factor, 1024.0)) : 1;
}

// The decoder's rows into a sampler, scaled down by up to `factor`.
class ScaledSink final : public PixelSink {
 public:
  ScaledSink(const GlobeParams& params, const GlobeOptions& options, uint32_t factor)
      : params_(params), options_(options), factor_(factor) {}
  uint32_t reduction(uint32_t, uint32_t) override { return factor_; }
  void begin(uint32_t width, uint32_t height) override {
    size = {width, height};
    sampler.emplace(storedLayout(static_cast<int32_t>(width), static_cast<int32_t>(height), 1), params_, options_);
  }
  void rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) override {
    sampler->addRows(firstRow, count, rgba, stride);
  }
  std::optional<ShellSampler> sampler;
  std::pair<uint32_t, uint32_t> size{0, 0};

 private:
  const GlobeParams& params_;
  const GlobeOptions& options_;
  uint32_t factor_;
};

double millisecondsOf(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%-12s %6s %8s %11s %11s %10s %8s %9s %9s\n", "picture", "detail", "fit", "stored", "decoded",
              "largest %", "mean %", "whole ms", "scaled ms");
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ByteView file{bytes.data(), bytes.size()};
    const GlobeParams params;
    const std::string name = std::string(argv[a]).substr(std::string(argv[a]).find_last_of('/') + 1);
    for (uint32_t detail = 1; detail <= kMaxDetail; ++detail) {
      for (const Fit fit : {Fit::kStretch, Fit::kFill}) {
        GlobeOptions options;
        options.tone = Tone::kPhotometric;
        options.sampling = Sampling::kArea;
        options.fit = fit;
        options.detail = detail;
        auto started = std::chrono::steady_clock::now();
        ScaledSink whole(params, options, 1);
        decodePicture(file, whole);
        const double wholeMs = millisecondsOf(started);
        const uint32_t factor = areaReduction(static_cast<int32_t>(whole.size.first),
                                              static_cast<int32_t>(whole.size.second), params, options);
        started = std::chrono::steady_clock::now();
        ScaledSink scaled(params, options, factor);
        decodePicture(file, scaled);
        const double scaledMs = millisecondsOf(started);
        const GridSize& grid = whole.sampler->grid();
        std::vector<WallSample> fromWhole(grid.segments), fromScaled(grid.segments);
        double largest = 0.0, sum = 0.0;
        for (uint32_t ring = 0; ring < grid.rings(); ++ring) {
          whole.sampler->sampleRing(ring, fromWhole.data());
          scaled.sampler->sampleRing(ring, fromScaled.data());
          for (size_t j = 0; j < fromWhole.size(); ++j) {
            const double d = std::fabs(fromWhole[j].thickness - fromScaled[j].thickness);
            largest = std::max(largest, d);
            sum += d;
          }
        }
        const double range = params.thicknessMax - params.thicknessMin;
        const double mean = sum / (static_cast<double>(grid.segments) * grid.rings());
        const auto dims = [](std::pair<uint32_t, uint32_t> s) { return std::to_string(s.first) + "x" + std::to_string(s.second); };
        std::printf("%-12s %6u %8s %11s %11s %10.3f %8.4f %9.1f %9.1f\n", name.c_str(), detail,
                    fit == Fit::kStretch ? "stretch" : "fill", dims(whole.size).c_str(), dims(scaled.size).c_str(),
                    100.0 * largest / range, 100.0 * mean / range, wholeMs, scaledMs);
      }
    }
  }
  return 0;
}
