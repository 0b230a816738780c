// The records are laid out as the zip format's application note gives them,
// little-endian whatever the host's order.
#include "output/zip_writer.h"

#include <stdexcept>

namespace quorvel {
namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kDataDescriptor = 0x08074b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfCentral = 0x06054b50;
constexpr uint16_t kVersionNeeded = 20;      // deflate
constexpr uint16_t kVersionMadeBy = 0x0314;  // Unix, 2.0: the attributes below are a Unix mode
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kSizesFollow = 0x0008;
constexpr uint16_t kUtf8Names = 0x0800;
constexpr uint16_t kDosTime = 0;                             // 00:00:00
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;       // 1980-01-01
constexpr uint32_t kFileMode = 0100644u << 16;               // a regular file, rw-r--r--
constexpr uint64_t kMost32 = 0xffffffffu;

class Record {
 public:
  Record& u16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Record& u32(uint64_t v) {
    if (v > kMost32) throw std::runtime_error("The package is over 4 GiB, the most a zip without ZIP64 records holds");
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  Record& text(const std::string& s) {
    bytes_.append(s.data(), s.size());
    return *this;
  }
  void writeTo(ByteSink& sink) const { sink.write(bytes_.data(), bytes_.size()); }

 private:
  ByteBuffer bytes_;
};

uint16_t nameLength(const std::string& name) {
  if (name.empty() || name.size() > 0xffff) throw std::invalid_argument("A zip entry's name must have 1 to 65535 bytes");
  return static_cast<uint16_t>(name.size());
}

}  // namespace

void ZipWriter::writeLocalHeader(const Entry& entry) {
  const bool later = (entry.flags & kSizesFollow) != 0;
  Record()
      .u32(kLocalHeader)
      .u16(kVersionNeeded)
      .u16(entry.flags)
      .u16(kDeflated)
      .u16(kDosTime)
      .u16(kDosDate)
      .u32(later ? 0 : entry.stream.crc32)
      .u32(later ? 0 : entry.stream.compressedSize)
      .u32(later ? 0 : entry.stream.size)
      .u16(nameLength(entry.name))
      .u16(0)
      .text(entry.name)
      .writeTo(out_);
}

void ZipWriter::addEntry(const std::string& name, ByteView bytes) {
  // Deflated first, into memory: the header before the data holds its sizes.
  BufferSink data;
  Entry entry{name, kUtf8Names, deflateWhole(bytes, level_, data), out_.count};
  writeLocalHeader(entry);
  const ByteBuffer compressed = data.take();
  out_.write(compressed.data(), compressed.size());
  entries_.push_back(std::move(entry));
}

void ZipWriter::addStreamedEntry(const std::string& name, const TextPieces& pieces) {
  Entry entry{name, static_cast<uint16_t>(kUtf8Names | kSizesFollow), {}, out_.count};
  writeLocalHeader(entry);
  entry.stream = deflatePieces(pieces, level_, out_);
  Record()
      .u32(kDataDescriptor)
      .u32(entry.stream.crc32)
      .u32(entry.stream.compressedSize)
      .u32(entry.stream.size)
      .writeTo(out_);
  entries_.push_back(std::move(entry));
}

void ZipWriter::finish() {
  if (entries_.size() > 0xffff) throw std::runtime_error("A zip without ZIP64 records holds at most 65535 entries");
  const uint64_t start = out_.count;
  for (const Entry& entry : entries_) {
    Record()
        .u32(kCentralHeader)
        .u16(kVersionMadeBy)
        .u16(kVersionNeeded)
        .u16(entry.flags)
        .u16(kDeflated)
        .u16(kDosTime)
        .u16(kDosDate)
        .u32(entry.stream.crc32)
        .u32(entry.stream.compressedSize)
        .u32(entry.stream.size)
        .u16(nameLength(entry.name))
        .u16(0)  // extra field
        .u16(0)  // comment
        .u16(0)  // disk
        .u16(0)  // internal attributes
        .u32(kFileMode)
        .u32(entry.offset)
        .text(entry.name)
        .writeTo(out_);
  }
  const uint16_t count = static_cast<uint16_t>(entries_.size());
  Record()
      .u32(kEndOfCentral)
      .u16(0)
      .u16(0)
      .u16(count)
      .u16(count)
      .u32(out_.count - start)
      .u32(start)
      .u16(0)
      .writeTo(out_);
}

}  // namespace quorvel
