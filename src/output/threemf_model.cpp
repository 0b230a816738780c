// One pass to number the used vertices, a bound on each piece's length,
// then every number formatted straight into place.
#include "output/threemf_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "common/number_text.h"
#include "output/stl_writer.h"

namespace quorvel {
namespace {

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" xml:lang=\"en-US\""
    " xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
    "<resources>\n"
    "<object id=\"1\" type=\"model\">\n"
    "<mesh>\n"
    "<vertices>\n";
// A painted model declares the namespace of PrusaSlicer's paint attribute.
constexpr std::string_view kPaintedHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" xml:lang=\"en-US\""
    " xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\""
    " xmlns:slic3rpe=\"http://schemas.slic3r.org/3mf/2017/06\">\n"
    "<resources>\n"
    "<object id=\"1\" type=\"model\">\n"
    "<mesh>\n"
    "<vertices>\n";
// The paint of a triangle for PrusaSlicer, then for Bambu Studio and
// OrcaSlicer, which read the same code under their own name.
constexpr std::string_view kPaintPrusa = "\" slic3rpe:mmu_segmentation=\"";
constexpr std::string_view kPaintBambu = "\" paint_color=\"";
constexpr size_t kMaxPaintCode = 2;
constexpr std::string_view kMiddle =
    "</vertices>\n"
    "<triangles>\n";
constexpr std::string_view kTail =
    "</triangles>\n"
    "</mesh>\n"
    "</object>\n"
    "</resources>\n"
    "<build>\n"
    "<item objectid=\"1\"/>\n"
    "</build>\n"
    "</model>\n";

constexpr std::string_view kVertexX = "<vertex x=\"";
constexpr std::string_view kVertexY = "\" y=\"";
constexpr std::string_view kVertexZ = "\" z=\"";
constexpr std::string_view kTriangleV1 = "<triangle v1=\"";
constexpr std::string_view kTriangleV2 = "\" v2=\"";
constexpr std::string_view kTriangleV3 = "\" v3=\"";
constexpr std::string_view kClose = "\"/>\n";

// The longest shortest-round-trip float, e.g. "-1.17549435e-38".
constexpr size_t kMaxFloatChars = 15;

constexpr uint32_t kUnnumbered = UINT32_MAX;

size_t decimalDigits(uint32_t v) {
  size_t digits = 1;
  while (v >= 10) {
    v /= 10;
    ++digits;
  }
  return digits;
}

inline char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The caller has room for kMaxFloatChars, which every float fits.
inline char* putFloat(char* at, float value) { return shortestChars(at, at + kMaxFloatChars, value); }

inline char* putIndex(char* at, uint32_t value) { return std::to_chars(at, at + 10, value).ptr; }

// Lines per piece: about a megabyte of text, many pieces for many threads.
constexpr size_t kLinesPerPiece = 16384;

size_t piecesFor(size_t lines) { return lines == 0 ? 1 : (lines + kLinesPerPiece - 1) / kLinesPerPiece; }

constexpr size_t kVertexLine = kVertexX.size() + kVertexY.size() + kVertexZ.size() + kClose.size() + 3 * kMaxFloatChars;

}  // namespace

std::string paintCode(uint32_t extruder) {
  if (extruder < 1 || extruder > 16) throw std::invalid_argument("A painted extruder is 1 to 16");
  // Unsplit triangle, its two split bits 0, then the state in two bits, or
  // for 3 and more the marker 11 and four bits of state - 3; the bits go
  // into nibbles from the lowest bit up and the nibbles are written last
  // first.
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (extruder <= 2) return std::string(1, kHex[extruder << 2]);
  return std::string{kHex[extruder - 3], 'C'};
}

ThreeMfModelText::ThreeMfModelText(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                                   const std::vector<uint8_t>* filamentOf)
    : vertices_(vertices), triangles_(triangles), filamentOf_(filamentOf), number_(vertices.size(), kUnnumbered) {
  if (filamentOf_) {
    if (filamentOf_->size() != triangles.size()) throw std::invalid_argument("One filament per triangle");
    for (uint32_t f = 0; f < codes_.size(); ++f) codes_[f] = paintCode(f + 1);
    for (const uint8_t f : *filamentOf_) {
      if (f >= codes_.size()) throw std::invalid_argument("A triangle's filament is past the eighth");
    }
  }
  reserveLarge(used_, std::min(vertices.size(), 3 * triangles.size()));
  for (const Triangle& t : triangles) {
    if (t.a >= vertices.size() || t.b >= vertices.size() || t.c >= vertices.size()) {
      throw std::invalid_argument("Triangle refers to a vertex that does not exist");
    }
    if (t.a == t.b || t.b == t.c || t.a == t.c) throw std::invalid_argument("Triangle uses one vertex twice");
    for (const uint32_t v : {t.a, t.b, t.c}) {
      if (number_[v] == kUnnumbered) {
        number_[v] = static_cast<uint32_t>(used_.size());
        used_.push_back(v);
      }
    }
  }
  // The triangles' indices are bounded by the width of the largest one.
  indexChars_ = used_.empty() ? 1 : decimalDigits(static_cast<uint32_t>(used_.size() - 1));
  vertexPieces_ = piecesFor(used_.size());
  trianglePieces_ = piecesFor(triangles.size());
}

// Exact but for the floats' lengths.
size_t ThreeMfModelText::pieceBound(size_t piece) const {
  if (piece < vertexPieces_) {
    const size_t first = piece * kLinesPerPiece;
    const size_t lines = std::min(kLinesPerPiece, used_.size() - first);
    return (piece == 0 ? head().size() : 0) + lines * kVertexLine;
  }
  const size_t first = (piece - vertexPieces_) * kLinesPerPiece;
  const size_t lines = std::min(kLinesPerPiece, triangles_.size() - first);
  const size_t paint =
      filamentOf_ ? kPaintPrusa.size() + kPaintBambu.size() + 2 * kMaxPaintCode : 0;
  const size_t triangleLine =
      kTriangleV1.size() + kTriangleV2.size() + kTriangleV3.size() + kClose.size() + 3 * indexChars_ + paint;
  return (first == 0 ? kMiddle.size() : 0) + lines * triangleLine +
         (piece + 1 == pieceCount() ? kTail.size() : 0);
}

char* ThreeMfModelText::formatPiece(size_t piece, char* at) const {
  if (piece < vertexPieces_) {
    if (piece == 0) at = put(at, head());
    const size_t first = piece * kLinesPerPiece;
    const size_t end = std::min(first + kLinesPerPiece, used_.size());
    for (size_t i = first; i < end; ++i) {
      const Vec3& p = vertices_[used_[i]];
      const float x = static_cast<float>(p.x);
      const float y = static_cast<float>(p.y);
      const float z = static_cast<float>(p.z);
      // As in the STL writer: NaN, infinities and doubles beyond the float
      // range would load as garbage, so the file is refused.
      if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) throw std::runtime_error(kNonFiniteMessage);
      at = put(at, kVertexX);
      at = putFloat(at, x);
      at = put(at, kVertexY);
      at = putFloat(at, y);
      at = put(at, kVertexZ);
      at = putFloat(at, z);
      at = put(at, kClose);
    }
    return at;
  }
  const size_t first = (piece - vertexPieces_) * kLinesPerPiece;
  const size_t end = std::min(first + kLinesPerPiece, triangles_.size());
  if (first == 0) at = put(at, kMiddle);
  for (size_t i = first; i < end; ++i) {
    const Triangle& t = triangles_[i];
    at = put(at, kTriangleV1);
    at = putIndex(at, number_[t.a]);
    at = put(at, kTriangleV2);
    at = putIndex(at, number_[t.b]);
    at = put(at, kTriangleV3);
    at = putIndex(at, number_[t.c]);
    if (filamentOf_) {
      const std::string& code = codes_[(*filamentOf_)[i]];
      at = put(at, kPaintPrusa);
      at = put(at, code);
      at = put(at, kPaintBambu);
      at = put(at, code);
    }
    at = put(at, kClose);
  }
  if (piece + 1 == pieceCount()) at = put(at, kTail);
  return at;
}

std::string_view ThreeMfModelText::head() const { return filamentOf_ ? kPaintedHead : kHead; }

ByteBuffer writeThreeMfModel(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                             const std::vector<uint8_t>* filamentOf) {
  const ThreeMfModelText text(vertices, triangles, filamentOf);
  size_t bound = 0;
  for (size_t piece = 0; piece < text.pieceCount(); ++piece) bound += text.pieceBound(piece);
  // The text is formatted into the reserved space and taken into the buffer's
  // size once at the end; within its capacity, extend() moves nothing.
  ByteBuffer out;
  out.reserve(bound);
  char* const start = reinterpret_cast<char*>(out.data());
  char* at = start;
  for (size_t piece = 0; piece < text.pieceCount(); ++piece) at = text.formatPiece(piece, at);
  out.extend(static_cast<size_t>(at - start));
  return out;
}

}  // namespace quorvel
