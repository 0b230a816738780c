// PNG encoding on Windows through the system imaging component, the one that
// decodes pictures there, into a growable memory stream. As with libspng on
// Linux, opaque pictures are written as truecolour without alpha.
#include "preview/png_encoder.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace quorvel {
namespace {

constexpr uint64_t kMaxUint32 = 0xFFFFFFFFu;
// Rows are handed over in strips of about this many bytes, so the copy in the
// encoder's layout stays small whatever the picture's size.
constexpr uint64_t kStripBytes = 1u << 20;

// Where one pixel's samples go in a layout the encoder accepts; alpha < 0
// for a layout without alpha.
struct PixelLayout {
  const GUID* format;
  uint32_t bytes;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  int8_t alpha;
};

// The encoder may answer another format than the one asked for; these are the
// 8-bit ones whose samples are the picture's own, reordered.
const PixelLayout kLayouts[] = {
    {&GUID_WICPixelFormat24bppBGR, 3, 2, 1, 0, -1},
    {&GUID_WICPixelFormat24bppRGB, 3, 0, 1, 2, -1},
    {&GUID_WICPixelFormat32bppRGBA, 4, 0, 1, 2, 3},
    {&GUID_WICPixelFormat32bppBGRA, 4, 2, 1, 0, 3},
};

const PixelLayout* layoutOf(const GUID& format) {
  for (const PixelLayout& layout : kLayouts) {
    if (*layout.format == format) return &layout;
  }
  return nullptr;
}

std::string failure(const char* step, HRESULT status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  return std::string("Failed to encode PNG: ") + step + " (HRESULT=" + code + ")";
}

// What one call has created, let go in the reverse order of creation (frame
// options, frame, encoder, stream, factory), then the apartment if this call
// entered it. Runs on every path, a throw included.
class EncoderCall {
 public:
  EncoderCall() = default;
  EncoderCall(const EncoderCall&) = delete;
  EncoderCall& operator=(const EncoderCall&) = delete;
  ~EncoderCall() {
    releaseOne(frameOptions);
    releaseOne(frame);
    releaseOne(encoder);
    releaseOne(stream);
    releaseOne(factory);
    if (apartmentEntered) CoUninitialize();
  }

  [[noreturn]] static void fail(HRESULT status, const char* step) {
    throw std::runtime_error(failure(step, status));
  }
  static void check(HRESULT status, const char* step) {
    if (FAILED(status)) fail(status, step);
  }
  // A failed create owns nothing, whatever it left in its out pointer.
  template <class Interface>
  static void adopt(HRESULT status, Interface* created, Interface*& slot, const char* step) {
    check(status, step);
    if (created == nullptr) fail(E_POINTER, step);
    slot = created;
  }

  bool apartmentEntered = false;
  IWICImagingFactory* factory = nullptr;
  IStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* frameOptions = nullptr;

 private:
  template <class Interface>
  static void releaseOne(Interface*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
  }
};

}  // namespace

