// The imaging component as the picture decoder sees it: COM-style calls that
// each return a 32-bit status. Windows puts the system component behind it;
// Linux puts our own decoders behind it; tests put a double behind it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

using HResult = int32_t;

inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kRpcEChangedMode = static_cast<HResult>(0x80010106u);
inline constexpr HResult kWincodecErrComponentNotFound = static_cast<HResult>(0x88982F50u);
inline constexpr HResult kWincodecErrUnknownImageFormat = static_cast<HResult>(0x88982F07u);
inline constexpr HResult kWincodecErrBadHeader = static_cast<HResult>(0x88982F61u);
inline constexpr HResult kWincodecErrBadImage = static_cast<HResult>(0x88982F60u);
inline constexpr HResult kWincodecErrInsufficientBuffer = static_cast<HResult>(0x88982F8Cu);

inline bool failed(HResult status) { return status < 0; }

// Opaque handles: a reference-counted imaging object (factory, stream,
// decoder, frame, converter) and a movable memory block.
struct ImagingObject;
struct MemoryBlock;

// A rectangle of the picture in pixels, as the system component's WICRect.
struct PixelRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

class ImagingPlatform {
 public:
  virtual ~ImagingPlatform() = default;

  // CoInitializeEx(null, multithreaded) / CoUninitialize.
  virtual HResult initializeApartment() = 0;
  virtual void uninitializeApartment() = 0;

  virtual HResult createFactory(ImagingObject** factory) = 0;

  // GlobalAlloc(GMEM_MOVEABLE) returns null when out of memory; GlobalLock
  // returns null when the block cannot be locked (a zero-byte block never can).
  virtual MemoryBlock* allocateMovable(size_t bytes) = 0;
  virtual void* lockMemory(MemoryBlock* block) = 0;
  virtual void unlockMemory(MemoryBlock* block) = 0;
  virtual void freeMemory(MemoryBlock* block) = 0;

  // With deleteOnRelease the stream frees the block on its final release.
  virtual HResult createStreamOnMemory(MemoryBlock* block, bool deleteOnRelease,
                                       ImagingObject** stream) = 0;

  virtual HResult createDecoderFromStream(ImagingObject* factory, ImagingObject* stream,
                                          ImagingObject** decoder) = 0;
  virtual HResult getFrame(ImagingObject* decoder, uint32_t index, ImagingObject** frame) = 0;
  virtual HResult getSize(ImagingObject* frame, uint32_t* width, uint32_t* height) = 0;
  virtual HResult createFormatConverter(ImagingObject* factory, ImagingObject** converter) = 0;
  // Straight 8-bit RGBA, no dithering, no palette, alpha threshold 0.
  virtual HResult initializeConverterToRgba(ImagingObject* converter, ImagingObject* source) = 0;
  // The pixels of `rect` (null: the whole picture), rows top to bottom at
  // `stride`; fails if the rectangle is not inside the picture or
  // `bufferSize` is too small for its rows. The decoder asks for bands of
  // whole rows from the top down; the Linux layer decodes such bands once
  // each, and reads the file afresh for a rectangle above the last.
  virtual HResult copyPixels(ImagingObject* converter, const PixelRect* rect, uint32_t stride,
                             uint32_t bufferSize, uint8_t* buffer) = 0;

  virtual void release(ImagingObject* object) = 0;
};

// The platform's own imaging component for this build.
ImagingPlatform& systemImaging();

}  // namespace quorvel
