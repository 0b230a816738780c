// Deflate on many threads as zlib's own inflate reads it back: the pieces
// join into one stream whose text, size and checksum are the whole text's;
// a failing piece or sink ends the work with its error, and nothing hangs.
#include "output/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "output/byte_sink.h"

namespace quorvel {
namespace {

// Raw inflate of the whole stream; fails the test unless it ends exactly at
// the stream's end.
std::string inflateRaw(const ByteBuffer& stream, size_t expected) {
  std::string out(expected + 1, '\0');
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  zs.next_in = const_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the stream's end";
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// Pieces of text that repeats within a piece and across pieces, with empty
// pieces among them.
std::vector<std::string> somePieces(size_t count) {
  std::vector<std::string> pieces(count);
  for (size_t i = 0; i < count; ++i) {
    if (i % 7 == 3) continue;
    for (size_t line = 0; line < 2000 + 37 * i; ++line) {
      pieces[i] += "<vertex x=\"" + std::to_string(line * 0.125 + i) + "\" y=\"" + std::to_string(i) + "\"/>\n";
    }
  }
  return pieces;
}

TextPieces piecesOf(const std::vector<std::string>& texts) {
  return TextPieces{
      texts.size(),
      [&texts](size_t i) { return texts[i].size(); },
      [&texts](size_t i, char* at) {
        if (!texts[i].empty()) std::memcpy(at, texts[i].data(), texts[i].size());
        return at + texts[i].size();
      },
  };
}

TEST(ParallelDeflate, PiecesJoinIntoOneStreamOfTheWholeText) {
  for (const size_t count : {size_t{1}, size_t{2}, size_t{61}}) {
    const std::vector<std::string> texts = somePieces(count);
    std::string whole;
    for (const std::string& t : texts) whole += t;
    BufferSink sink;
    const DeflatedStream stream = deflatePieces(piecesOf(texts), 4, sink);
    const ByteBuffer bytes = sink.take();
    EXPECT_EQ(stream.size, whole.size()) << count;
    EXPECT_EQ(stream.compressedSize, bytes.size()) << count;
    EXPECT_EQ(stream.crc32, crc32_z(0, reinterpret_cast<const Bytef*>(whole.data()), whole.size())) << count;
    EXPECT_LT(bytes.size(), whole.size() / 4) << count;
    EXPECT_EQ(inflateRaw(bytes, whole.size()), whole) << count;
  }
}

// The pieces formatted on one thread, on two and on many (more than there
// are pieces, and one per core): the same bytes each time, and never more
// threads at work than asked for.
TEST(ParallelDeflate, TheBytesDoNotDependOnTheThreads) {
  const std::vector<std::string> texts = somePieces(61);
  BufferSink oneSink;
  const DeflatedStream one = deflatePieces(piecesOf(texts), 4, oneSink, 1);
  const ByteBuffer oneBytes = oneSink.take();
  for (const unsigned threads : {1u, 2u, 7u, 64u, 0u}) {
    const std::string what = std::to_string(threads) + " threads";
    std::mutex mutex;
    std::set<std::thread::id> formatting;
    TextPieces counted = piecesOf(texts);
    const auto format = counted.format;
    counted.format = [&](size_t i, char* at) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        formatting.insert(std::this_thread::get_id());
      }
      return format(i, at);
    };
    BufferSink sink;
    const DeflatedStream stream = deflatePieces(counted, 4, sink, threads);
    const ByteBuffer bytes = sink.take();
    EXPECT_EQ(stream.crc32, one.crc32) << what;
    EXPECT_EQ(stream.size, one.size) << what;
    ASSERT_EQ(bytes.size(), oneBytes.size()) << what;
    EXPECT_EQ(std::memcmp(bytes.data(), oneBytes.data(), bytes.size()), 0) << what << ": other bytes than on one thread";
    if (threads > 0) {
      EXPECT_LE(formatting.size(), threads) << what;
    }
  }
}

TEST(ParallelDeflate, EmptyTextIsAnEmptyStream) {
  BufferSink sink;
  const DeflatedStream stream = deflatePieces(TextPieces{}, 4, sink);
  EXPECT_EQ(stream.size, 0u);
  EXPECT_EQ(stream.crc32, 0u);
  EXPECT_EQ(inflateRaw(sink.take(), 0), "");
}

class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(int failAt) : failAt_(failAt) {}
  void write(const uint8_t*, size_t) override {
    if (++writes_ == failAt_) throw std::runtime_error("disk full");
  }

 private:
  int failAt_;
  int writes_ = 0;
};

TEST(ParallelDeflate, AFailingPieceOrSinkEndsTheWorkWithItsError) {
  const std::vector<std::string> texts = somePieces(80);
  TextPieces failing = piecesOf(texts);
  const auto format = failing.format;
  failing.format = [format](size_t i, char* at) {
    if (i == 50) throw std::runtime_error("Generated mesh has non-finite coordinates");
    return format(i, at);
  };
  BufferSink sink;
  try {
    deflatePieces(failing, 4, sink);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Generated mesh has non-finite coordinates");
  }
  FailingSink full(3);
  try {
    deflatePieces(piecesOf(texts), 4, full);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
}

}  // namespace
}  // namespace quorvel
