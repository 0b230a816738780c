// A strict reader of a zip archive held in memory, for the entries our own
// packages carry: the central directory is read with every offset and size
// checked against the archive, each entry's local header against it, and an
// entry is inflated into exactly the size it declares, within a limit the
// caller gives, its checksum checked. What the writer never makes (ZIP64,
// several disks, encryption, methods other than stored and deflate) is
// refused rather than half read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/types.h"

namespace quorvel {

// Every refusal: a damaged or foreign archive, or an entry over its limit.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ZipReader {
 public:
  struct Entry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint64_t dataOffset = 0;  // of the entry's data, past its local header
  };

  // Reads the directory; the archive must outlive the reader. Throws ZipError.
  explicit ZipReader(ByteView archive);

  const std::vector<Entry>& entries() const { return entries_; }
  // The entry of that exact name, or null.
  const Entry* find(const std::string& name) const;
  // The entry's bytes. Throws ZipError when it declares more than maxSize
  // bytes, is encrypted or of another method, or its data does not inflate
  // to exactly its declared size and checksum.
  ByteBuffer read(const Entry& entry, uint64_t maxSize) const;

 private:
  ByteView archive_;
  std::vector<Entry> entries_;
};

}  // namespace quorvel
