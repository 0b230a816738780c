// libFuzzer target: the whole path of a call, base64 text to STL bytes,
// with the default shape, as generateSTL runs it (the picture streamed a
// band of rows at a time into the sampler) and with the picture decoded
// whole first. A failure must be one of the messages a call can end in, the
// same on both; a success must be a whole binary STL file, the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "geometry/globe_generator.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "geometry/picture_sampling.h"
#include "pipeline/globe_pipeline.h"
#include "image/base64.h"
#include "image/picture_decoder.h"
#include "image/picture_sink.h"
#include "image/pixel_sink.h"
#include "output/stl_writer.h"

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
// reaching more of the geometry; the picture targets take them. Their size
// is known before any row is decoded.
constexpr size_t kMostPixels = size_t{1} << 20;

struct TooLarge {};

class SizeCheckedPicture final : public quorvel::PixelSink {
 public:
  void begin(uint32_t width, uint32_t height) override {
    if (size_t{width} * height > kMostPixels) throw TooLarge{};
    picture_.begin(width, height);
  }
  void rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) override {
    picture_.rows(firstRow, count, rgba, stride);
  }
  quorvel::RgbaImage take() { return picture_.take(); }

 private:
  quorvel::PictureSink picture_;
};

// The STL of the picture decoded whole, or the message it failed with.
bool wholePath(const uint8_t* data, size_t size, quorvel::ByteBuffer& stl, std::string& message) {
  try {
    quorvel::ByteBuffer file = quorvel::decodeBase64({data, size});
    SizeCheckedPicture sink;
    quorvel::decodePngToRgba({file.data(), file.size()}, quorvel::systemImaging(), sink);
    stl = quorvel::globeSTL(sink.take(), quorvel::GlobeParams{});
    return true;
  } catch (const std::runtime_error& e) {
    if (!knownMessage(e.what())) std::abort();
    message = e.what();
    return true;
  } catch (const TooLarge&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::ByteBuffer whole;
  std::string wholeMessage;
  if (!wholePath(data, size, whole, wholeMessage)) return 0;
  try {
    const quorvel::FinishedMesh mesh = quorvel::globeFromBase64({data, size}, quorvel::GlobeParams{});
    const quorvel::ByteBuffer stl = quorvel::writeBinarySTL(mesh.vertices, mesh.triangles);
    if (stl.size() < 84) std::abort();
    uint32_t facets = 0;
    std::memcpy(&facets, stl.data() + 80, 4);  // little-endian hosts only, as the fuzzing runs
    if (stl.size() != 84 + size_t{50} * facets) std::abort();
    if (!wholeMessage.empty() || stl.size() != whole.size() || std::memcmp(stl.data(), whole.data(), stl.size()) != 0) {
      std::abort();
    }
  } catch (const std::runtime_error& e) {
    if (!knownMessage(e.what()) || wholeMessage != e.what()) std::abort();
  }
  return 0;
}
