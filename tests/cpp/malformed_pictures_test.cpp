// Damaged and hostile picture files of every format: each ends in one of
// the imaging messages at the step that meets the damage, and a file that
// declares far more pixels than it holds never gets its buffer filled.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "format_fixtures.h"
#include "image/imaging_platform.h"
#include "image/picture_decoder.h"

namespace quorvel {
namespace {

namespace f = fixtures;
using f::Bytes;

// The texts must match the decoder's messages to the letter, since the tests compare whole
// strings. The HRESULT appears in decimal: 2291674960 is 0x88982F50, 2291674977 is 0x88982F61,
// 2291674976 is 0x88982F60 and 2147942487 is 0x80070057.
const std::string kEmpty = "GlobalLock failed";
const std::string kNoDecoder = "Failed to create PNG decoder from stream (HRESULT=2291674960)";
const std::string kBadHeader = "Failed to create PNG decoder from stream (HRESULT=2291674977)";
const std::string kNoSize = "Failed to read PNG dimensions";
const std::string kBadImage = "Failed to copy RGBA pixels (HRESULT=2291674976)";
const std::string kTooLarge = "Failed to copy RGBA pixels (HRESULT=2147942487)";
// Stands for a decode that did not throw. The parentheses keep it apart from the real messages, so
// one string comparison covers success and failure alike.
const std::string kSuccess = "(decoded)";

// Turns a decode into one comparable string. Only std::runtime_error is caught, so an exception of
// another kind leaves the function and fails the test instead of passing for an expected message.
// The decoded pixels are dropped.
std::string outcome(const Bytes& file) {
  try {
    decodePngToRgba({file.data(), file.size()});
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return kSuccess;
}

// Keeps the first `length` bytes. The length must not exceed the file's size, because the end
// iterator is computed without a check.
Bytes cut(const Bytes& file, size_t length) { return Bytes(file.begin(), file.begin() + length); }

// Works on its own copy, so the caller's file stays whole. The default mask changes a single bit;
// at() throws when the offset lies outside the file, so a wrong offset cannot leave the file
// undamaged unnoticed.
Bytes flip(Bytes file, size_t at, uint8_t mask = 0x20) {
  file.at(at) ^= mask;
  return file;
}

// Removes `count` bytes and moves the rest down. Offsets stored in the file are not adjusted, and
// at + count must stay within it.
Bytes erase(Bytes file, size_t at, size_t count) {
  file.erase(file.begin() + at, file.begin() + at + count);
  return file;
}

// Big-endian, as JPEG stores its lengths and sizes. Only the low 16 bits of the value are kept:
// 65500 is written as FF DC.
void setBe16(Bytes& file, size_t at, uint32_t v) {
  file.at(at) = uint8_t(v >> 8);
  file.at(at + 1) = uint8_t(v);
}
// Little-endian, for GIF, TIFF SHORT values and the sizes in a lossy WebP frame. Higher bits are
// dropped here too.
void setLe16(Bytes& file, size_t at, uint32_t v) {
  file.at(at) = uint8_t(v);
  file.at(at + 1) = uint8_t(v >> 8);
}

// ---- The valid files the damage starts from ----

const std::vector<f::Colour> kFour = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{9, 99, 199}}};

// The remainder modulo 4 keeps the indices in 0..3, the range kFour covers. The cases for an index
// out of range depend on this: they shrink the palette or plant a larger index and need the
// untouched file to be valid.
Bytes fourIndices(size_t count) {
  Bytes out = f::pattern(count, 1);
  for (uint8_t& v : out) v %= 4;
  return out;
}

// Four bytes per pixel, so 16 * 16 * 4 = 1024 bytes of samples. The damage cases take IDAT to be
// the second chunk of this file.
Bytes basePng() { return f::png(16, 16, f::pattern(16 * 16 * 4, 3)); }
// 8 * 2 = 16 pixels of one index byte each. The cases that drop or swap chunks by position count
// on the order IHDR, PLTE, IDAT here.
Bytes palettePng() { return f::png(8, 2, fourIndices(16), SPNG_COLOR_TYPE_INDEXED, 8, &kFour); }
Bytes baseJpeg() { return f::jpeg(32, 16, 3, JCS_RGB, f::pattern(32 * 16 * 3, 2)); }
Bytes baseGif() { return f::gif(16, 16, kFour, {f::gifFrame(16, 16, fourIndices(256))}); }
// A recipe rather than finished bytes, so that a case can change the strips, size or orientation
// before the file is written. Three samples per pixel give 768 bytes.
f::TiffRecipe baseTiffRecipe(uint16_t compression = COMPRESSION_LZW) {
  f::TiffRecipe s;
  s.width = 16;
  s.height = 16;
  s.compression = compression;
  s.samples = f::pattern(16 * 16 * 3, 4);
  return s;
}
Bytes baseTiff() { return f::tiff(baseTiffRecipe()); }
Bytes baseWebpLossless() { return f::webpLossless(16, 16, f::pattern(16 * 16 * 4, 5)); }
// The frame must sit in a plain "VP8 " chunk right after the RIFF header: CutShort counts its
// header as 12 + 8 + 10 = 30 bytes.
Bytes baseWebpLossy() { return f::webpLossy(16, 16, f::pattern(16 * 16 * 4, 5), false); }
// One frame that covers the whole 16 by 16 canvas.
Bytes baseWebpAnimation() { return f::webpAnimation(16, 16, {{0, 0, 16, 16, f::pattern(16 * 16 * 4, 5)}}); }

// Fifteen pixels, all of index 3, the last valid entry of the palette. BMP pads rows to a multiple
// of four bytes, so five pixels take 8 bytes and three rows take 24; the last 3 bytes are padding,
// which is what CutShort subtracts for this file.
f::BmpRecipe bmp8Recipe() {
  f::BmpRecipe s;
  s.width = 5;
  s.height = 3;
  s.bitsPerPixel = 8;
  s.palette = kFour;
  s.colourCount = 4;
  s.pixels = f::bmpRows(std::vector<uint32_t>(15, 3), 5, 3, 8);
  return s;
}
Bytes baseBmp() { return f::bmp(bmp8Recipe()); }
// The same 5 by 3 picture as run-length data. The pair 5, 1 is a run of five pixels of index 1, 0,
// 0 ends the row and 0, 1 ends the picture. Cases edit this stream by position: byte 5 is the
// index of the second run.
f::BmpRecipe bmpRleRecipe() {
  f::BmpRecipe s = bmp8Recipe();
  s.compression = 1;
  s.pixels = {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 1};
  return s;
}

// ---- Where each file's header ends ----

// The length field of the chunk.
uint32_t pngChunkLength(const Bytes& png, size_t at) {
  // The first byte is widened to unsigned before the shift by 24, as a set top bit would not fit a
  // signed int. The other bytes are promoted to int, where shifts of 16 and 8 fit.
  return uint32_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
}

// Chunks as (type, data), to be put together again in another order.
std::vector<std::pair<std::string, Bytes>> pngChunks(const Bytes& png) {
  // Checksums are left out of the pairs, because pngFrom computes them afresh. That way a case
  // which edits or reorders chunks tests only that change and not a stale checksum.
  std::vector<std::pair<std::string, Bytes>> chunks;
  // Starts after the 8-byte signature. Twelve bytes are the least a chunk takes: length, type and
  // checksum at 4 bytes each. The data length itself is not checked against the file, so this is
  // for well-formed files only.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = pngChunkLength(png, at);
    chunks.emplace_back(std::string(png.begin() + at + 4, png.begin() + at + 8),
                        Bytes(png.begin() + at + 8, png.begin() + at + 8 + length));
    // An IHDR with 13 bytes of data takes 25 bytes, so the chunk after it begins at 8 + 25 = 33.
    at += 12 + length;
  }
  return chunks;
}

