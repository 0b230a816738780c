// The imaging component on Windows: COM and the Windows Imaging Component
// itself. A handle is the COM interface pointer the system gave out (a
// memory block is its HGLOBAL); each call asks the handle for the interface
// it needs, so a handle of the wrong kind fails with a status instead of
// being called through the wrong table.
#include "image/imaging_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <new>

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

namespace quorvel {
namespace {

IUnknown* asUnknown(ImagingObject* object) { return reinterpret_cast<IUnknown*>(object); }

template <class Interface>
ImagingObject* asHandle(Interface* object) {
  return reinterpret_cast<ImagingObject*>(static_cast<IUnknown*>(object));
}

HGLOBAL asGlobal(MemoryBlock* block) { return reinterpret_cast<HGLOBAL>(block); }

// One counted reference to a handle as the interface I, for one call.
template <class I>
class InterfaceOf {
 public:
  explicit InterfaceOf(ImagingObject* object) {
    status_ = object == nullptr
                  ? E_POINTER
                  : asUnknown(object)->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&pointer_));
    if (FAILED(status_)) pointer_ = nullptr;
  }
  InterfaceOf(const InterfaceOf&) = delete;
  InterfaceOf& operator=(const InterfaceOf&) = delete;
  ~InterfaceOf() {
    if (pointer_ != nullptr) pointer_->Release();
  }

  HRESULT status() const { return status_; }
  I* operator->() const { return pointer_; }
  I* get() const { return pointer_; }

 private:
  I* pointer_ = nullptr;
  HRESULT status_ = E_POINTER;
};

// Stores a created object in the caller's slot. A failed create owns
// nothing, whatever it left in its out pointer, so the slot is then null.
template <class Interface>
HResult handOut(HRESULT status, Interface* created, ImagingObject** out) {
  *out = SUCCEEDED(status) && created != nullptr ? asHandle(created) : nullptr;
  return status;
}

