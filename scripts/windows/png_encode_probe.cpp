// Test tool for scripts/windows/preview-check.js: encodes pictures made here
// with the Windows PNG encoder and writes each as <name>.png beside its
// pixels, <name>.rgba, for the check to decode and compare on Linux. Opaque
// and translucent pictures, odd widths, pictures of several strips, and one
// picture encoded on threads in each COM apartment state, with the state
// before and after. One JSON object per line.
//
//   png_encode_probe.exe <output directory>
#include "probe_support.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "common/types.h"
#include "preview/png_encoder.h"

namespace quorvel {
namespace {

using probe::apartmentOfThread;
using probe::quoted;

// Samples that change from pixel to pixel in every channel, so that a swapped
// or shifted channel shows.
RgbaImage pattern(int32_t width, int32_t height, bool opaque, int32_t channels = 4) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels = ByteBuffer::zeroed(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = static_cast<uint8_t>(x * 7 + y * 3);
      p[1] = static_cast<uint8_t>(x * y + 5);
      p[2] = static_cast<uint8_t>((x ^ y) + 64);
      p[3] = opaque ? 255 : static_cast<uint8_t>(x * 11 + y * 13);
    }
  }
  return image;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

// Encodes on the calling thread; the PNG and the pixels go to the directory.
std::string encodeCase(const std::string& dir, const std::string& name, const RgbaImage& image) {
  std::string report = "{\"name\":" + quoted(name) + ",\"width\":" + std::to_string(image.width) +
                       ",\"height\":" + std::to_string(image.height);
  try {
    const ByteBuffer file = encodePng(image);
    if (!writeFile(dir + "\\" + name + ".png", file.data(), file.size()) ||
        !writeFile(dir + "\\" + name + ".rgba", image.pixels.data(), image.pixels.size())) {
      return report + ",\"error\":\"cannot write the files\"}";
    }
    report += ",\"bytes\":" + std::to_string(file.size());
  } catch (const std::exception& e) {
    report += ",\"error\":" + quoted(e.what());
  }
  return report + "}";
}

// setup: "none", "multithreaded" or "single-threaded", entered before the
// encoder runs and left after the thread was looked at.
std::string apartmentCase(const std::string& dir, const std::string& setup) {
  probe::ApartmentSetup apartment(setup);
  const std::string before = apartmentOfThread();
  std::string report = encodeCase(dir, "apartment-" + setup, pattern(45, 9, true));
  report.pop_back();
  report += ",\"setup\":" + quoted(setup) + ",\"setupStatus\":" + quoted(apartment.status) +
            ",\"before\":" + quoted(before) + ",\"after\":" + quoted(apartmentOfThread());
  return report + apartment.leave() + "}";
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  using quorvel::pattern;
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_encode_probe <output directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Case {
    const char* name;
    quorvel::RgbaImage image;
  };
  // 1000 and 600 pixels wide: rows of 3000 and 2400 bytes give strips of 349
  // and 436 rows, the last one short.
  Case cases[] = {
      {"opaque-odd", pattern(37, 23, true)},
      {"translucent-odd", pattern(29, 17, false)},
      {"one-pixel", pattern(1, 1, false)},
      {"opaque-strips", pattern(1000, 700, true)},
      {"translucent-strips", pattern(600, 1000, false)},
      {"not-rgba", pattern(4, 4, true, 3)},
  };
  for (const Case& c : cases) {
    quorvel::probe::printFromOwnThread([&] { return quorvel::encodeCase(dir, c.name, c.image); });
  }
  for (const char* setup : {"none", "multithreaded", "single-threaded"}) {
    quorvel::probe::printFromOwnThread([&] { return quorvel::apartmentCase(dir, setup); });
  }
  std::fflush(stdout);
  return 0;
}
