// The picture bombs of the memory tests, and a few pictures whose readers
// must hold more than a band, each through generateSTL's path, the
// package's and the picture summary's in a child process of its own: the outcome, the time, and how
// far the child's peak resident memory rose during the call (the STL file
// included). A measurement, not a test: it asserts nothing.
//   quorvel_bomb_bench [NAME-SUBSTRING]
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bomb_fixtures.h"
#include "child_measure.h"
#include "common/types.h"
#include "output/stl_writer.h"
#include "pipeline/globe_pipeline.h"
#include "pipeline/picture_summary.h"

namespace {

using namespace quorvel;
using fixtures::Bytes;

using measure::base64;
using measure::inChild;
using measure::Measured;

// A globe's call, the STL file written too.
Measured meshInChild(const std::function<FinishedMesh()>& call) {
  return inChild([&]() -> std::string {
    const FinishedMesh mesh = call();
    const ByteBuffer stl = writeBinarySTL(mesh.vertices, mesh.triangles);
    return "STL of " + std::to_string((stl.size() - 84) / 50) + " facets";
  });
}

// A lossy WebP of one colour, `side` pixels square, through libwebp's encoder
// (slow at large sides: it needs the whole picture).
Bytes webpLossy(uint32_t side) {
  Bytes rgba(size_t{side} * side * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 200;
    rgba[i + 1] = 120;
    rgba[i + 2] = 40;
    rgba[i + 3] = 255;
  }
  return fixtures::webpLossy(side, side, rgba, false);
}

Bytes jpegProgressive(uint32_t side) {
  Bytes rgb(size_t{side} * side * 3, 128);
  return fixtures::jpeg(side, side, 3, JCS_RGB, rgb, true);
}

struct Bomb {
  const char* name;
  std::function<Bytes()> file;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const std::vector<Bomb> bombs = {
      {"PNG 16000 x 16000, 1-bit, every row", [] { return bombs::png(16000, 16000, false); }},
      {"PNG 8000 x 8000 interlaced, every row", [] { return bombs::png(8000, 8000, true); }},
      {"PNG 65535 x 65535 declared", [] { return bombs::pngDeclaring(65535, 65535); }},
      {"PNG 1 x 2^31 declared", [] { return bombs::pngDeclaring(1, 2147483648u); }},
      {"JPEG 65500 x 65500 declared", [] { return bombs::jpegDeclaring(65500, 65500); }},
      {"JPEG 8000 x 8000 progressive, every row", [] { return jpegProgressive(8000); }},
      {"TIFF 4294967295 x 4294967295 declared", [] { return bombs::tiffDeclaring(4294967295u, 4294967295u); }},
      {"TIFF 4294967295 x 1 declared", [] { return bombs::tiffDeclaring(4294967295u, 1); }},
      {"TIFF 16000 x 16000, one strip, every row", [] { return bombs::tiff(16000, 16000, 16000); }},
      {"TIFF 16000 x 16000, tiles of 256, every row", [] { return bombs::tiff(16000, 16000, 0, 256); }},
      {"GIF 65535 x 65535 declared", [] { return bombs::gifDeclaring(65535, 65535); }},
      {"GIF 16000 x 16000 interlaced, every row", [] { return bombs::gif(16000, 16000, true); }},
      {"WebP 16384 x 16384 lossless declared", [] { return bombs::webpDeclaring(16384, 16384); }},
      {"WebP 16383 x 16383 lossless, no bits a pixel", [] { return bombs::webpWithoutBits(16383, 16383); }},
      {"WebP 4096 x 4096 lossy, every row", [] { return webpLossy(4096); }},
      {"BMP 65536 x 32768 declared", [] { return bombs::bmpDeclaring(65536, 32768); }},
      {"BMP 65536 x 32768 run-length, every row", [] { return bombs::bmpRle(65536, 32768); }},
      {"BMP 16000 x 16000 run-length, every row", [] { return bombs::bmpRle(16000, 16000); }},
  };
  std::printf("%-46s %10s | %-44s %9s %7s | %-44s %9s %7s | %-44s %9s %7s\n", "picture", "file", "generateSTL",
              "peak+ MiB", "s", "package (default limit)", "peak+ MiB", "s", "picture summary (default)", "peak+ MiB",
              "s");
  for (const Bomb& bomb : bombs) {
    if (!only.empty() && std::string(bomb.name).find(only) == std::string::npos) continue;
    const Bytes file = bomb.file();
    const std::string text = base64(file);
    const ByteView view{file.data(), file.size()};
    const ByteView textView{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    const Measured stl = meshInChild([&] { return globeFromBase64(textView, GlobeParams{}); });
    const Measured package = meshInChild([&] { return globeFromFileWithOptions(view, GlobeParams{}, GlobeOptions{}); });
    const Measured summary = inChild([&] {
      const PictureSummary s = summarizePicture(view, PictureSummaryOptions{});
      return "thumbnail " + std::to_string(s.thumbnail.width) + " x " + std::to_string(s.thumbnail.height);
    });
    std::printf("%-46s %10zu | %-44.44s %9.1f %7.2f | %-44.44s %9.1f %7.2f | %-44.44s %9.1f %7.2f\n", bomb.name,
                file.size(), stl.outcome.c_str(), stl.grownKb / 1024.0, stl.seconds, package.outcome.c_str(),
                package.grownKb / 1024.0, package.seconds, summary.outcome.c_str(), summary.grownKb / 1024.0, summary.seconds);
    std::fflush(stdout);
  }
  return 0;
}
