// What decoding at a reduced scale changes in the walls: for each picture
// given, each detail and fit, the walls of area sampling from the picture
// decoded whole against those from the scaled decoding the package uses,
// as the largest and the mean difference in thickness, in per cent of the
// wall's range (thicknessMax - thicknessMin). Usage: scaled_decoding FILE...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geometry/globe_options.h"
#include "geometry/picture_sampling.h"
#include "geometry/shell_sampler.h"
#include "image/picture_codecs.h"
#include "pipeline/globe_pipeline.h"

using namespace quorvel;

int main(int argc, char** argv) {
  std::printf("%-28s %6s %8s %7s %10s %10s\n", "picture", "detail", "fit", "scale", "largest %", "mean %");
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ByteView file{bytes.data(), bytes.size()};
    const GlobeParams params;
    const RgbaImage whole = decodePicture(file);
    for (uint32_t detail = 1; detail <= kMaxDetail; ++detail) {
      for (const Fit fit : {Fit::kStretch, Fit::kFill}) {
        GlobeOptions options;
        options.tone = Tone::kPhotometric;
        options.sampling = Sampling::kArea;
        options.fit = fit;
        options.detail = detail;
        RgbaImage copy;
        copy.width = whole.width;
        copy.height = whole.height;
        copy.channels = whole.channels;
        copy.pixels.append(whole.pixels.data(), whole.pixels.size());
        const ShellSampler full(preparePicture(std::move(copy)), params, options);
        const ShellSampler scaled = sampleFileForGlobe(file, params, options);
        const uint32_t factor = areaReduction(whole.width, whole.height, 1, params, options);
        std::vector<WallSample> fromWhole(full.grid().segments), fromScaled(full.grid().segments);
        double largest = 0.0, sum = 0.0;
        size_t count = 0;
        for (uint32_t ring = 0; ring < full.grid().rings(); ++ring) {
          full.sampleRing(ring, fromWhole.data());
          scaled.sampleRing(ring, fromScaled.data());
          for (size_t j = 0; j < fromWhole.size(); ++j) {
            const double d = std::fabs(fromWhole[j].thickness - fromScaled[j].thickness);
            largest = std::max(largest, d);
            sum += d;
            ++count;
          }
        }
        const double range = params.thicknessMax - params.thicknessMin;
        const std::string name = std::string(argv[a]).substr(std::string(argv[a]).find_last_of('/') + 1);
        std::printf("%-28s %6u %8s %7s %10.3f %10.4f\n", name.c_str(), detail, fit == Fit::kStretch ? "stretch" : "fill",
                    ("1/" + std::to_string(factor)).c_str(), 100.0 * largest / range, 100.0 * sum / count / range);
      }
    }
  }
  return 0;
}
