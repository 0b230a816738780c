// Where a writer's bytes go as they are made: a file, a script callback, or
// memory. A writer that streams holds one block at a time, never the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace quorvel {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes `size` bytes; may throw, which ends the writer's work.
  virtual void write(const uint8_t* data, size_t size) = 0;
};

// Collects everything into one buffer, for callers who want the bytes.
class BufferSink final : public ByteSink {
 public:
  void write(const uint8_t* data, size_t size) override { bytes_.append(data, size); }
  ByteBuffer take() { return std::move(bytes_); }

 private:
  ByteBuffer bytes_;
};

}  // namespace quorvel
