// The decoding steps against a recording imaging double: every call, its
// arguments, the message of each failing step and the exact clean-up after it.
#include "image/picture_decoder.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

using Calls = std::vector<std::string>;

enum class Step {
  kNone,
  kApartment,
  kFactory,
  kAlloc,
  kLock,
  kStream,
  kDecoder,
  kFrame,
  kSize,
  kZeroWidth,
  kZeroHeight,
  kConverter,
  kInitialize,
  kCopy,
};

// Handles are addresses inside this double, never dereferenced by the code
// under test. A failing create leaves the poison handle in its out slot,
// which must never come back in a Release.
class RecordingImaging final : public ImagingPlatform {
 public:
  enum Object {
    kFactoryObject,
    kStreamObject,
    kDecoderObject,
    kFrameObject,
    kConverterObject,
    kPoison,
    kCount
  };

  Step failAt = Step::kNone;
  HResult failure = kEFail;
  HResult apartmentStatus = kSOk;
  uint32_t width = 3;
  uint32_t height = 2;
  int64_t failAtRow = -1;  // with Step::kCopy: fail the band that holds this row, -1 the first

  Calls calls;
  std::vector<uint8_t> blockContents;  // as the block held them when unlocked
  int apartmentDepth = 0;
  bool blockAllocated = false;
  bool copyCalled = false;
  std::set<int> live;

  HResult initializeApartment() override {
    calls.push_back("CoInitializeEx");
    const HResult status = failAt == Step::kApartment ? failure : apartmentStatus;
    if (!failed(status)) ++apartmentDepth;
    return status;
  }
  void uninitializeApartment() override {
    calls.push_back("CoUninitialize");
    --apartmentDepth;
  }

  HResult createFactory(ImagingObject** factory) override {
    return create("CoCreateInstance", Step::kFactory, kFactoryObject, factory);
  }

  MemoryBlock* allocateMovable(size_t bytes) override {
    calls.push_back("GlobalAlloc(" + std::to_string(bytes) + ")");
    if (failAt == Step::kAlloc) return nullptr;
    memory_.assign(bytes + 1, 0);  // never empty, so a lock can always succeed
    blockAllocated = true;
    return block();
  }
  void* lockMemory(MemoryBlock* block) override {
    calls.push_back("GlobalLock(" + name(block) + ")");
    return failAt == Step::kLock ? nullptr : memory_.data();
  }
  void unlockMemory(MemoryBlock* block) override {
    calls.push_back("GlobalUnlock(" + name(block) + ")");
    blockContents.assign(memory_.begin(), memory_.end() - 1);
  }
  void freeMemory(MemoryBlock* block) override {
    calls.push_back("GlobalFree(" + name(block) + ")");
    if (!blockAllocated || streamOwnsBlock_) calls.push_back("error: block not free to go");
    blockAllocated = false;
  }

  HResult createStreamOnMemory(MemoryBlock* block, bool deleteOnRelease,
                               ImagingObject** stream) override {
    const std::string call = "CreateStreamOnHGlobal(" + name(block) +
                             (deleteOnRelease ? ", delete on release)" : ", keep)");
    const HResult status = create(call, Step::kStream, kStreamObject, stream);
    if (!failed(status)) streamOwnsBlock_ = deleteOnRelease;
    return status;
  }
  HResult createDecoderFromStream(ImagingObject* factory, ImagingObject* stream,
                                  ImagingObject** decoder) override {
    return create("CreateDecoderFromStream(" + name(factory) + ", " + name(stream) + ")",
                  Step::kDecoder, kDecoderObject, decoder);
  }
  HResult getFrame(ImagingObject* decoder, uint32_t index, ImagingObject** frame) override {
    return create("GetFrame(" + name(decoder) + ", " + std::to_string(index) + ")", Step::kFrame,
                  kFrameObject, frame);
  }
  HResult getSize(ImagingObject* frame, uint32_t* width, uint32_t* height) override {
    calls.push_back("GetSize(" + name(frame) + ")");
    if (failAt == Step::kSize) return failure;
    *width = failAt == Step::kZeroWidth ? 0 : this->width;
    *height = failAt == Step::kZeroHeight ? 0 : this->height;
    return kSOk;
  }
  HResult createFormatConverter(ImagingObject* factory, ImagingObject** converter) override {
    return create("CreateFormatConverter(" + name(factory) + ")", Step::kConverter,
                  kConverterObject, converter);
  }
  HResult initializeConverterToRgba(ImagingObject* converter, ImagingObject* source) override {
    calls.push_back("Initialize(" + name(converter) + ", " + name(source) + ")");
    return failAt == Step::kInitialize ? failure : kSOk;
  }
  HResult copyPixels(ImagingObject* converter, const PixelRect* rect, uint32_t stride,
                     uint32_t bufferSize, uint8_t* buffer) override {
    const std::string area = rect == nullptr ? "whole" : std::to_string(rect->x) + "," + std::to_string(rect->y) +
                                                             " " + std::to_string(rect->width) + "x" +
                                                             std::to_string(rect->height);
    calls.push_back("CopyPixels(" + name(converter) + ", " + area + ", " + std::to_string(stride) + ", " +
                    std::to_string(bufferSize) + ")");
    copyCalled = true;
    if (failAt == Step::kCopy && (failAtRow < 0 || (rect != nullptr && rect->y + rect->height > failAtRow))) {
      return failure;
    }
    // Byte i of the whole picture, at row y of the rectangle.
    const uint32_t top = rect == nullptr ? 0 : static_cast<uint32_t>(rect->y);
    for (uint32_t i = 0; i < bufferSize; ++i) buffer[i] = pixelByte(top * stride + i);
    return kSOk;
  }

