// Deflate on every core: a text made in pieces, each piece formatted and
// deflated on its own by a pool of threads, the compressed pieces handed to
// the sink in order on the calling thread. Each piece but the last ends in a
// full flush, so that the joined pieces are one valid deflate stream; the
// checksum is combined from the pieces' own (crc32_combine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "output/byte_sink.h"

namespace quorvel {

struct DeflatedStream {
  uint32_t crc32 = 0;           // of the text
  uint64_t size = 0;            // of the text
  uint64_t compressedSize = 0;  // of what the sink took
};

struct TextPieces {
  size_t count = 0;
  // The most bytes piece i can take.
  std::function<size_t(size_t)> bound;
  // Writes piece i from `at` on and returns its end; may throw. Called on
  // the pool's threads, several pieces at once.
  std::function<char*(size_t, char*)> format;
};

// The raw deflate stream (no zlib or gzip wrapper) of the pieces' text at
// zlib's `level`, on at most `threads` threads (0: one per core). The bytes
// depend on the pieces alone, never on the number of threads. A failure of
// a piece or of the sink stops the pool and is thrown here; the sink may
// then have taken part of the stream.
DeflatedStream deflatePieces(const TextPieces& pieces, int level, ByteSink& sink, unsigned threads = 0);

// One buffer deflated whole, for the small entries of a package.
DeflatedStream deflateWhole(ByteView bytes, int level, ByteSink& sink);

}  // namespace quorvel
