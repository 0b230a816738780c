// libFuzzer target: the whole path of a call, base64 text to STL bytes,
// with the default shape. A failure must be one of the messages a call can
// end in; a success must be a whole binary STL file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "geometry/globe_generator.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "image/base64.h"
#include "image/picture_decoder.h"

namespace {

bool knownMessage(const char* what) {
  static const char* const kPrefixes[] = {
      "Invalid base64 input",
      "Invalid base64 padding",
      "GlobalLock failed",
      "Failed to create PNG decoder from stream (HRESULT=",
      "Failed to read PNG dimensions",
      "Failed to copy RGBA pixels (HRESULT=",
      "Generated non-manifold mesh: ",
  };
  for (const char* prefix : kPrefixes) {
    if (std::strncmp(what, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// Larger pictures cost their size in sampling and mirroring without
// reaching more of the geometry; the picture targets take them.
constexpr size_t kMostPixels = size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    quorvel::ByteBuffer file = quorvel::decodeBase64({data, size});
    quorvel::RgbaImage picture = quorvel::decodePngToRgba({file.data(), file.size()});
    if (size_t(picture.width) * size_t(picture.height) > kMostPixels) return 0;
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    const quorvel::ByteBuffer stl = quorvel::globeSTL(std::move(picture), quorvel::GlobeParams{});
    if (stl.size() < 84) std::abort();
    uint32_t facets = 0;
    std::memcpy(&facets, stl.data() + 80, 4);  // little-endian hosts only, as the fuzzing runs
    if (stl.size() != 84 + size_t{50} * facets) std::abort();
  } catch (const std::runtime_error& e) {
    if (!knownMessage(e.what())) std::abort();
  }
  return 0;
}