  void release(ImagingObject* object) override {
    const std::string which = name(object);
    calls.push_back("Release(" + which + ")");
    const int index = indexOf(object);
    if (live.erase(index) == 0) calls.push_back("error: " + which + " was not alive");
    if (index == kStreamObject && streamOwnsBlock_) {
      streamOwnsBlock_ = false;
      blockAllocated = false;
    }
  }

  static uint8_t pixelByte(uint32_t i) { return static_cast<uint8_t>(i * 7 + 1); }

 private:
  HResult create(const std::string& call, Step step, Object object, ImagingObject** out) {
    calls.push_back(call);
    if (failAt == step) {
      *out = handle(kPoison);
      return failure;
    }
    *out = handle(object);
    live.insert(object);
    return kSOk;
  }

  ImagingObject* handle(int index) { return reinterpret_cast<ImagingObject*>(&tokens_[index]); }
  MemoryBlock* block() { return reinterpret_cast<MemoryBlock*>(&blockToken_); }
  int indexOf(const ImagingObject* object) const {
    const char* at = reinterpret_cast<const char*>(object);
    return at >= tokens_ && at < tokens_ + kCount ? static_cast<int>(at - tokens_) : -1;
  }
  std::string name(const ImagingObject* object) const {
    static const char* const kNames[] = {"factory", "stream",    "decoder",
                                         "frame",   "converter", "poison"};
    const int index = indexOf(object);
    return index < 0 ? "unknown" : kNames[index];
  }
  std::string name(const MemoryBlock* block) const {
    return reinterpret_cast<const char*>(block) == &blockToken_ ? "block" : "unknown";
  }

  char tokens_[kCount] = {};
  char blockToken_ = 0;
  bool streamOwnsBlock_ = false;
  std::vector<uint8_t> memory_;
};

const std::vector<uint8_t> kFileBytes = {0x89, 'P', 'N', 'G', 0x0D};

// Every call of a successful decoding of a 3 x 2 picture, in order.
const Calls kSuccessCalls = {
    "CoInitializeEx",
    "CoCreateInstance",
    "GlobalAlloc(5)",
    "GlobalLock(block)",
    "GlobalUnlock(block)",
    "CreateStreamOnHGlobal(block, delete on release)",
    "CreateDecoderFromStream(factory, stream)",
    "GetFrame(decoder, 0)",
    "GetSize(frame)",
    "CreateFormatConverter(factory)",
    "Initialize(converter, frame)",
    "CopyPixels(converter, 0,0 3x2, 12, 24)",
    "Release(converter)",
    "Release(frame)",
    "Release(decoder)",
    "Release(stream)",
    "Release(factory)",
    "CoUninitialize",
};

Calls callsUpTo(size_t count, const Calls& cleanUp) {
  Calls calls(kSuccessCalls.begin(), kSuccessCalls.begin() + count);
  calls.insert(calls.end(), cleanUp.begin(), cleanUp.end());
  return calls;
}

