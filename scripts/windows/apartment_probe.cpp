// Test tool for test/windows.test.js: decodes a picture file on new threads
// whose COM state is set up beforehand, through the real imaging layer, and
// reports what the decoder asked of COM and in which state it left the
// thread. One JSON object per line; the test holds the expectations.
//
//   apartment_probe.exe <picture file>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "image/imaging_platform.h"
#include "image/picture_decoder.h"

namespace quorvel {
namespace {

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

std::string hex(HRESULT status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  return text;
}

// The thread's apartment as CoGetApartmentType tells it.
std::string apartmentOfThread() {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  const HRESULT status = CoGetApartmentType(&type, &qualifier);
  if (status == CO_E_NOTINITIALIZED) return "none";
  if (FAILED(status)) return "error " + hex(status);
  switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA:
      return "single-threaded";
    case APTTYPE_MTA:
      return "multithreaded";
    default:
      return "other " + std::to_string(static_cast<int>(type));
  }
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// setup: "none", "multithreaded" or "single-threaded", entered before the
// decoder runs and left after it has returned and the thread was looked at.
std::string probe(const std::string& setup, const std::vector<uint8_t>& file) {
  std::string report = "{\"setup\":" + quoted(setup);
  HRESULT entered = S_OK;
  bool ownInit = false;
  if (setup != "none") {
    entered = CoInitializeEx(nullptr, setup == "multithreaded" ? COINIT_MULTITHREADED
                                                               : COINIT_APARTMENTTHREADED);
    ownInit = SUCCEEDED(entered);
    report += ",\"setupStatus\":" + quoted(hex(entered));
  }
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

  if (ownInit) {
    CoUninitialize();
    report += ",\"afterOwnUninitialize\":" + quoted(apartmentOfThread());
  }
  return report + "}";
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
  // Each case on a thread of its own, so that no COM state carries over.
  for (const char* setup : {"none", "multithreaded", "single-threaded"}) {
    std::string line;
    std::thread worker([&] { line = quorvel::probe(setup, file); });
    worker.join();
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  return 0;
}
