// Test tool for test/windows.test.js: decodes a picture file on new threads
// whose COM state is set up beforehand, through the real imaging layer, and
// reports what the decoder asked of COM and in which state it left the
// thread. One JSON object per line; the test holds the expectations.
//
//   apartment_probe.exe <picture file>
#include "probe_support.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "image/imaging_platform.h"
#include "image/picture_decoder.h"

namespace quorvel {
namespace {

using probe::apartmentOfThread;
using probe::hex;
using probe::quoted;

// The system's imaging layer, with the decoder's apartment calls recorded.
class RecordingImaging final : public ImagingPlatform {
 public:
  HResult initializeApartment() override {
    const HResult status = real_.initializeApartment();
    initStatuses.push_back(status);
    return status;
  }
  void uninitializeApartment() override {
    ++uninitializeCalls;
    real_.uninitializeApartment();
  }
  HResult createFactory(ImagingObject** factory) override { return real_.createFactory(factory); }
  MemoryBlock* allocateMovable(size_t bytes) override { return real_.allocateMovable(bytes); }
  void* lockMemory(MemoryBlock* block) override { return real_.lockMemory(block); }
  void unlockMemory(MemoryBlock* block) override { real_.unlockMemory(block); }
  void freeMemory(MemoryBlock* block) override { real_.freeMemory(block); }
  HResult createStreamOnMemory(MemoryBlock* block, bool deleteOnRelease,
                               ImagingObject** stream) override {
    return real_.createStreamOnMemory(block, deleteOnRelease, stream);
  }
  HResult createDecoderFromStream(ImagingObject* factory, ImagingObject* stream,
                                  ImagingObject** decoder) override {
    return real_.createDecoderFromStream(factory, stream, decoder);
  }
  HResult getFrame(ImagingObject* decoder, uint32_t index, ImagingObject** frame) override {
    return real_.getFrame(decoder, index, frame);
  }
  HResult getSize(ImagingObject* frame, uint32_t* width, uint32_t* height) override {
    return real_.getSize(frame, width, height);
  }
  HResult createFormatConverter(ImagingObject* factory, ImagingObject** converter) override {
    return real_.createFormatConverter(factory, converter);
  }
  HResult initializeConverterToRgba(ImagingObject* converter, ImagingObject* source) override {
    return real_.initializeConverterToRgba(converter, source);
  }
  HResult copyPixels(ImagingObject* converter, const PixelRect* rect, uint32_t stride, uint32_t bufferSize,
                     uint8_t* buffer) override {
    return real_.copyPixels(converter, rect, stride, bufferSize, buffer);
  }
  void release(ImagingObject* object) override { real_.release(object); }

  std::vector<HResult> initStatuses;
  int uninitializeCalls = 0;

 private:
  ImagingPlatform& real_ = systemImaging();
};

// setup: "none", "multithreaded" or "single-threaded", entered before the
// decoder runs and left after it has returned and the thread was looked at.
std::string probeDecoder(const std::string& setup, const std::vector<uint8_t>& file) {
  std::string report = "{\"setup\":" + quoted(setup);
  probe::ApartmentSetup apartment(setup);
  if (setup != "none") report += ",\"setupStatus\":" + quoted(apartment.status);
  report += ",\"before\":" + quoted(apartmentOfThread());

  RecordingImaging imaging;
  try {
    const RgbaImage image = decodePngToRgba(ByteView{file.data(), file.size()}, imaging);
    report += ",\"width\":" + std::to_string(image.width) + ",\"height\":" + std::to_string(image.height);
    report += ",\"firstPixel\":[";
    for (int i = 0; i < 4 && i < static_cast<int>(image.pixels.size()); ++i) {
      report += (i ? "," : "") + std::to_string(image.pixels[i]);
    }
    report += "]";
  } catch (const std::exception& e) {
    report += ",\"error\":" + quoted(e.what());
  }
  report += ",\"initStatuses\":[";
  for (size_t i = 0; i < imaging.initStatuses.size(); ++i) {
    report += (i ? "," : "") + quoted(hex(imaging.initStatuses[i]));
  }
  report += "],\"uninitializeCalls\":" + std::to_string(imaging.uninitializeCalls);
  report += ",\"after\":" + quoted(apartmentOfThread());
  return report + apartment.leave() + "}";
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: apartment_probe <picture file>\n");
    return 2;
  }
  std::vector<uint8_t> file;
  if (std::FILE* in = std::fopen(argv[1], "rb")) {
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) file.insert(file.end(), chunk, chunk + got);
    std::fclose(in);
  } else {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  for (const char* setup : {"none", "multithreaded", "single-threaded"}) {
    quorvel::probe::printFromOwnThread([&] { return quorvel::probeDecoder(setup, file); });
  }
  std::fflush(stdout);
  return 0;
}