// Runs the decoder and returns the message it failed with.
std::string failureOf(RecordingImaging& imaging) {
  try {
    decodePngToRgba({kFileBytes.data(), kFileBytes.size()}, imaging);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

void expectNothingLeft(const RecordingImaging& imaging) {
  EXPECT_TRUE(imaging.live.empty()) << imaging.live.size() << " objects still referenced";
  EXPECT_FALSE(imaging.blockAllocated) << "memory block not freed";
  EXPECT_EQ(imaging.apartmentDepth, 0) << "apartment initialisations not balanced";
}

struct FailureCase {
  const char* name;
  Step step;
  HResult status;
  std::string message;
  size_t callsMade;  // calls of the success sequence up to and including the failing one
  Calls cleanUp;     // everything the decoder calls after that
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailingStep : public testing::TestWithParam<FailureCase> {};

TEST_P(FailingStep, ReportsAndReleasesInOrder) {
  const FailureCase& c = GetParam();
  RecordingImaging imaging;
  imaging.failAt = c.step;
  imaging.failure = c.status;

  EXPECT_EQ(failureOf(imaging), c.message);
  EXPECT_EQ(imaging.calls, callsUpTo(c.callsMade, c.cleanUp));
  expectNothingLeft(imaging);
}

// What must follow a failure, by the objects that exist at that point.
const Calls kNothing = {};
const Calls kFromApartment = {"CoUninitialize"};
const Calls kFromFactory = {"Release(factory)", "CoUninitialize"};
const Calls kFromBlock = {"GlobalFree(block)", "Release(factory)", "CoUninitialize"};
const Calls kFromStream = {"Release(stream)", "Release(factory)", "CoUninitialize"};
const Calls kFromDecoder = {"Release(decoder)", "Release(stream)", "Release(factory)",
                            "CoUninitialize"};
const Calls kFromFrame = {"Release(frame)", "Release(decoder)", "Release(stream)",
                          "Release(factory)", "CoUninitialize"};
const Calls kFromConverter = {"Release(converter)", "Release(frame)",   "Release(decoder)",
                              "Release(stream)",    "Release(factory)", "CoUninitialize"};

INSTANTIATE_TEST_SUITE_P(
    EveryStep, FailingStep,
    testing::Values(
        FailureCase{"Apartment", Step::kApartment, kEOutOfMemory,
                    "COM initialization failed (HRESULT=2147942414)", 1, kNothing},
        FailureCase{"Factory", Step::kFactory, kEFail,
                    "Failed to create WIC factory (HRESULT=2147500037)", 2, kFromApartment},
        FailureCase{"GlobalAlloc", Step::kAlloc, kSOk, "GlobalAlloc failed", 3, kFromFactory},
        FailureCase{"GlobalLock", Step::kLock, kSOk, "GlobalLock failed", 4, kFromBlock},
        FailureCase{"Stream", Step::kStream, kEOutOfMemory,
                    "CreateStreamOnHGlobal failed (HRESULT=2147942414)", 6, kFromBlock},
        FailureCase{"Decoder", Step::kDecoder, kWincodecErrComponentNotFound,
                    "Failed to create PNG decoder from stream (HRESULT=2291674960)", 7,
                    kFromStream},
        FailureCase{"Frame", Step::kFrame, kEInvalidArg,
                    "Failed to get PNG frame (HRESULT=2147942487)", 8, kFromDecoder},
        FailureCase{"GetSize", Step::kSize, kEFail,
                    "Failed to read PNG dimensions (HRESULT=2147500037)", 9, kFromFrame},
        // A zero dimension is refused without a status suffix.
        FailureCase{"ZeroWidth", Step::kZeroWidth, kSOk, "Failed to read PNG dimensions", 9,
                    kFromFrame},
        FailureCase{"ZeroHeight", Step::kZeroHeight, kSOk, "Failed to read PNG dimensions", 9,
                    kFromFrame},
        FailureCase{"Converter", Step::kConverter, kEFail,
                    "Failed to create WIC format converter (HRESULT=2147500037)", 10, kFromFrame},
        FailureCase{"Initialize", Step::kInitialize, kWincodecErrComponentNotFound,
                    "Failed to convert PNG to RGBA (HRESULT=2291674960)", 11, kFromConverter},
        FailureCase{"Copy", Step::kCopy, kWincodecErrInsufficientBuffer,
                    "Failed to copy RGBA pixels (HRESULT=2291675020)", 12, kFromConverter}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(PictureDecoder, SuccessReturnsThePictureAndReleasesInOrder) {
  RecordingImaging imaging;
  RgbaImage image = decodePngToRgba({kFileBytes.data(), kFileBytes.size()}, imaging);

  EXPECT_EQ(imaging.calls, kSuccessCalls);
  EXPECT_EQ(imaging.blockContents, kFileBytes);
  expectNothingLeft(imaging);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.channels, 4);
  ASSERT_EQ(image.pixels.size(), 24u);
  for (uint32_t i = 0; i < 24; ++i) {
    EXPECT_EQ(image.pixels[i], RecordingImaging::pixelByte(i)) << "byte " << i;
  }
}

TEST(PictureDecoder, SingleThreadedApartmentIsUsedAndNeverUninitialised) {
  RecordingImaging imaging;
  imaging.apartmentStatus = kRpcEChangedMode;
  decodePngToRgba({kFileBytes.data(), kFileBytes.size()}, imaging);
  EXPECT_EQ(imaging.calls, Calls(kSuccessCalls.begin(), kSuccessCalls.end() - 1));
  expectNothingLeft(imaging);

  RecordingImaging failing;
  failing.apartmentStatus = kRpcEChangedMode;
  failing.failAt = Step::kDecoder;
  EXPECT_EQ(failureOf(failing), "Failed to create PNG decoder from stream (HRESULT=2147500037)");
  EXPECT_EQ(failing.calls, callsUpTo(7, Calls(kFromStream.begin(), kFromStream.end() - 1)));
  expectNothingLeft(failing);
}

TEST(PictureDecoder, NestedApartmentIsBalanced) {
  RecordingImaging imaging;
  imaging.apartmentStatus = kSFalse;
  decodePngToRgba({kFileBytes.data(), kFileBytes.size()}, imaging);
  EXPECT_EQ(imaging.calls, kSuccessCalls);
  expectNothingLeft(imaging);
}

TEST(PictureDecoder, EmptyFileStillGoesThroughTheBlock) {
  RecordingImaging imaging;
  imaging.width = 1;
  imaging.height = 1;
  decodePngToRgba({nullptr, 0}, imaging);
  EXPECT_EQ(imaging.calls[2], "GlobalAlloc(0)");
  EXPECT_TRUE(imaging.blockContents.empty());
  expectNothingLeft(imaging);
}

struct OversizeCase {
  const char* name;
  uint32_t width;
  uint32_t height;
};
void PrintTo(const OversizeCase& c, std::ostream* out) { *out << c.name; }

class OversizePicture : public testing::TestWithParam<OversizeCase> {};

// Stride or byte count beyond 32 bits fails as a copy failure before any
// buffer exists; wrapping round would copy into a buffer of the wrong size.
TEST_P(OversizePicture, FailsAtTheCopyWithoutCopying) {
  RecordingImaging imaging;
  imaging.width = GetParam().width;
  imaging.height = GetParam().height;

  EXPECT_EQ(failureOf(imaging), "Failed to copy RGBA pixels (HRESULT=2147942487)");
  EXPECT_FALSE(imaging.copyCalled);
  EXPECT_EQ(imaging.calls, callsUpTo(11, kFromConverter));
  expectNothingLeft(imaging);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OversizePicture,
    testing::Values(OversizeCase{"Square70000", 70000, 70000},     // wraps to 2420130816 bytes
                    OversizeCase{"OneByteTooMany", 65536, 16384},  // 2^32 bytes, wraps to 0
                    OversizeCase{"StrideTooWide", 1u << 30, 1},    // stride 2^32
                    OversizeCase{"Largest", 0xFFFFFFFFu, 0xFFFFFFFFu}),  // product beyond 64 bits
    [](const testing::TestParamInfo<OversizeCase>& info) { return std::string(info.param.name); });

// What a sink is handed: its size, then each band's first row, row count
// and whether its bytes are the picture's (the double's bytes of the whole
// picture at those rows).
class RecordingSink final : public PixelSink {
 public:
  explicit RecordingSink(bool refuse = false) : refuse_(refuse) {}
  void begin(uint32_t width, uint32_t height) override {
    events.push_back("begin " + std::to_string(width) + "x" + std::to_string(height));
    width_ = width;
    if (refuse_) throw std::runtime_error("refused by the sink");
  }
  void rows(uint32_t firstRow, uint32_t count, const uint8_t* rgba, size_t stride) override {
    bool same = stride == size_t{width_} * 4;
    for (size_t i = 0; same && i < stride * count; i += 4099) {
      same = rgba[i] == RecordingImaging::pixelByte(static_cast<uint32_t>(firstRow * stride + i));
    }
    events.push_back("rows " + std::to_string(firstRow) + "+" + std::to_string(count) + (same ? "" : " wrong bytes"));
  }
  std::vector<std::string> events;

 private:
  bool refuse_;
  uint32_t width_ = 0;
};

// 1 MiB rows: four to a band. Each band is one copy of a rectangle of whole
// rows, handed to the sink before the next is copied.
TEST(PictureDecoder, CopiesAndHandsOverABandOfRowsAtATime) {
  RecordingImaging imaging;
  imaging.width = 262144;
  imaging.height = 10;
  RecordingSink sink;
  decodePngToRgba({kFileBytes.data(), kFileBytes.size()}, imaging, sink);
  Calls expected(kSuccessCalls.begin(), kSuccessCalls.begin() + 11);
  for (const char* band : {"0,0 262144x4, 1048576, 4194304", "0,4 262144x4, 1048576, 4194304",
                           "0,8 262144x2, 1048576, 2097152"}) {
    expected.push_back(std::string("CopyPixels(converter, ") + band + ")");
  }
  expected.insert(expected.end(), kFromConverter.begin(), kFromConverter.end());
  EXPECT_EQ(imaging.calls, expected);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin 262144x10", "rows 0+4", "rows 4+4", "rows 8+2"}));
  expectNothingLeft(imaging);
}

// A picture whose data fails in its last band fails as the whole copy
// failed: the same message and clean-up, after the bands before it.
TEST(PictureDecoder, ALateBandFailsLikeTheWholeCopy) {
  RecordingImaging imaging;
  imaging.width = 262144;
  imaging.height = 10;
  imaging.failAt = Step::kCopy;
  imaging.failAtRow = 9;
  imaging.failure = kWincodecErrBadImage;
  RecordingSink sink;
  try {
    decodePngToRgba({kFileBytes.data(), kFileBytes.size()}, imaging, sink);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to copy RGBA pixels (HRESULT=2291674976)");
  }
  ASSERT_GE(imaging.calls.size(), 14u);
  EXPECT_EQ(imaging.calls[13], "CopyPixels(converter, 0,8 262144x2, 1048576, 2097152)");
  EXPECT_EQ(Calls(imaging.calls.begin() + 14, imaging.calls.end()), kFromConverter);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin 262144x10", "rows 0+4", "rows 4+4"}));
  expectNothingLeft(imaging);
}

// A sink that refuses the size ends the call before any copy, releasing
// everything in the usual order.
TEST(PictureDecoder, ASinkRefusingTheSizeStopsBeforeTheCopy) {
  RecordingImaging imaging;
  RecordingSink sink(true);
  testing_support::expectRuntimeError(
      [&] { decodePngToRgba({kFileBytes.data(), kFileBytes.size()}, imaging, sink); }, "refused by the sink");
  EXPECT_FALSE(imaging.copyCalled);
  EXPECT_EQ(imaging.calls, callsUpTo(11, kFromConverter));
  expectNothingLeft(imaging);
}

TEST(ThrowIfFailed, SuccessCodesPassAndFailuresCarryTheUnsignedStatus) {
  EXPECT_NO_THROW(throwIfFailed(kSOk, "text"));
  EXPECT_NO_THROW(throwIfFailed(kSFalse, "text"));
  EXPECT_NO_THROW(throwIfFailed(0x7FFFFFFF, "text"));
  const std::pair<HResult, const char*> cases[] = {
      {kEFail, "step (HRESULT=2147500037)"},
      {static_cast<HResult>(0x80000000u), "step (HRESULT=2147483648)"},
      {static_cast<HResult>(0xFFFFFFFFu), "step (HRESULT=4294967295)"},
  };
  for (const auto& [status, message] : cases) {
    testing_support::expectRuntimeError([status = status] { throwIfFailed(status, "step"); },
                                        message);
  }
}

}  // namespace
}  // namespace quorvel
