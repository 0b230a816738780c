// Binary STL: 80 zero bytes, a little-endian facet count, 50 bytes a facet.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "output/byte_sink.h"

namespace quorvel {

inline constexpr const char* kNonFiniteMessage = "Generated mesh has non-finite coordinates";

inline size_t binarySTLSize(size_t triangleCount) { return 84 + 50 * triangleCount; }

// Throws "Too many triangles for STL" past the 32-bit facet count.
void checkSTLTriangleCount(uint64_t triangleCount);

// Writes the whole file into `out`, which holds binarySTLSize(triangles.size())
// bytes: the caller sizes the memory (a script Buffer, say) and the writer
// fills it once. Throws kNonFiniteMessage when any written value (normal or
// vertex, as a float) would be NaN or infinite; `out` is then garbage.
void writeBinarySTL(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                    uint8_t* out);

// The same into a buffer of its own; throws "Too many triangles for STL"
// first.
ByteBuffer writeBinarySTL(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles);

// The same bytes handed to `sink` in blocks of about a megabyte, so that only
// one block is held; throws "Too many triangles for STL" before the first.
// On kNonFiniteMessage the sink has already taken part of the file.
void writeBinarySTL(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                    ByteSink& sink);

// The same file in parts that can be written apart, on any thread, and
// joined in order: part 0 is the header and the first facets, every part
// but the last kSTLPartFacets facets.
inline constexpr size_t kSTLPartFacets = 20000;
inline size_t stlPartCount(size_t triangleCount) {
  return triangleCount == 0 ? 1 : (triangleCount + kSTLPartFacets - 1) / kSTLPartFacets;
}
size_t stlPartSize(size_t triangleCount, size_t part);
// Writes part `part` from `at` on and returns its end; throws
// kNonFiniteMessage as the whole file does.
uint8_t* writeSTLPart(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles, size_t part,
                      uint8_t* at);

}  // namespace quorvel
