// The imaging layer's handles of one decoding for the tests that drive the
// layer call by call: opened up to the RGBA converter, released in any case
// when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/imaging_platform.h"

namespace quorvel {

struct Handles {
  ImagingPlatform& imaging = systemImaging();
  ImagingObject* factory = nullptr;
  ImagingObject* stream = nullptr;
  ImagingObject* decoder = nullptr;
  ImagingObject* frame = nullptr;
  ImagingObject* converter = nullptr;

  ~Handles() {
    for (ImagingObject* object : {converter, frame, decoder, stream, factory}) {
      imaging.release(object);
    }
  }
  void drop(ImagingObject*& object) {
    imaging.release(object);
    object = nullptr;
  }
};

inline void openConverter(const std::vector<uint8_t>& file, Handles& h) {
  ASSERT_EQ(h.imaging.createFactory(&h.factory), kSOk);
  MemoryBlock* block = h.imaging.allocateMovable(file.size());
  ASSERT_NE(block, nullptr);
  std::memcpy(h.imaging.lockMemory(block), file.data(), file.size());
  h.imaging.unlockMemory(block);
  ASSERT_EQ(h.imaging.createStreamOnMemory(block, true, &h.stream), kSOk);
  ASSERT_EQ(h.imaging.createDecoderFromStream(h.factory, h.stream, &h.decoder), kSOk);
  ASSERT_EQ(h.imaging.getFrame(h.decoder, 0, &h.frame), kSOk);
  ASSERT_EQ(h.imaging.createFormatConverter(h.factory, &h.converter), kSOk);
  ASSERT_EQ(h.imaging.initializeConverterToRgba(h.converter, h.frame), kSOk);
}

}  // namespace quorvel