// The reverse of pngChunks. Lengths come from the data's present size, so a case may resize a
// chunk's data freely. Types must have at least four characters, as four are copied.
Bytes pngFrom(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& [type, data] : chunks) {
    const size_t at = png.size();
    // Grows the file by the whole chunk at once, which leaves room for the checksum in the last
    // four bytes.
    png.resize(at + 12 + data.size());
    f::setBe32(png, at, uint32_t(data.size()));
    std::memcpy(&png[at + 4], type.data(), 4);
    std::copy(data.begin(), data.end(), png.begin() + at + 8);
    // Has to come after the type and data are in place, since a PNG checksum covers both.
    f::fixPngCrc(png, at);
  }
  return png;
}

// The IHDR with another size, its checksum made right again.
Bytes pngSized(uint32_t width, uint32_t height) {
  // IHDR starts at 8, right after the signature, and its data at 16 with width and then height.
  // With the checksum renewed, the decoder meets the new size itself; otherwise it would stop at
  // the checksum.
  Bytes png = basePng();
  f::setBe32(png, 16, width);
  f::setBe32(png, 20, height);
  f::fixPngCrc(png, 8);
  return png;
}

// The first image descriptor (0x2C) after the screen, palette and extensions.
size_t gifDescriptor(const Bytes& gif) {
  // Six bytes of signature and seven of screen descriptor make 13. Bit 7 of byte 10 says a global
  // palette follows, and its low three bits n give 2^(n+1) colours of 3 bytes. With four colours n
  // is 1, so 3 << 2 = 12 bytes are skipped and the next record is at 25.
  size_t at = 13 + ((gif[10] & 0x80) != 0 ? 3u << ((gif[10] & 7) + 1) : 0);
  while (gif.at(at) == 0x21) {  // extension: label, then sub-blocks
    // Steps over the introducer and label, then from one sub-block to the next by its length byte
    // until the empty one.
    at += 2;
    while (gif.at(at) != 0) at += 1 + gif[at];
    // The zero byte that closes the sub-blocks belongs to the extension as well.
    ++at;
  }
  // Thrown while the test's file is being built, outside the try block in outcome(), so it fails
  // the test and is not compared as a decoder message.
  if (gif.at(at) != 0x2C) throw std::runtime_error("no image descriptor");
  return at;
}

// Sets the screen and the image to the same size, so the frame still covers the screen and the
// size is the only thing wrong. The compressed data stays that of 256 pixels.
Bytes gifSized(uint32_t width, uint32_t height) {
  Bytes gif = baseGif();
  setLe16(gif, 6, width);
  setLe16(gif, 8, height);
  // Found only now, but the position does not depend on the sizes: it follows from the palette
  // flags and the extensions.
  const size_t at = gifDescriptor(gif);
  setLe16(gif, at + 5, width);
  setLe16(gif, at + 7, height);
  return gif;
}

// Offset of the value of an entry of the first directory of a
// little-endian classic TIFF.
size_t tiffEntry(const Bytes& tiff, uint16_t tag) {
  // Bytes 4 to 7 of the header hold the directory's offset. The directory is a two-byte count
  // followed by entries of 12 bytes: tag (2), type (2), count (4) and value (4), so the value is
  // at entry + 8.
  const size_t directory = f::readLe32Of(tiff, 4);
  const unsigned count = tiff.at(directory) | tiff.at(directory + 1) << 8;
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    if ((tiff.at(entry) | tiff.at(entry + 1) << 8) == tag) return entry + 8;
  }
  throw std::runtime_error("no such tag");
}

// An entry whose value sits in the entry itself (one SHORT or LONG).
Bytes tiffWith(Bytes tiff, uint16_t tag, uint32_t value) {
  const size_t at = tiffEntry(tiff, tag);
  // The type is two bytes into the entry and the value eight, hence at - 6. A SHORT takes only the
  // first two bytes of the value field and keeps just the low 16 bits: 100000 would become 34464.
  const unsigned type = tiff[at - 6] | tiff[at - 5] << 8;
  if (type == TIFF_SHORT) {
    setLe16(tiff, at, value);
  } else {
    f::setLe32(tiff, at, value);
  }
  return tiff;
}

// The offset of a chunk's type inside a RIFF file.
size_t riffChunk(const Bytes& webp, const char* type) {
  // The 12 bytes skipped are "RIFF", the size and "WEBP". After that come chunks of a four-byte
  // type, a four-byte length and the data.
  for (size_t at = 12; at + 8 <= webp.size();) {
    if (std::memcmp(&webp[at], type, 4) == 0) return at;
    // RIFF pads data to an even length without counting the pad byte in the length field: a chunk
    // of 5 bytes takes 8 + 6 = 14.
    at += 8 + ((f::readLe32Of(webp, at + 4) + 1) & ~1u);
  }
  throw std::runtime_error("no chunk");
}

// A lossless file whose header gives another size (each side at most 16384).
Bytes webpSized(uint32_t width, uint32_t height) {
  Bytes webp = baseWebpLossless();
  const size_t header = riffChunk(webp, "VP8L") + 9;  // after the signature byte
  // Width - 1 is in bits 0 to 13, height - 1 in bits 14 to 27 and the alpha flag in bit 28, which
  // is carried over from the old header. The version above it becomes 0. A side of 16384 is stored
  // as 16383, all 14 bits set; a side of 0 would wrap round and spoil the other fields.
  const uint32_t bits = (width - 1) | (height - 1) << 14 | (uint32_t(webp[header + 3]) >> 4 & 1) << 28;
  f::setLe32(webp, header, bits);
  return webp;
}

