// Pictures that declare far more pixels than their files hold, made here
// (none is shipped), through both paths of a call, each in a child process
// of its own: generateSTL's (base64 text, the imaging layer, no pixel limit)
// and the package's (the readers directly, the default limitInputPixels).
// Each ends as a whole STL file, in the limit's refusal, or in its decoder's
// message, and the child's peak resident memory grows by at most 64 MiB
// during the call, the STL file included.
//
// The bound is a fresh process's, and ctest runs each case in a process of
// its own. Once glibc's mmap threshold has risen (any earlier free of a
// block of megabytes raises it), the mesh stages' freed arrays stay in its
// heap and a call costs up to about 11 MB more, whatever the picture; so a
// second measured case in one process fails at once, asking for a process
// of its own, rather than be measured against a bound that no longer holds.
#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "bomb_fixtures.h"
#include "child_measure.h"
#include "common/types.h"
#include "output/stl_writer.h"
#include "pipeline/globe_pipeline.h"

namespace quorvel {
namespace {

using fixtures::Bytes;

// Sanitizer builds keep shadow memory of their own: the figure means
// nothing there, so only the outcomes are checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBoundKb = LONG_MAX;
#else
constexpr long kBoundKb = 64 * 1024;
#endif

const std::string kStl = "stl 604800";
const std::string kTooLarge = "Failed to copy RGBA pixels (HRESULT=2147942487)";
const std::string kBadHeader = "Failed to create PNG decoder from stream (HRESULT=2291674977)";
const std::string kBadImage = "Failed to copy RGBA pixels (HRESULT=2291674976)";

std::string overLimit(uint64_t width, uint64_t height) {
  return "Picture of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is over the limit of 268402689 pixels (limitInputPixels)";
}

// Whether this process has yet to make large blocks: a second case's
// children would inherit its raised threshold. Sanitizer builds check no
// bound, so there any number of cases may share a process.
bool freshProcess() {
  static int cases = 0;
  return cases++ == 0 || kBoundKb == LONG_MAX;
}
const char kOwnProcess[] =
    "another memory case has already run in this process, and the bound holds for a fresh process only: "
    "run each case in its own process, e.g. with --gtest_filter or ctest";

using measure::base64;
using measure::Measured;

// A globe's call in a forked child: "stl <facets>" with the STL file
// written, or the message.
Measured inChild(const std::function<FinishedMesh()>& call) {
  return measure::inChild([&] {
    const FinishedMesh mesh = call();
    const ByteBuffer stl = writeBinarySTL(mesh.vertices, mesh.triangles);
    return "stl " + std::to_string((stl.size() - 84) / 50);
  });
}

struct Bomb {
  const char* name;
  std::function<Bytes()> file;
  std::string package;      // the package's outcome, default options
  std::string generateSTL;  // generateSTL's outcome
};
void PrintTo(const Bomb& b, std::ostream* out) { *out << b.name; }

class PictureBomb : public testing::TestWithParam<Bomb> {};

TEST_P(PictureBomb, EndsAsExpectedWithinTheMemoryBound) {
  if (!freshProcess()) GTEST_FAIL() << kOwnProcess;
  const Bomb& bomb = GetParam();
  const Bytes file = bomb.file();
  const std::string text = base64(file);
  const ByteView view{file.data(), file.size()};
  const ByteView textView{reinterpret_cast<const uint8_t*>(text.data()), text.size()};

  const Measured package = inChild([&] { return globeFromFileWithOptions(view, GlobeParams{}, GlobeOptions{}); });
  EXPECT_EQ(package.outcome.substr(0, bomb.package.size()), bomb.package) << package.outcome;
  EXPECT_GE(package.grownKb, 0);
  EXPECT_LE(package.grownKb, kBoundKb) << "package path, " << file.size() << "-byte file";

  const Measured stl = inChild([&] { return globeFromBase64(textView, GlobeParams{}); });
  EXPECT_EQ(stl.outcome, bomb.generateSTL);
  EXPECT_GE(stl.grownKb, 0);
  EXPECT_LE(stl.grownKb, kBoundKb) << "generateSTL's path, " << file.size() << "-byte file";
  std::printf("[ bomb     ] %s (%zu bytes): package %ld kB, generateSTL %ld kB\n", bomb.name, file.size(),
              package.grownKb, stl.grownKb);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, PictureBomb,
    testing::Values(
        Bomb{"Png16000Square", [] { return bombs::png(16000, 16000, false); }, kStl, kStl},
        Bomb{"Png8000SquareInterlaced", [] { return bombs::png(8000, 8000, true); }, kStl, kStl},
        Bomb{"Png65535Square", [] { return bombs::pngDeclaring(65535, 65535); }, overLimit(65535, 65535),
             kTooLarge},
        // PNG allows at most 2^31 - 1 rows, and libspng 2^20.
        Bomb{"Png1By2To31", [] { return bombs::pngDeclaring(1, 2147483648u); }, "Damaged PNG header: ",
             kBadHeader},
        Bomb{"Jpeg65500Square", [] { return bombs::jpegDeclaring(65500, 65500); }, overLimit(65500, 65500),
             kTooLarge},
        // libtiff itself refuses the largest sides; a width that does not fit
        // the picture's fields is refused before the limit is looked at.
        Bomb{"TiffLargest", [] { return bombs::tiffDeclaring(4294967295u, 4294967295u); },
             "Damaged TIFF header: Integer overflow", kBadHeader},
        Bomb{"TiffWidest", [] { return bombs::tiffDeclaring(4294967295u, 1); },
             "TIFF picture too large: 4294967295 x 1 pixels", kTooLarge},
        Bomb{"Tiff16000SquareOneStrip", [] { return bombs::tiff(16000, 16000, 16000); }, kStl, kStl},
        Bomb{"Tiff16000SquareTiled", [] { return bombs::tiff(16000, 16000, 0, 256); }, kStl, kStl},
        Bomb{"GifLargest", [] { return bombs::gifDeclaring(65535, 65535); }, overLimit(65535, 65535), kTooLarge},
        Bomb{"Gif16000SquareInterlaced", [] { return bombs::gif(16000, 16000, true); }, kStl, kStl},
        // Lossless WebP's largest sides; the data is a 16 x 16 picture's.
        Bomb{"WebpLargest", [] { return bombs::webpDeclaring(16384, 16384); }, overLimit(16384, 16384),
             kBadImage},
        Bomb{"BmpOf2To31Pixels", [] { return bombs::bmpDeclaring(65536, 32768); }, overLimit(65536, 32768),
             kTooLarge},
        Bomb{"BmpRleOf2To31Pixels", [] { return bombs::bmpRle(65536, 32768); }, overLimit(65536, 32768),
             kTooLarge},
        Bomb{"BmpRle16000Square", [] { return bombs::bmpRle(16000, 16000); }, kStl, kStl}),
    [](const testing::TestParamInfo<Bomb>& info) { return std::string(info.param.name); });

// Two readers must hold more than a band, their libraries' choice: libjpeg
// keeps a progressive file's coefficients until its last scan (two bytes
// each, three bytes a pixel at 4:2:0), and libwebp a lossless picture's
// pixels up to the band it decodes (four bytes each, the band a quarter of
// the picture). Their bounds are those, and no more: a whole RGBA copy on
// top would break them.
struct HeldCase {
  const char* name;
  std::function<Bytes()> file;
  double bytesPerPixel;  // what the library holds
  uint64_t pixels;
};
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldByTheLibrary : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldByTheLibrary, CostsWhatTheLibraryHoldsAndNoMore) {
  if (!freshProcess()) GTEST_FAIL() << kOwnProcess;
  const HeldCase& c = GetParam();
  const Bytes file = c.file();
  const std::string text = base64(file);
  const ByteView view{file.data(), file.size()};
  const ByteView textView{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
#if defined(__SANITIZE_ADDRESS__)
  const long boundKb = LONG_MAX;
#else
  const long boundKb = static_cast<long>(c.bytesPerPixel * double(c.pixels) / 1024) + kBoundKb;
#endif
  const Measured package = inChild([&] { return globeFromFileWithOptions(view, GlobeParams{}, GlobeOptions{}); });
  EXPECT_EQ(package.outcome, kStl);
  EXPECT_LE(package.grownKb, boundKb) << "package path";
  const Measured stl = inChild([&] { return globeFromBase64(textView, GlobeParams{}); });
  EXPECT_EQ(stl.outcome, kStl);
  EXPECT_LE(stl.grownKb, boundKb) << "generateSTL's path";
  std::printf("[ held     ] %s: package %ld kB, generateSTL %ld kB, bound %ld kB\n", c.name, package.grownKb,
              stl.grownKb, boundKb);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, HeldByTheLibrary,
    testing::Values(HeldCase{"ProgressiveJpeg6000Square",
                             [] {
                               return fixtures::jpeg(6000, 6000, 3, JCS_RGB, Bytes(size_t{6000} * 6000 * 3, 128), true);
                             },
                             3.0, uint64_t{6000} * 6000},
                    HeldCase{"LosslessWebp8192SquareOfNoBits", [] { return bombs::webpWithoutBits(8192, 8192); },
                             4.0 * 1.25, uint64_t{8192} * 8192}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
