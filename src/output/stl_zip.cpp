#include "output/stl_zip.h"

#include "output/stl_writer.h"
#include "output/zip_writer.h"

namespace quorvel {
namespace {

// As the 3MF's model: level 4 packs about as small as zlib's default in
// half the time.
constexpr int kDeflateLevel = 4;

}  // namespace

void writeSTLZip(const std::vector<Vec3>& vertices, const std::vector<STLEntry>& entries, ByteSink& sink) {
  ZipWriter zip(sink, kDeflateLevel);
  for (const STLEntry& entry : entries) {
    const std::vector<Triangle>& triangles = *entry.triangles;
    checkSTLTriangleCount(triangles.size());
    const TextPieces pieces{
        stlPartCount(triangles.size()),
        [&triangles](size_t part) { return stlPartSize(triangles.size(), part); },
        [&vertices, &triangles](size_t part, char* at) {
          return reinterpret_cast<char*>(writeSTLPart(vertices, triangles, part, reinterpret_cast<uint8_t*>(at)));
        },
    };
    zip.addStreamedEntry(entry.name, pieces);
  }
  zip.finish();
}

}  // namespace quorvel