// 0xC0 marks a baseline frame, so this serves the base file and not the progressive one.
size_t jpegFrame(const Bytes& jpeg) { return f::jpegMarker(jpeg, 0xC0); }

// In the frame header the marker takes two bytes, the length two and the sample precision one, so
// the height is at +5 and the width at +7. Height comes first in the file, the other way round
// from the parameters. JPEG has no checksum to renew.
Bytes jpegSized(const Bytes& base, uint32_t width, uint32_t height) {
  Bytes jpeg = base;
  const size_t frame = jpegFrame(jpeg);
  setBe16(jpeg, frame + 5, height);
  setBe16(jpeg, frame + 7, width);
  return jpeg;
}

// ---- Files cut short at every length ----

struct CutCase {
  const char* name;
  // A function and not the bytes, so the file is built when the test runs rather than while the
  // test list is set up during static initialisation.
  std::function<Bytes()> file;
  size_t signature;  // bytes that tell the format
  std::function<size_t(const Bytes&)> headerEnd;  // the header is whole from this length on
  std::function<size_t(const Bytes&)> complete;   // the picture is whole from this length on
};
// googletest finds this by its name and argument type. Without it, a failing case would be shown
// as a dump of the struct's raw bytes.
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutShort : public testing::TestWithParam<CutCase> {};

// Nothing, the signature, the header, the data: each cut fails at the step
// its missing part belongs to; from `complete` on the picture may decode.
TEST_P(CutShort, FailsAtTheStepOfWhatIsMissing) {
  const CutCase& c = GetParam();
  const Bytes file = c.file();
  const size_t headerEnd = c.headerEnd(file);
  const size_t complete = c.complete(file);
  // The limits come from the file itself, so they are checked first. If they were out of order, a
  // range of lengths below would be empty and its message would never be tested.
  ASSERT_LE(headerEnd, complete);
  ASSERT_LE(complete, file.size());
  // The uncut file must decode; otherwise the failures below would prove nothing about the cuts.
  EXPECT_EQ(outcome(file), kSuccess);
  // Decodes each shorter prefix of the file. The fixtures are kept tiny because the total work
  // grows with the square of the file's size.
  for (size_t length = 0; length < file.size(); ++length) {
    const std::string got = outcome(cut(file, length));
    if (length == 0) {
      EXPECT_EQ(got, kEmpty);
    } else if (length < c.signature) {
      EXPECT_EQ(got, kNoDecoder) << "cut at " << length;
    } else if (length < headerEnd) {
      EXPECT_EQ(got, kBadHeader) << "cut at " << length;
    } else if (length < complete) {
      EXPECT_EQ(got, kBadImage) << "cut at " << length;
    } else {
      // Past `complete` the decoder may accept the cut or still report bad data. A header or size
      // message here would mean that a later cut failed at an earlier step.
      EXPECT_TRUE(got == kSuccess || got == kBadImage) << "cut at " << length << ": " << got;
    }
  }
}

// As `complete` it means that a cut of any length has to fail. As `headerEnd` too, it makes the
// bad-data range empty, so cuts past the signature must all report a bad header.
size_t wholeFile(const Bytes& file) { return file.size(); }

