// The records as the zip format's application note lays them out,
// little-endian; every read of a field is bounded by the record it is in.
#include "output/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace quorvel {
namespace {

// Opening an archive works from its back to its front: the end record at the tail gives the
// central directory's place, and each directory record leads to a local header and the data behind
// it. Fields are read through Cursor, which turns a read past a record's end into ZipError. The
// constructor checks each entry's data range, and read() later relies on those checks when it
// takes a plain pointer into the archive. Thus read() must be given an Entry that came from the
// same reader. Nothing is inflated until read() is called.
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfCentral = 0x06054b50;
// The sizes cover the fixed part of each record; names, extra fields and comments come after it
// and are counted separately.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndOfCentralSize = 22;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kEncrypted = 0x0001;
constexpr uint16_t kStrongEncryption = 0x0040;

// A window of the archive; reading past its end is a refusal, never a read.
class Cursor {
 public:
  Cursor(ByteView archive, uint64_t at, uint64_t size, const char* what) : what_(what) {
    // Subtracting instead of adding keeps a huge size from wrapping past the check; the first test
    // guarantees that the subtraction can't go below zero.
    if (at > archive.size || size > archive.size - at) fail();
    data_ = archive.data + at;
    size_ = static_cast<size_t>(size);
  }
  uint16_t u16(size_t at) const {
    need(at, 2);
    return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
  }
  uint32_t u32(size_t at) const {
    need(at, 4);
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit.
    return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
           static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
  }
  std::string text(size_t at, size_t size) const {
    need(at, size);
    return std::string(reinterpret_cast<const char*>(data_ + at), size);
  }

 private:
  void need(size_t at, size_t size) const {
    if (at > size_ || size > size_ - at) fail();
  }
  [[noreturn]] void fail() const { throw ZipError(std::string("the zip is damaged: its ") + what_ + " is cut short"); }

  const char* what_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The end record: the last 22 bytes unless a comment follows it, which the
// record's own length must then account for exactly.
size_t findEndOfCentral(ByteView archive) {
  if (archive.size < kEndOfCentralSize) throw ZipError("it is not a zip: it has no end of central directory record");
  const size_t last = archive.size - kEndOfCentralSize;
  // A comment's length is a 16-bit field, so the record can start at most 65535 bytes before the
  // last possible place.
  const size_t first = last > 0xffff ? last - 0xffff : 0;
  // Goes backwards and includes both ends. For a 22-byte archive, last and first are 0: the loop
  // tests offset 0 once and stops, with no unsigned comparison against -1.
  for (size_t at = last + 1; at-- > first;) {
    const Cursor record(archive, at, kEndOfCentralSize, "end record");
    if (record.u32(0) == kEndOfCentral && at + kEndOfCentralSize + record.u16(20) == archive.size) return at;
  }
  throw ZipError("it is not a zip: it has no end of central directory record");
}

}  // namespace

ZipReader::ZipReader(ByteView archive) : archive_(archive) {
  const size_t endAt = findEndOfCentral(archive);
  const Cursor end(archive, endAt, kEndOfCentralSize, "end record");
  const uint16_t disk = end.u16(4), directoryDisk = end.u16(6);
  const uint16_t onDisk = end.u16(8), count = end.u16(10);
  const uint32_t directorySize = end.u32(12), directoryAt = end.u32(16);
  // These all-ones values mean that the real number is in a ZIP64 record, so they are refused
  // before being used as counts or offsets.
  if (count == 0xffff || directorySize == 0xffffffffu || directoryAt == 0xffffffffu) {
    throw ZipError("the zip has ZIP64 records, which this reader does not take");
  }
  if (disk != 0 || directoryDisk != 0 || onDisk != count) throw ZipError("the zip spans several disks");
  // Added in 64 bits, as two 32-bit values near their limit would wrap to a small sum and pass.
  if (static_cast<uint64_t>(directoryAt) + directorySize > endAt) {
    throw ZipError("the zip is damaged: its central directory runs past its end record");
  }
  const Cursor directory(archive, directoryAt, directorySize, "central directory");

  std::set<std::string> names;
  size_t at = 0;
  entries_.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    if (directory.u32(at) != kCentralHeader) throw ZipError("the zip is damaged: an entry of its central directory is not one");
    Entry entry;
    entry.flags = directory.u16(at + 8);
    entry.method = directory.u16(at + 10);
    entry.crc32 = directory.u32(at + 16);
    entry.compressedSize = directory.u32(at + 20);
    entry.size = directory.u32(at + 24);
    const uint16_t nameSize = directory.u16(at + 28), extraSize = directory.u16(at + 30),
                   commentSize = directory.u16(at + 32), entryDisk = directory.u16(at + 34);
    const uint32_t localAt = directory.u32(at + 42);
    entry.name = directory.text(at + kCentralHeaderSize, nameSize);
    if (entry.compressedSize == 0xffffffffu || entry.size == 0xffffffffu || localAt == 0xffffffffu || entryDisk == 0xffff) {
      throw ZipError("the zip has ZIP64 records, which this reader does not take");
    }
    if (entryDisk != 0) throw ZipError("the zip spans several disks");
    if (entry.name.empty() || entry.name.find('\0') != std::string::npos) {
      throw ZipError("the zip is damaged: an entry has no name");
    }
    // With duplicates refused, find() has at most one match for a name.
    if (!names.insert(entry.name).second) throw ZipError("the zip has two entries named '" + entry.name + "'");
    // The three lengths are not checked here: a step too far makes the next record's read fail, or
    // the final comparison with directorySize.
    at += kCentralHeaderSize + nameSize + extraSize + commentSize;

    // The local header repeats the name; its own extra field may differ.
    const Cursor local(archive, localAt, kLocalHeaderSize, "local header");
    if (local.u32(0) != kLocalHeader) throw ZipError("the zip is damaged: the entry '" + entry.name + "' has no local header");
    // Uses the local header's own name and extra lengths. With a header at 0, a 19-byte name and
    // no extra field, the data starts at 30 + 19 = 49.
    const uint64_t dataAt = uint64_t{localAt} + kLocalHeaderSize + local.u16(26) + local.u16(28);
    const Cursor localName(archive, uint64_t{localAt} + kLocalHeaderSize, local.u16(26), "local header");
    if (localName.text(0, local.u16(26)) != entry.name) {
      throw ZipError("the zip is damaged: the entry '" + entry.name + "' has another name in its local header");
    }
    // Keeps the compressed bytes inside the archive, which read() depends on because it does no
    // bounds check of its own.
    if (dataAt + entry.compressedSize > directoryAt) {
      throw ZipError("the zip is damaged: the entry '" + entry.name + "' runs into the central directory");
    }
    entry.dataOffset = dataAt;
    entries_.push_back(std::move(entry));
  }
  if (at != directorySize) throw ZipError("the zip is damaged: its central directory's size is not its entries'");
}