ByteBuffer encodePng(const RgbaImage& picture) {
  if (picture.channels != 4 || picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
    throw std::runtime_error("Failed to encode PNG: not an RGBA picture");
  }
  const uint32_t width = static_cast<uint32_t>(picture.width);
  const uint32_t height = static_cast<uint32_t>(picture.height);
  const size_t pixelCount = static_cast<size_t>(width) * height;
  const uint8_t* rgba = picture.pixels.data();
  bool opaque = true;
  for (size_t i = 0; i < pixelCount && opaque; ++i) opaque = rgba[i * 4 + 3] == 255;

  EncoderCall call;
  // A thread already in a single-threaded apartment is used as it is and
  // left as it was, as the picture decoder does.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (apartment != RPC_E_CHANGED_MODE) EncoderCall::check(apartment, "COM initialization failed");
  call.apartmentEntered = SUCCEEDED(apartment);

  // Each status is taken before the object it hands out is looked at.
  IWICImagingFactory* factory = nullptr;
  HRESULT status = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  EncoderCall::adopt(status, factory, call.factory, "cannot create the imaging factory");

  // A stream on a memory block of its own, which grows as the file is written.
  IStream* stream = nullptr;
  status = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  EncoderCall::adopt(status, stream, call.stream, "cannot create a memory stream");

  IWICBitmapEncoder* encoder = nullptr;
  status = call.factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  EncoderCall::adopt(status, encoder, call.encoder, "cannot create the PNG encoder");
  EncoderCall::check(call.encoder->Initialize(call.stream, WICBitmapEncoderNoCache),
                     "cannot start the PNG encoder");

  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* frameOptions = nullptr;
  status = call.encoder->CreateNewFrame(&frame, &frameOptions);
  // The options come with the frame; null options are the defaults.
  if (SUCCEEDED(status)) call.frameOptions = frameOptions;
  EncoderCall::adopt(status, frame, call.frame, "cannot create the PNG frame");
  EncoderCall::check(call.frame->Initialize(call.frameOptions), "cannot start the PNG frame");
  EncoderCall::check(call.frame->SetSize(width, height), "cannot set the picture size");

  WICPixelFormatGUID format = opaque ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppRGBA;
  EncoderCall::check(call.frame->SetPixelFormat(&format), "cannot set the pixel format");
  const PixelLayout* layout = layoutOf(format);
  if (layout == nullptr || (!opaque && layout->alpha < 0)) {
    EncoderCall::fail(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "the encoder offers no 8-bit RGB(A) format");
  }

  // The strip's stride and size are 32-bit numbers to the encoder: a row too
  // long for them fails here instead of wrapping round.
  const uint64_t stride = uint64_t{width} * layout->bytes;
  if (stride > kMaxUint32) EncoderCall::fail(E_INVALIDARG, "the rows are too long");
  const uint32_t stripRows = static_cast<uint32_t>(
      stride >= kStripBytes ? 1 : (kStripBytes / stride < height ? kStripBytes / stride : height));
  ByteBuffer strip = ByteBuffer::zeroed(static_cast<size_t>(stride * stripRows));
  for (uint32_t top = 0; top < height; top += stripRows) {
    const uint32_t rows = height - top < stripRows ? height - top : stripRows;
    const uint8_t* from = rgba + static_cast<size_t>(top) * width * 4;
    uint8_t* to = strip.data();
    const size_t count = static_cast<size_t>(rows) * width;
    for (size_t i = 0; i < count; ++i, from += 4, to += layout->bytes) {
      to[layout->red] = from[0];
      to[layout->green] = from[1];
      to[layout->blue] = from[2];
      if (layout->alpha >= 0) to[layout->alpha] = from[3];
    }
    EncoderCall::check(call.frame->WritePixels(rows, static_cast<UINT>(stride),
                                               static_cast<UINT>(stride * rows), strip.data()),
                       "cannot write the pixels");
  }
  EncoderCall::check(call.frame->Commit(), "cannot finish the PNG frame");
  EncoderCall::check(call.encoder->Commit(), "cannot finish the PNG file");

  // The memory block may be larger than the file: the stream knows its length.
  STATSTG about{};
  EncoderCall::check(call.stream->Stat(&about, STATFLAG_NONAME), "cannot measure the PNG file");
  const uint64_t size = about.cbSize.QuadPart;
  if (size == 0 || size > kMaxUint32) EncoderCall::fail(E_UNEXPECTED, "cannot measure the PNG file");
  LARGE_INTEGER start{};
  EncoderCall::check(call.stream->Seek(start, STREAM_SEEK_SET, nullptr), "cannot read the PNG file");
  ByteBuffer bytes;
  ULONG read = 0;
  EncoderCall::check(call.stream->Read(bytes.extend(static_cast<size_t>(size)), static_cast<ULONG>(size), &read),
                     "cannot read the PNG file");
  if (read != size) EncoderCall::fail(E_UNEXPECTED, "cannot read the PNG file");
  return bytes;
}

}  // namespace quorvel