// The numbers after the builders are the signature lengths, for instance 8 bytes for PNG and 12
// for WebP. The closing lambda uses the names as test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, CutShort,
    testing::Values(
        // The header runs up to the first image data chunk's type; the
        // last data chunk's checksum is not needed for the rows.
        CutCase{"Png", basePng, 8, [](const Bytes& p) { return f::pngChunk(p, "IDAT") + 8; },
                [](const Bytes& p) { return f::pngChunk(p, "IEND") - 4; }},
        CutCase{"PalettePng", palettePng, 8, [](const Bytes& p) { return f::pngChunk(p, "IDAT") + 8; },
                [](const Bytes& p) { return f::pngChunk(p, "IEND") - 4; }},
        // The header ends with the scan header; every byte after it counts.
        CutCase{"Jpeg", baseJpeg, 3,
                [](const Bytes& j) {
                  const size_t scan = f::jpegMarker(j, 0xDA);
                  // The length field counts its own two bytes but not the marker's, so the data
                  // starts at scan + 2 + length. A scan of three components has length 12, which
                  // puts the end of the header at scan + 14.
                  return scan + 2 + (size_t{j[scan + 2]} << 8 | j[scan + 3]);
                },
                wholeFile},
        CutCase{"ProgressiveJpeg", [] { return f::jpeg(32, 16, 3, JCS_RGB, f::pattern(32 * 16 * 3, 2), true); }, 3,
                [](const Bytes& j) {
                  const size_t scan = f::jpegMarker(j, 0xDA);
                  return scan + 2 + (size_t{j[scan + 2]} << 8 | j[scan + 3]);
                },
                wholeFile},
        // Descriptor, no local palette, the code size byte; the trailer is
        // not needed.
        CutCase{"Gif", baseGif, 6, [](const Bytes& g) { return gifDescriptor(g) + 11; },
                [](const Bytes& g) { return g.size() - 1; }},
        // libtiff writes the directory after the data: any cut loses it.
        CutCase{"Tiff", baseTiff, 4, wholeFile, wholeFile},
        CutCase{"TiffUncompressed", [] { return f::tiff(baseTiffRecipe(COMPRESSION_NONE)); }, 4, wholeFile, wholeFile},
        // RIFF header, chunk header, then 5 bytes of lossless or 10 of lossy
        // frame header.
        CutCase{"WebpLossless", baseWebpLossless, 12, [](const Bytes&) { return size_t{25}; }, wholeFile},
        CutCase{"WebpLossy", baseWebpLossy, 12, [](const Bytes&) { return size_t{30}; }, wholeFile},
        // An animation's frames are found in the whole container only.
        CutCase{"WebpAnimation", baseWebpAnimation, 12, wholeFile, wholeFile},
        // Headers and palette up to the pixels; the last row's padding is
        // not needed.
        CutCase{"Bmp", baseBmp, 2, [](const Bytes& b) { return size_t{f::readLe32Of(b, 10)}; },
                [](const Bytes& b) { return b.size() - 3; }},
        CutCase{"BmpRle", [] { return f::bmp(bmpRleRecipe()); }, 2,
                [](const Bytes& b) { return size_t{f::readLe32Of(b, 10)}; }, wholeFile}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// ---- Damage of every kind ----

struct DamageCase {
  const char* name;
  std::function<Bytes()> file;
  // The complete message. It tells which step refused the file as well as that it was refused.
  std::string message;
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class Malformed : public testing::TestWithParam<DamageCase> {};

// The file is built as an argument, before outcome() enters its try block, so an error in a
// fixture is not mistaken for the decoder's own.
TEST_P(Malformed, EndsInTheMessageOfItsStep) { EXPECT_EQ(outcome(GetParam().file()), GetParam().message); }

std::string damageName(const testing::TestParamInfo<DamageCase>& info) { return info.param.name; }

// HeaderChecksum flips byte 29: 8 of signature, 8 of length and type, then 13 of IHDR data. The
// two large sizes lie on either side of the 32-bit limit of 4294967296 bytes: 30000 * 30000 * 4 is
// 3.6 billion and gets as far as the data, while 100000 * 100000 * 4 is 40 billion and does not.
INSTANTIATE_TEST_SUITE_P(
    Png, Malformed,
    testing::Values(
        DamageCase{"HeaderChecksum", [] { return flip(basePng(), 29); }, kBadHeader},
        DamageCase{"DataChecksum", [] { return flip(basePng(), f::pngChunk(basePng(), "IDAT") + 12); }, kBadImage},
        DamageCase{"ZeroWidth", [] { return pngSized(0, 16); }, kBadHeader},
        DamageCase{"ZeroHeight", [] { return pngSized(16, 0); }, kBadHeader},
        // 40 GB of pixels cannot be copied by 32-bit sizes: refused before
        // anything is allocated.
        DamageCase{"HundredThousandSquare", [] { return pngSized(100000, 100000); }, kTooLarge},
        // 3.6 GB declared, 100 bytes of data.
        DamageCase{"ThirtyThousandSquare", [] { return pngSized(30000, 30000); }, kBadImage},
        DamageCase{"PaletteIndexOutOfRange",
                   [] {
                     auto chunks = pngChunks(palettePng());
                     for (auto& [type, data] : chunks) {
                       // Two entries of 3 bytes are left. Indices 2 and 3 now point past the
                       // palette, which shows only when the pixels are read, so a data error is
                       // expected and not a header error.
                       if (type == "PLTE") data.resize(6);  // two colours; the pixels use four
                     }
                     return pngFrom(chunks);
                   },
                   kBadImage},
        DamageCase{"NoPalette",
                   [] {
                     auto chunks = pngChunks(palettePng());
                     // Position 1 is PLTE. An indexed picture cannot do without one, and that is
                     // known once IDAT begins, so the header is at fault.
                     chunks.erase(chunks.begin() + 1);
                     return pngFrom(chunks);
                   },
                   kBadHeader},
        DamageCase{"PaletteAfterData",
                   [] {
                     auto chunks = pngChunks(palettePng());
                     // Puts IDAT before PLTE, with both chunks intact in themselves.
                     std::swap(chunks[1], chunks[2]);
                     return pngFrom(chunks);
                   },
                   kBadHeader},
        DamageCase{"HeaderNotFirst",
                   [] {
                     auto chunks = pngChunks(palettePng());
                     // Puts PLTE before IHDR. The signature is still right, so the format is
                     // recognised and the failure is in the header.
                     std::swap(chunks[0], chunks[1]);
                     return pngFrom(chunks);
                   },
                   kBadHeader},
        DamageCase{"NoImageData",
                   [] {
                     auto chunks = pngChunks(basePng());
                     // Position 1 of this file is IDAT; IHDR and IEND remain.
                     chunks.erase(chunks.begin() + 1);
                     return pngFrom(chunks);
                   },
                   kBadHeader},
        DamageCase{"UnknownCriticalChunk",
                   [] {
                     auto chunks = pngChunks(basePng());
                     // The upper-case first letter marks a PNG chunk as critical, so a decoder
                     // that does not know it may not skip it. With a lower-case letter it could be
                     // ignored and the picture would decode.
                     chunks.insert(chunks.begin() + 1, {"QUUX", Bytes{1, 2, 3}});
                     return pngFrom(chunks);
                   },
                   kBadHeader},
        DamageCase{"BadBitDepth",
                   [] {
                     Bytes png = basePng();
                     // Bit depth follows width and height in IHDR: 16 + 8 = 24. PNG allows 1, 2,
                     // 4, 8 and 16, and the renewed checksum leaves 7 as the only thing to refuse.
                     png[24] = 7;
                     f::fixPngCrc(png, 8);
                     return png;
                   },
                   kBadHeader},
        DamageCase{"DataNotDeflate",
                   [] {
                     auto chunks = pngChunks(basePng());
                     // The chunk gets a right length and checksum from pngFrom, so the failure is
                     // left to decompression. The low four bits of 0xAB are 11, where a zlib
                     // stream must have 8.
                     chunks[1].second = Bytes(40, 0xAB);
                     return pngFrom(chunks);
                   },
                   kBadImage}),
    damageName);

// The sizes are chosen around libjpeg's limit of 65500 per side. At the limit the header is read
// and 65500 * 65500 * 4, about 17 billion bytes, fails the 32-bit size; at 65535 the header itself
// is refused. FrameWithoutComponents clears the component count, at +9 just behind the width.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, Malformed,
    testing::Values(
        DamageCase{"ZeroHeight", [] { return jpegSized(baseJpeg(), 32, 0); }, kBadHeader},
        DamageCase{"ZeroWidth", [] { return jpegSized(baseJpeg(), 0, 16); }, kBadHeader},
        // 17 GB of pixels: refused before anything is allocated.
        DamageCase{"LargestSides", [] { return jpegSized(baseJpeg(), 65500, 65500); }, kTooLarge},
        DamageCase{"PastTheLargestSides", [] { return jpegSized(baseJpeg(), 65535, 65535); }, kBadHeader},
        DamageCase{"ThirtyThousandSquare", [] { return jpegSized(baseJpeg(), 30000, 30000); }, kBadImage},
        DamageCase{"FrameWithoutComponents", [] { Bytes j = baseJpeg(); j.at(jpegFrame(j) + 9) = 0; return j; },
                   kBadHeader},
        DamageCase{"QuantTableIndex",
                   [] {
                     Bytes j = baseJpeg();
                     // After marker and length, the byte at +4 holds the precision in its high
                     // half and the table number in its low half. Only tables 0 to 3 exist, so 7
                     // is out of range.
                     j.at(f::jpegMarker(j, 0xDB) + 4) = 0x07;
                     return j;
                   },
                   kBadHeader},
        DamageCase{"HuffmanTableClass",
                   [] {
                     Bytes j = baseJpeg();
                     // The high half of this byte is the table's class, 0 for DC and 1 for AC; 3
                     // is neither.
                     j.at(f::jpegMarker(j, 0xC4) + 4) = 0x30;
                     return j;
                   },
                   kBadHeader},
        DamageCase{"MarkerLengthPastTheEnd",
                   [] {
                     Bytes j = baseJpeg();
                     // Claims 65535 bytes for the segment, far more than this small file has left.
                     setBe16(j, f::jpegMarker(j, 0xDB) + 2, 0xFFFF);
                     return j;
                   },
                   kBadHeader},
        DamageCase{"MarkerLengthTooShort",
                   [] {
                     Bytes j = baseJpeg();
                     // The length includes its own two bytes, so anything below 2 is impossible.
                     setBe16(j, f::jpegMarker(j, 0xC4) + 2, 1);
                     return j;
                   },
                   kBadHeader},
        DamageCase{"ScanMarkerBecomesEnd",
                   [] {
                     Bytes j = baseJpeg();
                     // Turns the start of the scan into the end-of-image marker, so the picture
                     // ends with its tables and frame read but no scan begun.
                     j.at(f::jpegMarker(j, 0xDA) + 1) = 0xD9;
                     return j;
                   },
                   kBadHeader},
        DamageCase{"FrameMarkerBecomesArithmetic12Bit",
                   [] {
                     Bytes j = baseJpeg();
                     // The byte changed is the sample precision, right after the marker and the
                     // length; the marker keeps its value.
                     j.at(jpegFrame(j) + 4) = 12;  // 12-bit samples: not read here
                     return j;
                   },
                   kBadHeader},
        DamageCase{"GarbageAfterStart",
                   [] {
                     Bytes j = baseJpeg();
                     // The first three bytes are left alone because they are the signature. Were
                     // they overwritten, no decoder would be found and the message would be a
                     // different one.
                     for (size_t i = 3; i < 40; ++i) j[i] = 0x55;
                     return j;
                   },
                   kBadHeader},
        DamageCase{"ScanComponentUnknown",
                   [] {
                     Bytes j = baseJpeg();
                     // Byte +4 is the number of components in the scan and +5 the first one's
                     // identifier. It must name a component from the frame header, and 9 is not
                     // among them.
                     j.at(f::jpegMarker(j, 0xDA) + 5) = 9;
                     return j;
                   },
                   kBadHeader}),
    damageName);

// A side of zero passes the header step and is reported when the size is asked for, unlike in PNG,
// JPEG and TIFF. For LargestSides, 65535 * 65535 * 4 is about 17 billion bytes, past the 32-bit
// size; 30000 square stays below it and fails on its data.
INSTANTIATE_TEST_SUITE_P(
    Gif, Malformed,
    testing::Values(
        DamageCase{"ZeroWidth", [] { return gifSized(0, 16); }, kNoSize},
        DamageCase{"ZeroHeight", [] { return gifSized(16, 0); }, kNoSize},
        DamageCase{"LargestSides", [] { return gifSized(65535, 65535); }, kTooLarge},
        DamageCase{"ThirtyThousandSquare", [] { return gifSized(30000, 30000); }, kBadImage},
        // The screen says two colours; the pixels use four.
        DamageCase{"PaletteIndexOutOfRange",
                   [] {
                     Bytes g = baseGif();
                     // Clearing the low three bits declares 2^1 = 2 colours, 6 bytes of palette.
                     g[10] = uint8_t((g[10] & ~7) | 0);
                     // Drops the last two of the four colours, at 19 to 24. Without this the
                     // reader would look for the next record in the middle of the old palette and
                     // fail in the header instead.
                     return erase(g, 13 + 6, 6);
                   },
                   kBadImage},
        DamageCase{"NoPaletteAtAll",
                   [] {
                     Bytes g = baseGif();
                     g[10] = uint8_t(g[10] & ~0x80);
                     // All 12 palette bytes go along with the flag, so the records that follow are
                     // still found and the missing palette is the only damage.
                     return erase(g, 13, 12);
                   },
                   kBadHeader},
        DamageCase{"TrailerBeforeAnyImage",
                   [] {
                     // Keeps the signature, screen, palette and extensions, then closes the file
                     // with the 0x3B trailer before any image has come.
                     Bytes g = cut(baseGif(), gifDescriptor(baseGif()));
                     g.push_back(0x3B);
                     return g;
                   },
                   kBadHeader},
        DamageCase{"UnknownRecord", [] { Bytes g = baseGif(); g.at(gifDescriptor(g)) = 0x7A; return g; },
                   kBadHeader},
        DamageCase{"CodeSizeTooLarge", [] { Bytes g = baseGif(); g.at(gifDescriptor(g) + 10) = 13; return g; },
                   kBadHeader},
        DamageCase{"DataGarbage",
                   [] {
                     Bytes g = baseGif();
                     // Ten bytes of descriptor, the code size and the first sub-block's length
                     // come to 12, so the header and that length stay valid.
                     const size_t data = gifDescriptor(g) + 12;
                     // The last two bytes, the empty sub-block and the trailer, are spared as
                     // well, so the file still has a proper ending and only the codes are bad.
                     for (size_t i = data; i < g.size() - 2; ++i) g[i] = 0xFF;
                     return g;
                   },
                   kBadImage},
        DamageCase{"DataBlocksEndEarly",
                   [] {
                     Bytes g = baseGif();
                     g.at(gifDescriptor(g) + 11) = 0;  // the first sub-block is empty: the data ends
                     return g;
                   },
                   kBadImage}),
    damageName);

// The strip offsets are damaged in two ways. When the offsets do not fit in the directory entry,
// it holds the position of their table, and a wrong position spoils the directory: a header error.
// With a single strip the entry holds the strip's own offset, which matters only when pixels are
// read: a data error.
INSTANTIATE_TEST_SUITE_P(
    Tiff, Malformed,
    testing::Values(
        DamageCase{"DirectoryPastTheEnd", [] { Bytes t = baseTiff(); f::setLe32(t, 4, 0x7FFFFFF0); return t; },
                   kBadHeader},
        DamageCase{"DirectoryInsideTheHeader", [] { Bytes t = baseTiff(); f::setLe32(t, 4, 2); return t; },
                   kBadHeader},
        DamageCase{"ZeroWidth", [] { return tiffWith(baseTiff(), TIFFTAG_IMAGEWIDTH, 0); }, kBadHeader},
        DamageCase{"ZeroHeight", [] { return tiffWith(baseTiff(), TIFFTAG_IMAGELENGTH, 0); }, kBadHeader},
        DamageCase{"HundredThousandSquare",
                   [] {
                     f::TiffRecipe s = baseTiffRecipe();
                     s.width = 100000;
                     s.height = 100000;
                     s.rowsPerStrip = 100000;
                     // Enough samples for one row of 100000 pixels, 300000 bytes. The larger
                     // length is patched in after writing, so the test need not produce the pixels
                     // it declares.
                     s.samples = Bytes(size_t{100000} * 3, 7);
                     s.height = 1;
                     Bytes t = f::tiff(s);
                     return tiffWith(t, TIFFTAG_IMAGELENGTH, 100000);
                   },
                   kTooLarge},
        DamageCase{"UnknownPhotometric", [] { return tiffWith(baseTiff(), TIFFTAG_PHOTOMETRIC, 99); }, kBadHeader},
        DamageCase{"OddBitDepth", [] { return tiffWith(baseTiff(), TIFFTAG_BITSPERSAMPLE, 3); }, kBadHeader},
        DamageCase{"UnknownCompression", [] { return tiffWith(baseTiff(), TIFFTAG_COMPRESSION, 12345); },
                   kBadImage},
        DamageCase{"StripTableOutsideTheFile",
                   [] { return tiffWith(baseTiff(), TIFFTAG_STRIPOFFSETS, 0x7FFFFF00); }, kBadHeader},
        DamageCase{"StripPastTheEnd",
                   [] {
                     f::TiffRecipe s = baseTiffRecipe();
                     s.rowsPerStrip = 16;  // one strip, so its offset sits in the entry
                     return tiffWith(f::tiff(s), TIFFTAG_STRIPOFFSETS, 0x7FFFFF00);
                   },
                   kBadImage},
        DamageCase{"StripLengthPastTheEnd",
                   [] {
                     f::TiffRecipe s = baseTiffRecipe();
                     s.rowsPerStrip = 16;  // one strip, so its length sits in the entry
                     return tiffWith(f::tiff(s), TIFFTAG_STRIPBYTECOUNTS, 0x7FFFFF00);
                   },
                   kBadImage},
        DamageCase{"CompressedDataGarbage",
                   [] {
                     Bytes t = baseTiff();
                     // Starts behind the 8-byte file header, so the directory's offset survives
                     // and only strip data is overwritten.
                     for (size_t i = 8; i < 200; ++i) t[i] = 0xFF;
                     return t;
                   },
                   kBadImage}),
    damageName);

// Offsets count from the chunk's type, with 8 bytes before its data. LosslessVersion flips bit 6
// of the last header byte, which is bit 30 of the header and part of the version, which must be 0.
// LossyStartCode hits the first byte after the three-byte frame tag, hence 8 + 3 = 11.
INSTANTIATE_TEST_SUITE_P(
    Webp, Malformed,
    testing::Values(
        DamageCase{"LosslessSignature", [] { Bytes w = baseWebpLossless(); return flip(w, riffChunk(w, "VP8L") + 8); },
                   kBadHeader},
        DamageCase{"LosslessVersion",
                   [] { Bytes w = baseWebpLossless(); return flip(w, riffChunk(w, "VP8L") + 12, 0x40); }, kBadHeader},
        DamageCase{"LossyStartCode", [] { Bytes w = baseWebpLossy(); return flip(w, riffChunk(w, "VP8 ") + 11); },
                   kBadHeader},
        DamageCase{"UnknownFirstChunk",
                   [] {
                     Bytes w = baseWebpLossless();
                     // The first chunk's type takes bytes 12 to 15, so "VP8L" becomes "VP8Z" while
                     // the RIFF header stays right.
                     w[15] = 'Z';
                     return w;
                   },
                   kBadHeader},
        DamageCase{"ChunkLongerThanTheFile",
                   [] {
                     Bytes w = baseWebpLossless();
                     // Declares 16777215 bytes of data in a file of a few hundred at most.
                     f::setLe32(w, riffChunk(w, "VP8L") + 4, 0x00FFFFFF);
                     return w;
                   },
                   kBadHeader},
        // 1 GB declared, 150 bytes of data.
        DamageCase{"LargestLossless", [] { return webpSized(16384, 16384); }, kBadImage},
        // The first partition said to be longer than the frame.
        DamageCase{"LossyPartitionLength",
                   [] {
                     Bytes w = baseWebpLossy();
                     const size_t frame = riffChunk(w, "VP8 ") + 8;
                     // The frame tag is 24 bits, little-endian, with the first partition's length
                     // in the upper 19. Setting the top three bits here and all of the next two
                     // bytes gives 2^19 - 1 = 524287, while the low five bits keep the frame type
                     // and version.
                     w[frame] |= 0xE0;
                     w[frame + 1] = 0xFF;
                     w[frame + 2] = 0xFF;
                     return w;
                   },
                   kBadHeader},
        DamageCase{"LossyCutInData", [] { Bytes w = baseWebpLossy(); return cut(w, w.size() / 2); }, kBadImage},
        DamageCase{"LosslessDataGarbage",
                   [] {
                     Bytes w = baseWebpLossless();
                     // The lossless header ends at 12 + 8 + 5 = 25, so it and the first five bytes
                     // of the data remain, and the failure falls to the pixel step.
                     for (size_t i = 30; i < w.size(); ++i) w[i] = 0xFF;
                     return w;
                   },
                   kBadImage},
        DamageCase{"AnimationWithoutFrames",
                   [] {
                     Bytes w = baseWebpAnimation();
                     w.resize(riffChunk(w, "ANMF"));
                     // The RIFF size leaves out the first 8 bytes of the file. It is corrected
                     // after the cut so that the container is consistent and only the frames are
                     // absent.
                     f::setLe32(w, 4, uint32_t(w.size() - 8));
                     return w;
                   },
                   kBadHeader}),
    damageName);

// ---- BMP ----

Bytes bmpWith(f::BmpRecipe recipe, const std::function<void(f::BmpRecipe&)>& change) {
  change(recipe);
  return f::bmp(recipe);
}

// Zero sides are reported at the size step, like GIF's. MostNegativeHeight is refused because
// INT32_MIN has no positive counterpart in 32 bits. Among the run-length cases, RleWithoutEnd
// keeps 8 bytes, two of the three rows and no end code, and RleLiteralPastTheEnd announces 200
// literal pixels with only two bytes behind it.
INSTANTIATE_TEST_SUITE_P(
    Bmp, Malformed,
    testing::Values(
        DamageCase{"ZeroWidth", [] { return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) { s.width = 0; }); }, kNoSize},
        DamageCase{"ZeroHeight", [] { return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) { s.height = 0; }); }, kNoSize},
        DamageCase{"NegativeWidth", [] { return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) { s.width = -5; }); },
                   kBadHeader},
        DamageCase{"MostNegativeHeight",
                   [] { return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) { s.height = INT32_MIN; }); }, kBadHeader},
        DamageCase{"HundredThousandSquare",
                   [] {
                     return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) {
                       s.width = 100000;
                       s.height = 100000;
                     });
                   },
                   kTooLarge},
        DamageCase{"ThirtyThousandSquare",
                   [] {
                     return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) {
                       s.width = 30000;
                       // A negative height means rows stored from the top down, so the picture is
                       // 30000 rows high. This sends the size check through that branch of the
                       // format while 3.6 billion bytes still fit in 32 bits.
                       s.height = -30000;
                     });
                   },
                   kBadImage},
        DamageCase{"PaletteIndexOutOfRange",
                   [] { return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) { s.pixels[1] = 4; }); }, kBadImage},
        DamageCase{"RlePaletteIndexOutOfRange",
                   [] { return bmpWith(bmpRleRecipe(), [](f::BmpRecipe& s) { s.pixels[5] = 200; }); }, kBadImage},
        DamageCase{"PixelsPastTheEnd",
                   [] {
                     Bytes b = baseBmp();
                     // Bytes 10 to 13 give the position of the pixels. Past the end of the file it
                     // counts as missing data, whereas a position inside the header, as in the
                     // next case, makes the header itself wrong.
                     f::setLe32(b, 10, 0x7FFFFFFF);
                     return b;
                   },
                   kBadImage},
        DamageCase{"PixelsInsideTheHeader",
                   [] {
                     Bytes b = baseBmp();
                     // The file header takes 14 bytes, so 20 is in the middle of the info header
                     // that follows.
                     f::setLe32(b, 10, 20);
                     return b;
                   },
                   kBadHeader},
        DamageCase{"UnknownHeaderSize", [] { Bytes b = baseBmp(); f::setLe32(b, 14, 41); return b; }, kBadHeader},
        DamageCase{"HeaderLongerThanTheFile",
                   [] { Bytes b = cut(baseBmp(), 40); return b; }, kBadHeader},
        DamageCase{"OddBitDepth", [] { return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) { s.bitsPerPixel = 7; }); },
                   kBadHeader},
        DamageCase{"EmbeddedJpeg", [] { return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) { s.compression = 4; }); },
                   kBadHeader},
        DamageCase{"ScatteredMask",
                   [] {
                     f::BmpRecipe s;
                     s.width = 2;
                     s.height = 1;
                     s.bitsPerPixel = 32;
                     s.compression = 3;
                     // The first mask has two separate groups of bits, 16 to 23 and 0 to 7, so no
                     // single shift can bring its value together. The 8 bytes of pixels are enough
                     // for two 32-bit pixels, so the data is not at fault.
                     s.masks = {0x00FF00FF, 0x0000FF00, 0x000000FF};
                     s.pixels = Bytes(8, 1);
                     return f::bmp(s);
                   },
                   kBadHeader},
        DamageCase{"MaskWiderThanThePixel",
                   [] {
                     f::BmpRecipe s;
                     s.width = 2;
                     s.height = 1;
                     s.bitsPerPixel = 16;
                     s.compression = 3;
                     // The first mask uses bits 16 to 20, while a 16-bit pixel ends at bit 15. The
                     // other two masks fit.
                     s.masks = {0x001F0000, 0x07E0, 0x001F};
                     s.pixels = Bytes(4, 1);
                     return f::bmp(s);
                   },
                   kBadHeader},
        DamageCase{"BitfieldsOnPalettePixels",
                   [] { return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) { s.compression = 3; }); }, kBadHeader},
        DamageCase{"PaletteOfNone",
                   [] {
                     return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) {
                       s.palette.clear();
                       s.colourCount = 0;
                     });
                   },
                   kBadHeader},
        DamageCase{"RleTopDown", [] { return bmpWith(bmpRleRecipe(), [](f::BmpRecipe& s) { s.height = -3; }); },
                   kBadHeader},
        DamageCase{"RleWithoutEnd", [] { return bmpWith(bmpRleRecipe(), [](f::BmpRecipe& s) { s.pixels.resize(8); }); },
                   kBadImage},
        DamageCase{"RleLiteralPastTheEnd",
                   [] { return bmpWith(bmpRleRecipe(), [](f::BmpRecipe& s) { s.pixels = {0, 200, 1, 2}; }); }, kBadImage},
        // End of picture at once: 900 million transparent pixels from two bytes.
        DamageCase{"RleTinyStreamHugePicture",
                   [] {
                     return bmpWith(bmpRleRecipe(), [](f::BmpRecipe& s) {
                       s.width = 30000;
                       s.height = 30000;
                       s.pixels = {0, 1};
                     });
                   },
                   kBadImage}),
    damageName);

