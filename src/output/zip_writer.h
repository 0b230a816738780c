// A zip archive written front to back into a sink, deflated entries only,
// with no ZIP64 records (which some package readers lack): every size and
// offset must fit in 32 bits, or the archive is refused. Every entry gets
// the same time, 1980-01-01 00:00 in the DOS fields, so that the same
// entries always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"
#include "output/byte_sink.h"
#include "output/parallel_deflate.h"

namespace quorvel {

class ZipWriter {
 public:
  ZipWriter(ByteSink& sink, int level) : out_(sink), level_(level) {}

  // An entry whose bytes are all here: deflated in memory first, so its
  // local header carries its sizes.
  void addEntry(const std::string& name, ByteView bytes);
  // An entry made in pieces and deflated as they come: its checksum and
  // sizes follow its data in a data descriptor, which zip readers (3MF's
  // among them) are required to take.
  void addStreamedEntry(const std::string& name, const TextPieces& pieces);
  // The central directory and its end record; nothing may be added after.
  void finish();

 private:
  struct Entry {
    std::string name;
    uint16_t flags;
    DeflatedStream stream;
    uint64_t offset;
  };
  // Counts what passes, for the offsets.
  class Counting final : public ByteSink {
   public:
    explicit Counting(ByteSink& sink) : sink_(sink) {}
    void write(const uint8_t* data, size_t size) override {
      sink_.write(data, size);
      count += size;
    }
    uint64_t count = 0;

   private:
    ByteSink& sink_;
  };

  void writeLocalHeader(const Entry& entry);

  Counting out_;
  int level_;
  std::vector<Entry> entries_;
};

}  // namespace quorvel