// The pointer refers into entries_, so it lasts no longer than the reader. The comparison is
// case-sensitive.
const ZipReader::Entry* ZipReader::find(const std::string& name) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&name](const Entry& e) { return e.name == name; });
  return it == entries_.end() ? nullptr : &*it;
}

ByteBuffer ZipReader::read(const Entry& entry, uint64_t maxSize) const {
  if (entry.flags & (kEncrypted | kStrongEncryption)) throw ZipError("the zip's entry '" + entry.name + "' is encrypted");
  // Comes before the buffer is allocated, so a declared size over the limit costs no memory.
  if (entry.size > maxSize) {
    throw ZipError("the zip's entry '" + entry.name + "' is " + std::to_string(entry.size) + " bytes, over the " +
                   std::to_string(maxSize) + " it may have");
  }
  const uint8_t* data = archive_.data + entry.dataOffset;
  ByteBuffer out = ByteBuffer::zeroed(entry.size);
  if (entry.method == kStored) {
    // Only the compressed size was checked against the archive, so the two must agree before
    // entry.size bytes are copied.
    if (entry.compressedSize != entry.size) throw ZipError("the zip is damaged: the stored entry '" + entry.name + "' has two sizes");
    if (entry.size != 0) std::memcpy(out.data(), data, entry.size);
  } else if (entry.method == kDeflated) {
    z_stream zs{};
    // Negative window bits select raw deflate, as zip data has no zlib header or trailer.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = entry.compressedSize;
    // One byte of room more than declared: an entry that fills it inflates
    // to more than it says, and is refused before it can grow.
    uint8_t spare = 0;
    // An empty entry still has a deflate stream with an end marker to be read, so inflate gets the
    // spare byte as its output.
    zs.next_out = entry.size != 0 ? out.data() : &spare;
    zs.avail_out = entry.size != 0 ? entry.size : 1;
    int status = inflate(&zs, Z_FINISH);
    // A full buffer can leave the end marker unread. For a 100-byte entry, the second call either
    // reaches the end with total_out still 100, or writes a 101st byte and is refused below.
    if (status == Z_BUF_ERROR && zs.avail_out == 0 && entry.size != 0) {
      zs.next_out = &spare;
      zs.avail_out = 1;
      status = inflate(&zs, Z_FINISH);
    }
    const uint64_t made = zs.total_out;
    const bool trailing = zs.avail_in != 0;
    // Frees zlib's state before the checks that may throw, so a refusal leaks nothing.
    inflateEnd(&zs);
    // Catches a stream that is broken or cut off, one of another length, and one that ends before
    // its compressed bytes do.
    if (status != Z_STREAM_END || made != entry.size || trailing) {
      throw ZipError("the zip is damaged: the entry '" + entry.name + "' does not inflate to its declared size");
    }
  } else {
    throw ZipError("the zip's entry '" + entry.name + "' is compressed in a way this reader does not take");
  }
  // Taken over the uncompressed bytes, so stored and deflated entries share this one check.
  const uint32_t check = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), out.data(), static_cast<uInt>(out.size())));
  if (check != entry.crc32) throw ZipError("the zip is damaged: the entry '" + entry.name + "' fails its checksum");
  return out;
}

}  // namespace quorvel