// ---- Far more pixels declared than the file holds ----

struct HugeCase {
  const char* name;
  std::function<Bytes()> file;
};
void PrintTo(const HugeCase& c, std::ostream* out) { *out << c.name; }

class Oversized : public testing::TestWithParam<HugeCase> {};

// Counts how much of the mapping is in memory, in whole pages. `start` must lie on a page
// boundary, which holds for an address from mmap.
size_t residentBytes(void* start, size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // One byte per page, rounded up: with 4096-byte pages, a size of 4097 needs two.
  std::vector<unsigned char> resident((size + page - 1) / page);
  // The largest possible value makes the caller's upper limit fail, so an error from mincore
  // cannot pass for an untouched buffer.
  if (mincore(start, size, resident.data()) != 0) return SIZE_MAX;
  size_t count = 0;
  // Only the lowest bit tells whether the page is resident; the others are masked off.
  for (unsigned char r : resident) count += r & 1;
  return count * page;
}

// Linux reports ru_maxrss in kilobytes. It is a high-water mark for the whole process and never
// falls, so growth shows only when the earlier peak is exceeded; residentBytes checks the buffer
// independently of that.
long peakRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Through the layer into a buffer of the declared size that costs nothing
// until written: the copy fails having written at most a few rows.
TEST_P(Oversized, CopyFailsWritingOnlyWhatTheDataHolds) {
  const Bytes file = GetParam().file();
  ImagingPlatform& imaging = systemImaging();
  ImagingObject* factory = nullptr;
  ImagingObject* stream = nullptr;
  ImagingObject* decoder = nullptr;
  ImagingObject* frame = nullptr;
  ImagingObject* converter = nullptr;
  ASSERT_EQ(imaging.createFactory(&factory), kSOk);
  MemoryBlock* block = imaging.allocateMovable(file.size());
  // The bytes have to be in the block before a stream is made on it, as the decoder reads the
  // header through that stream.
  std::memcpy(imaging.lockMemory(block), file.data(), file.size());
  imaging.unlockMemory(block);
  ASSERT_EQ(imaging.createStreamOnMemory(block, true, &stream), kSOk);
  // Everything up to the copy must succeed, because these files have sound headers. The case is
  // about the pixel step alone.
  ASSERT_EQ(imaging.createDecoderFromStream(factory, stream, &decoder), kSOk);
  ASSERT_EQ(imaging.getFrame(decoder, 0, &frame), kSOk);
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(imaging.getSize(frame, &width, &height), kSOk);
  // Guards the fixtures: were a size patch lost, a small picture would keep within the limits
  // below without testing anything. The smallest case, 16383 by 16383, has about 268 million
  // pixels against the 256 million required.
  ASSERT_GE(uint64_t{width} * height, uint64_t{16000} * 16000);
  ASSERT_EQ(imaging.createFormatConverter(factory, &converter), kSOk);
  ASSERT_EQ(imaging.initializeConverterToRgba(converter, frame), kSOk);

  const uint32_t stride = width * 4;
  // Widened before multiplying. The result must also fit in 32 bits, as copyPixels takes it as
  // uint32_t: 120000 * 30000 = 3600000000 does.
  const size_t size = size_t{stride} * height;
  // Anonymous pages get memory only when touched and MAP_NORESERVE asks for no swap to be set
  // aside, so gigabytes can be mapped cheaply and the resident pages show what was written. A
  // std::vector would fill the buffer with zeros and hide that.
  void* buffer = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(buffer, MAP_FAILED);
  // Taken right before the copy, so that building the file and opening the decoder are not
  // counted.
  const long peakBefore = peakRssKilobytes();
  const HResult status = imaging.copyPixels(converter, nullptr, stride, uint32_t(size), static_cast<uint8_t*>(buffer));
  const long peakAfter = peakRssKilobytes();
  EXPECT_TRUE(failed(status));
  // Allows 64 rows plus 1 MiB. For a width of 30000 that is 7680000 + 1048576 = 8728576 bytes, out
  // of a buffer of 3.6 billion.
  EXPECT_LE(residentBytes(buffer, size), size_t{64} * stride + (size_t{1} << 20));
  // libraries' own buffers stay small too (sanitizer builds keep shadow
  // memory of their own, so the figure means nothing there).
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peakAfter - peakBefore, 128L * 1024) << "peak RSS grew by " << (peakAfter - peakBefore) << " kB";
#else
  (void)peakBefore;
  (void)peakAfter;
