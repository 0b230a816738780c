// A colour lamp's files: the paint code each triangle of the 3MF carries,
// read back by the slicers' own rule; the painted model text beside the
// plain one; and the zip of one STL per filament, read back entry by entry.
#include "output/threemf_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "output/byte_sink.h"
#include "output/stl_writer.h"
#include "output/stl_zip.h"
#include "output/zip_reader.h"

namespace quorvel {
namespace {

// The slicers' reading of a triangle's paint (their triangle selector's
// deserialisation), for an unsplit triangle: the hex digits' nibbles from
// the last digit to the first, each nibble's bits from the lowest up, make
// the bit stream; two bits of split sides (0 here), then two bits of state,
// where 3 says four more bits follow holding state - 3. -1 for a code that
// does not read so.
int readPaint(const std::string& code) {
  std::vector<bool> bits;
  for (auto digit = code.rbegin(); digit != code.rend(); ++digit) {
    const char c = *digit;
    const int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (nibble < 0) return -1;
    for (int b = 0; b < 4; ++b) bits.push_back((nibble >> b) & 1);
  }
  size_t at = 0;
  auto take = [&](int count) {
    int value = 0;
    for (int b = 0; b < count; ++b, ++at) {
      if (at >= bits.size()) return -1;
      value |= bits[at] << b;
    }
    return value;
  };
  if (take(2) != 0) return -1;
  const int state = take(2);
  if (state < 3) return at == bits.size() || bits.size() - at < 4 ? state : -1;
  const int more = take(4);
  return more < 0 || at != bits.size() ? -1 : more + 3;
}

TEST(PaintCode, ReadsBackAsItsExtruder) {
  // The codes PrusaSlicer writes for extruders 1 to 8.
  const std::vector<std::string> written{"4", "8", "0C", "1C", "2C", "3C", "4C", "5C"};
  for (uint32_t extruder = 1; extruder <= 16; ++extruder) {
    const std::string code = paintCode(extruder);
    EXPECT_EQ(readPaint(code), static_cast<int>(extruder)) << code;
    if (extruder <= written.size()) {
      EXPECT_EQ(code, written[extruder - 1]);
    }
  }
  EXPECT_THROW(paintCode(0), std::invalid_argument);
  EXPECT_THROW(paintCode(17), std::invalid_argument);
}

std::string textOf(const ByteBuffer& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

// A tetrahedron, then as many more of it as pass the text's piece size, so
// that the bounds of several pieces are tried with the longest codes.
struct Solid {
  std::vector<Vec3> vertices{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
  std::vector<Triangle> triangles{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
};

std::vector<std::string> triangleLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = text.find("<triangle "); at != std::string::npos; at = text.find("<triangle ", at + 1)) {
    lines.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return lines;
}

TEST(PaintedModel, EachTriangleCarriesItsFilamentForBothSlicerFamilies) {
  const Solid solid;
  const std::vector<uint8_t> filamentOf{0, 1, 2, 7};
  const std::string plain = textOf(writeThreeMfModel(solid.vertices, solid.triangles));
  const std::string painted = textOf(writeThreeMfModel(solid.vertices, solid.triangles, &filamentOf));

  EXPECT_EQ(plain.find("slic3rpe"), std::string::npos);
  EXPECT_EQ(plain.find("paint_color"), std::string::npos);
  EXPECT_NE(painted.find("<model unit=\"millimeter\" xml:lang=\"en-US\""
                         " xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\""
                         " xmlns:slic3rpe=\"http://schemas.slic3r.org/3mf/2017/06\">\n"),
            std::string::npos);
  const std::vector<std::string> plainLines = triangleLines(plain);
  const std::vector<std::string> lines = triangleLines(painted);
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_EQ(plainLines.size(), 4u);
  for (size_t t = 0; t < lines.size(); ++t) {
    const std::string code = paintCode(filamentOf[t] + 1u);
    // The plain line's vertices, then the two attributes, then its close.
    const std::string head = plainLines[t].substr(0, plainLines[t].size() - 2);
    EXPECT_EQ(lines[t], head + " slic3rpe:mmu_segmentation=\"" + code + "\" paint_color=\"" + code + "\"/>");
  }
  // Everything but the head and the triangles' attributes is the plain text.
  std::string stripped = painted;
  for (const std::string attribute : {" slic3rpe:mmu_segmentation=\"", " paint_color=\""}) {
    for (size_t at = stripped.find(attribute); at != std::string::npos; at = stripped.find(attribute)) {
      stripped.erase(at, stripped.find('"', at + attribute.size()) + 1 - at);
    }
  }
  const std::string ns = " xmlns:slic3rpe=\"http://schemas.slic3r.org/3mf/2017/06\"";
  stripped.erase(stripped.find(ns), ns.size());
  EXPECT_EQ(stripped, plain);

  const std::vector<uint8_t> tooFew{0, 1};
  const std::vector<uint8_t> ninth{0, 1, 2, 8};
  EXPECT_THROW(writeThreeMfModel(solid.vertices, solid.triangles, &tooFew), std::invalid_argument);
  EXPECT_THROW(writeThreeMfModel(solid.vertices, solid.triangles, &ninth), std::invalid_argument);
}

TEST(PaintedModel, PiecesStayWithinTheirBounds) {
  Solid solid;
  const size_t copies = 20000;
  std::vector<uint8_t> filamentOf;
  std::vector<Triangle> triangles;
  for (size_t k = 0; k < copies; ++k) {
    for (const Triangle& t : solid.triangles) {
      triangles.push_back(t);
      filamentOf.push_back(static_cast<uint8_t>(7 - k % 2));
    }
  }
  const ThreeMfModelText text(solid.vertices, triangles, &filamentOf);
  ASSERT_GT(text.pieceCount(), 2u);
  size_t total = 0;
  for (size_t piece = 0; piece < text.pieceCount(); ++piece) {
    std::vector<char> room(text.pieceBound(piece) + 64, '\0');
    const size_t written = static_cast<size_t>(text.formatPiece(piece, room.data()) - room.data());
    EXPECT_LE(written, text.pieceBound(piece)) << "piece " << piece;
    total += written;
  }
  EXPECT_EQ(total, writeThreeMfModel(solid.vertices, triangles, &filamentOf).size());
}

TEST(STLZip, EachEntryIsItsPiecesSTL) {
  std::vector<Vec3> vertices;
  for (int k = 0; k < 200; ++k) vertices.push_back({k * 0.5, k * k * 0.01, -k * 0.25});
  // One piece over several of the STL's parts, one small, one empty.
  std::vector<Triangle> large;
  for (uint32_t k = 0; k < 2 * kSTLPartFacets + 7; ++k) large.push_back({k % 198, k % 198 + 1, k % 198 + 2});
  const std::vector<Triangle> small{{0, 5, 9}, {9, 5, 0}};
  const std::vector<Triangle> empty;
  BufferSink sink;
  writeSTLZip(vertices, {{"lamp-1-ffffff.stl", &large}, {"lamp-2-2050c0.stl", &small}, {"none.stl", &empty}},
              sink);
  const ByteBuffer archive = sink.take();
  const ZipReader reader(ByteView{archive.data(), archive.size()});
  ASSERT_EQ(reader.entries().size(), 3u);
  const std::vector<std::pair<std::string, const std::vector<Triangle>*>> expected{
      {"lamp-1-ffffff.stl", &large}, {"lamp-2-2050c0.stl", &small}, {"none.stl", &empty}};
  for (size_t e = 0; e < expected.size(); ++e) {
    const ZipReader::Entry& entry = reader.entries()[e];
    EXPECT_EQ(entry.name, expected[e].first);
    EXPECT_EQ(entry.method, 8) << "deflated";
    const ByteBuffer bytes = reader.read(entry, 1u << 30);
    const ByteBuffer stl = writeBinarySTL(vertices, *expected[e].second);
    ASSERT_EQ(bytes.size(), stl.size()) << entry.name;
    EXPECT_EQ(0, std::memcmp(bytes.data(), stl.data(), stl.size())) << entry.name;
  }
}

TEST(STLZip, RefusesWhatTheSTLWriterRefuses) {
  const std::vector<Vec3> vertices{{0, 0, 0}, {1e300, 0, 0}, {0, 1, 0}};
  const std::vector<Triangle> triangles{{0, 1, 2}};
  BufferSink sink;
  EXPECT_THROW(writeSTLZip(vertices, {{"a.stl", &triangles}}, sink), std::runtime_error);
}

}  // namespace
}  // namespace quorvel