// The stream the decoders read, over the memory stream of the block. A
// decoder may seek past the end of its file (a damaged offset) and read
// there; Wine's stream on a memory block then works out the bytes left as
// an unsigned difference that wraps round, and copies that many from past
// the block (a page fault, or the bytes of whatever lies there). Reads are
// cut at the end here, as the stream itself should cut them; everything
// else goes to the memory stream unchanged.
class BoundedStream final : public IStream {
 public:
  explicit BoundedStream(IStream* inner) : inner_(inner) {}
  BoundedStream(const BoundedStream&) = delete;
  void adopt(IStream* inner) { inner_ = inner; }
  BoundedStream& operator=(const BoundedStream&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream) || id == __uuidof(IStream)) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) {
      if (inner_ != nullptr) inner_->Release();  // frees the block when the memory stream owns it
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* bytes, ULONG count, ULONG* read) override {
    ULONG none = 0;
    if (read == nullptr) read = &none;
    *read = 0;
    STATSTG stat{};
    HRESULT status = inner_->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(status)) return status;
    const LARGE_INTEGER here{};
    ULARGE_INTEGER position{};
    status = inner_->Seek(here, STREAM_SEEK_CUR, &position);
    if (FAILED(status)) return status;
    if (position.QuadPart >= stat.cbSize.QuadPart) return S_OK;  // at or past the end: nothing
    const ULONGLONG left = stat.cbSize.QuadPart - position.QuadPart;
    return inner_->Read(bytes, left < count ? static_cast<ULONG>(left) : count, read);
  }
  HRESULT STDMETHODCALLTYPE Write(const void* bytes, ULONG count, ULONG* written) override {
    return inner_->Write(bytes, count, written);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  // Through Read, so that a copy is cut at the end too.
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    ULONGLONG total = 0;
    ULONGLONG out = 0;
    BYTE chunk[4096];
    HRESULT status = S_OK;
    while (total < count.QuadPart) {
      const ULONG wanted = count.QuadPart - total < sizeof chunk ? static_cast<ULONG>(count.QuadPart - total)
                                                                 : static_cast<ULONG>(sizeof chunk);
      ULONG got = 0;
      status = Read(chunk, wanted, &got);
      if (FAILED(status) || got == 0) break;
      total += got;
      ULONG put = 0;
      status = target->Write(chunk, got, &put);
      out += put;
      if (FAILED(status)) break;
    }
    if (read != nullptr) read->QuadPart = total;
    if (written != nullptr) written->QuadPart = out;
    return status;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override {
    return inner_->LockRegion(offset, count, type);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override {
    return inner_->UnlockRegion(offset, count, type);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = nullptr;
    IStream* inner = nullptr;
    const HRESULT status = inner_->Clone(&inner);
    if (FAILED(status)) return status;
    auto* bounded = new (std::nothrow) BoundedStream(inner);
    if (bounded == nullptr) {
      inner->Release();
      return E_OUTOFMEMORY;
    }
    *copy = bounded;
    return S_OK;
  }

 private:
  ~BoundedStream() = default;

  IStream* inner_;
  LONG references_ = 1;
};

class WindowsImaging final : public ImagingPlatform {
 public:
  HResult initializeApartment() override { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void uninitializeApartment() override { CoUninitialize(); }

  HResult createFactory(ImagingObject** factory) override {
    if (factory == nullptr) return E_POINTER;
    IWICImagingFactory* created = nullptr;
    const HRESULT status = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory, reinterpret_cast<void**>(&created));
    return handOut(status, created, factory);
  }

  MemoryBlock* allocateMovable(size_t bytes) override {
    return reinterpret_cast<MemoryBlock*>(GlobalAlloc(GMEM_MOVEABLE, bytes));
  }
  void* lockMemory(MemoryBlock* block) override {
    return block != nullptr ? GlobalLock(asGlobal(block)) : nullptr;
  }
  void unlockMemory(MemoryBlock* block) override {
    if (block != nullptr) GlobalUnlock(asGlobal(block));
  }
  void freeMemory(MemoryBlock* block) override {
    if (block != nullptr) GlobalFree(asGlobal(block));
  }

  HResult createStreamOnMemory(MemoryBlock* block, bool deleteOnRelease,
                               ImagingObject** stream) override {
    if (block == nullptr || stream == nullptr) return E_INVALIDARG;
    // Made first, so that running out of memory leaves the block the caller's.
    auto* bounded = new (std::nothrow) BoundedStream(nullptr);
    if (bounded == nullptr) {
      *stream = nullptr;
      return E_OUTOFMEMORY;
    }
    IStream* created = nullptr;
    const HRESULT status = CreateStreamOnHGlobal(asGlobal(block), deleteOnRelease ? TRUE : FALSE, &created);
    bounded->adopt(SUCCEEDED(status) ? created : nullptr);
    if (FAILED(status) || created == nullptr) {
      bounded->Release();
      *stream = nullptr;
      return FAILED(status) ? status : E_FAIL;
    }
    return handOut(status, static_cast<IStream*>(bounded), stream);
  }

  HResult createDecoderFromStream(ImagingObject* factory, ImagingObject* stream,
                                  ImagingObject** decoder) override {
    if (decoder == nullptr) return E_POINTER;
    *decoder = nullptr;
    InterfaceOf<IWICImagingFactory> maker(factory);
    if (FAILED(maker.status())) return maker.status();
    InterfaceOf<IStream> source(stream);
    if (FAILED(source.status())) return source.status();
    IWICBitmapDecoder* created = nullptr;
    const HRESULT status = maker->CreateDecoderFromStream(source.get(), nullptr,
                                                          WICDecodeMetadataCacheOnLoad, &created);
    return handOut(status, created, decoder);
  }

  HResult getFrame(ImagingObject* decoder, uint32_t index, ImagingObject** frame) override {
    if (frame == nullptr) return E_POINTER;
    *frame = nullptr;
    InterfaceOf<IWICBitmapDecoder> owner(decoder);
    if (FAILED(owner.status())) return owner.status();
    IWICBitmapFrameDecode* created = nullptr;
    const HRESULT status = owner->GetFrame(index, &created);
    return handOut(status, created, frame);
  }

  HResult getSize(ImagingObject* frame, uint32_t* width, uint32_t* height) override {
    if (width == nullptr || height == nullptr) return E_POINTER;
    InterfaceOf<IWICBitmapSource> source(frame);
    if (FAILED(source.status())) return source.status();
    UINT w = 0;
    UINT h = 0;
    const HRESULT status = source->GetSize(&w, &h);
    *width = w;
    *height = h;
    return status;
  }

  HResult createFormatConverter(ImagingObject* factory, ImagingObject** converter) override {
    if (converter == nullptr) return E_POINTER;
    *converter = nullptr;
    InterfaceOf<IWICImagingFactory> maker(factory);
    if (FAILED(maker.status())) return maker.status();
    IWICFormatConverter* created = nullptr;
    const HRESULT status = maker->CreateFormatConverter(&created);
    return handOut(status, created, converter);
  }

  HResult initializeConverterToRgba(ImagingObject* converter, ImagingObject* source) override {
    InterfaceOf<IWICFormatConverter> target(converter);
    if (FAILED(target.status())) return target.status();
    InterfaceOf<IWICBitmapSource> input(source);
    if (FAILED(input.status())) return input.status();
    return target->Initialize(input.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }

  // The rectangle goes to the component as it is: the decoder asks for one
  // band of rows at a time, so no request is ever larger than a band.
  // Wine's decoders find where a rectangle starts in their own decoded
  // picture as its stride times the rectangle's top in 32-bit signed
  // arithmetic, so a band starting 2 GiB or more into that picture would be
  // read from far outside it (a page fault, or garbage where the wild
  // address happens to be mapped). Such a band, of a picture of more than
  // about 2^28 pixels at the widest format (64 bits a pixel), is refused.
  HResult copyPixels(ImagingObject* converter, const PixelRect* rect, uint32_t stride,
                     uint32_t bufferSize, uint8_t* buffer) override {
    InterfaceOf<IWICBitmapSource> source(converter);
    if (FAILED(source.status())) return source.status();
    if (rect == nullptr) return source->CopyPixels(nullptr, stride, bufferSize, buffer);
    constexpr uint64_t kWidestPixelBytes = 8;
    UINT width = 0;
    UINT height = 0;
    const HRESULT size = source->GetSize(&width, &height);
    if (FAILED(size)) return size;
    if (rect->y > 0 && uint64_t(rect->y) * width * kWidestPixelBytes > 0x7FFFFFFFu) return E_INVALIDARG;
    const WICRect area{rect->x, rect->y, rect->width, rect->height};
    return source->CopyPixels(&area, stride, bufferSize, buffer);
  }

  void release(ImagingObject* object) override {
    if (object != nullptr) asUnknown(object)->Release();
  }
};

}  // namespace

ImagingPlatform& systemImaging() {
  // No state of its own: COM keeps the apartment per thread.
  static WindowsImaging imaging;
  return imaging;
}

}  // namespace quorvel