#endif
  // Only after residentBytes has looked at the mapping.
  munmap(buffer, size);
  // Released in the reverse of the order they were made, so that an object goes before the ones it
  // was created from.
  for (ImagingObject* object : {converter, frame, decoder, stream, factory}) imaging.release(object);
}

// The sizes are huge but stay under 4 GiB at four bytes per pixel; a larger one would not fit the
// 32-bit size given to copyPixels, and the data would not be what stops the copy.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, Oversized,
    testing::Values(HugeCase{"Png", [] { return pngSized(30000, 30000); }},
                    HugeCase{"Jpeg", [] { return jpegSized(baseJpeg(), 30000, 30000); }},
                    HugeCase{"Gif", [] { return gifSized(30000, 30000); }},
                    // One LZW strip of 2.7 GB: beyond libtiff's allocation limit.
                    HugeCase{"TiffOneStrip",
                             [] {
                               f::TiffRecipe s = baseTiffRecipe();
                               s.width = 30000;
                               s.height = 2;
                               // With as many rows per strip as the patched length, the picture
                               // still has a single strip, and it should hold 30000 * 30000 * 3
                               // bytes. The file has two rows, 180000 bytes before compression.
                               s.rowsPerStrip = 30000;
                               s.samples = Bytes(size_t{30000} * 3 * 2, 9);
                               Bytes t = f::tiff(s);
                               return tiffWith(t, TIFFTAG_IMAGELENGTH, 30000);
                             }},
                    // Strips of 64 rows, only the first of which is there.
                    HugeCase{"TiffManyStrips",
                             [] {
                               f::TiffRecipe s = baseTiffRecipe();
                               s.width = 30000;
                               s.height = 2;
                               // Two rows per strip and two rows written make one strip, while the
                               // patched length of 30000 calls for 15000.
                               s.rowsPerStrip = 2;
                               s.samples = Bytes(size_t{30000} * 3 * 2, 9);
                               Bytes t = f::tiff(s);
                               return tiffWith(t, TIFFTAG_IMAGELENGTH, 30000);
                             }},
                    // Mirrored left to right: libtiff would mirror the
                    // whole raster after the failed read.
                    HugeCase{"TiffMirrored",
                             [] {
                               f::TiffRecipe s = baseTiffRecipe();
                               s.width = 30000;
                               s.height = 2;
                               s.rowsPerStrip = 2;
                               // The first column is on the right, so rows must be turned round
                               // for the output. The rest matches the case before it, which leaves
                               // the orientation as the only difference.
                               s.orientation = ORIENTATION_TOPRIGHT;
                               s.samples = Bytes(size_t{30000} * 3 * 2, 9);
                               return tiffWith(f::tiff(s), TIFFTAG_IMAGELENGTH, 30000);
                             }},
                    HugeCase{"Webp", [] { return webpSized(16384, 16384); }},
                    HugeCase{"WebpLossy",
                             [] {
                               Bytes w = baseWebpLossy();
                               const size_t frame = riffChunk(w, "VP8 ") + 8;
                               // After the 8-byte chunk header come a 3-byte frame tag and a
                               // 3-byte start code, so the width is at +6 and the height at +8.
                               // Each has 14 bits of size below 2 bits of scaling; 16383 is the
                               // largest size and leaves the scaling at 0.
                               setLe16(w, frame + 6, 16383);
                               setLe16(w, frame + 8, 16383);
                               return w;
                             }},
                    HugeCase{"Bmp",
                             [] {
                               return bmpWith(bmp8Recipe(), [](f::BmpRecipe& s) {
                                 // The recipe's 24 bytes of pixels stay as they are, less than one
                                 // row of 30000.
                                 s.width = 30000;
                                 s.height = 30000;
                               });
                             }},
                    HugeCase{"BmpRle",
                             [] {
                               return bmpWith(bmpRleRecipe(), [](f::BmpRecipe& s) {
                                 s.width = 30000;
                                 s.height = 30000;
                                 // Just the end-of-picture code. No run is ever decoded, so a
                                 // decoder that cleared the skipped pixels would touch the whole
                                 // buffer and exceed the limit.
                                 s.pixels = {0, 1};
                               });
                             }}),
    [](const testing::TestParamInfo<HugeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
