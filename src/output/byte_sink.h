// Where a writer's bytes go as they are made: a file, a script callback, or
// memory. A writer that streams holds one block at a time, never the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace quorvel {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes `size` bytes; may throw, which ends the writer's work.
  virtual void write(const uint8_t* data, size_t size) = 0;

  // Room for `size` bytes that a writer fills in place and then hands over
  // with commit(size): the sink's own memory where it keeps some, so that a
  // writer of blocks copies nothing more; by default a block of the sink's
  // that write() takes.
  virtual uint8_t* room(size_t size) {
    block_.reserve(size);
    return block_.data();
  }
  virtual void commit(size_t size) { write(block_.data(), size); }

 private:
  ByteBuffer block_;
};

// Collects everything into one buffer, for callers who want the bytes.
class BufferSink final : public ByteSink {
 public:
  void write(const uint8_t* data, size_t size) override { bytes_.append(data, size); }
  // Room at the end of the bytes themselves.
  uint8_t* room(size_t size) override {
    // Grown as extend() grows it, by doubling, so that many blocks cost few moves.
    if (bytes_.capacity() - bytes_.size() < size) bytes_.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + size));
    return bytes_.data() + bytes_.size();
  }
  void commit(size_t size) override { bytes_.extend(size); }
  ByteBuffer take() { return std::move(bytes_); }

 private:
  ByteBuffer bytes_;
};

}  // namespace quorvel
