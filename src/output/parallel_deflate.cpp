// At most two pieces per thread are in flight, so the memory held is a few
// megabytes per core, whatever the text's size. Without threads the pieces
// are made one after the other, one in memory at a time.
#include "output/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "common/threads.h"
#if QUORVEL_THREADS
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace quorvel {
namespace {

uint32_t crcOf(const uint8_t* data, size_t size) { return static_cast<uint32_t>(crc32_z(0, data, size)); }

// A raw stream: no header, a window of 32 KiB.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

// Deflates `size` bytes at `text` as one piece of a stream: ended by a full
// flush, or by the stream's end when `last`. zlib counts in 32 bits; pieces
// are megabytes. out(room) gives where the bound's `room` bytes may go;
// returns how many were written there.
template <class Out>
size_t deflateInto(const uint8_t* text, size_t size, int level, bool last, Out&& out) {
  if (size > (1u << 30)) throw std::runtime_error("A piece of deflate input is over 1 GiB");
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("Failed to start deflate");
  }
  // A full flush adds an empty stored block to what the bound allows.
  const size_t room = deflateBound(&zs, static_cast<uLong>(size)) + 64;
  uint8_t* to = nullptr;
  try {
    to = out(room);
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  zs.next_in = const_cast<Bytef*>(text);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = to;
  zs.avail_out = static_cast<uInt>(room);
  const int status = deflate(&zs, last ? Z_FINISH : Z_FULL_FLUSH);
  const size_t written = zs.total_out;
  const bool whole = zs.avail_in == 0 && zs.avail_out != 0;
  deflateEnd(&zs);
  if (!whole || status != (last ? Z_STREAM_END : Z_OK)) throw std::runtime_error("Deflate failed");
  return written;
}

#if QUORVEL_THREADS
struct Piece {
  ByteBuffer compressed;
  uint32_t crc32 = 0;
  size_t size = 0;
  std::exception_ptr error;
  bool ready = false;
};

// The same into `scratch` (kept between pieces, so that its megabyte is not
// mapped afresh each time), the piece keeping only its bytes.
ByteBuffer deflatePiece(const uint8_t* text, size_t size, int level, bool last, ByteBuffer& scratch) {
  const size_t written = deflateInto(text, size, level, last, [&scratch](size_t room) {
    scratch.reserve(room);
    return scratch.data();
  });
  ByteBuffer exact;
  exact.append(scratch.data(), written);
  return exact;
}

// Piece i formatted into `text`, checksummed and deflated through
// `scratch` (both kept between calls for their memory); a failure is kept
// in the piece.
Piece makePiece(const TextPieces& pieces, size_t i, int level, ByteBuffer& text, ByteBuffer& scratch) {
  Piece result;
  try {
    // At least a byte, so that even an empty piece is formatted somewhere.
    text.reserve(std::max<size_t>(pieces.bound(i), 1));
    char* const start = reinterpret_cast<char*>(text.data());
    result.size = static_cast<size_t>(pieces.format(i, start) - start);
    const auto* bytes = reinterpret_cast<const uint8_t*>(start);
    result.crc32 = crcOf(bytes, result.size);
    result.compressed = deflatePiece(bytes, result.size, level, i + 1 == pieces.count, scratch);
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

// Hands a finished piece to the sink and counts it into the stream.
void writePiece(const Piece& piece, ByteSink& sink, DeflatedStream& stream) {
  if (piece.error) std::rethrow_exception(piece.error);
  sink.write(piece.compressed.data(), piece.compressed.size());
  stream.crc32 = static_cast<uint32_t>(crc32_combine(stream.crc32, piece.crc32, static_cast<z_off_t>(piece.size)));
  stream.size += piece.size;
  stream.compressedSize += piece.compressed.size();
}
#endif

}  // namespace

DeflatedStream deflatePieces(const TextPieces& pieces, int level, ByteSink& sink, unsigned threads) {
  DeflatedStream stream;
  if (pieces.count == 0) return deflateWhole(ByteView{}, level, sink);
#if !QUORVEL_THREADS
  // One piece at a time: deflated straight into the sink's room, with no
  // copy of its own between.
  static_cast<void>(threads);
  ByteBuffer text;
  for (size_t i = 0; i < pieces.count; ++i) {
    text.reserve(std::max<size_t>(pieces.bound(i), 1));
    char* const start = reinterpret_cast<char*>(text.data());
    const size_t size = static_cast<size_t>(pieces.format(i, start) - start);
    const auto* bytes = reinterpret_cast<const uint8_t*>(start);
    const size_t written =
        deflateInto(bytes, size, level, i + 1 == pieces.count, [&sink](size_t room) { return sink.room(room); });
    sink.commit(written);
    stream.crc32 = static_cast<uint32_t>(crc32_combine(stream.crc32, crcOf(bytes, size), static_cast<z_off_t>(size)));
    stream.size += size;
    stream.compressedSize += written;
  }
  return stream;
#else
  const unsigned most = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  const size_t workers = std::min<size_t>(most, pieces.count);
  const size_t window = 2 * workers;

  std::vector<Piece> done(pieces.count);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;
  size_t written = 0;
  bool stop = false;

  auto work = [&] {
    ByteBuffer text;
    ByteBuffer scratch;
    for (;;) {
      size_t piece;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next == pieces.count || next < written + window; });
        if (stop || next == pieces.count) return;
        piece = next++;
      }
      Piece result = makePiece(pieces, piece, level, text, scratch);
      std::lock_guard<std::mutex> lock(mutex);
      result.ready = true;
      done[piece] = std::move(result);
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  auto stopPool = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& t : pool) t.join();
    pool.clear();
  };
  try {
    for (size_t i = 0; i < workers; ++i) pool.emplace_back(work);
    for (size_t i = 0; i < pieces.count; ++i) {
      Piece piece;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done[i].ready; });
        piece = std::move(done[i]);
      }
      writePiece(piece, sink, stream);
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++written;
      }
      changed.notify_all();
    }
  } catch (...) {
    stopPool();
    throw;
  }
  stopPool();
  return stream;
#endif
}

DeflatedStream deflateWhole(ByteView bytes, int level, ByteSink& sink) {
  DeflatedStream stream;
  stream.compressedSize =
      deflateInto(bytes.data, bytes.size, level, true, [&sink](size_t room) { return sink.room(room); });
  sink.commit(stream.compressedSize);
  stream.crc32 = crcOf(bytes.data, bytes.size);
  stream.size = bytes.size;
  return stream;
}

}  // namespace quorvel
