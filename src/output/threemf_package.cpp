#include "output/threemf_package.h"

#include <algorithm>
#include <stdexcept>

#include "output/threemf_model.h"
#include "output/zip_writer.h"

namespace quorvel {
namespace {

// On mesh text, level 4 packs as small as zlib's default 6 (a fifth of the
// STL's size) in about half the time; 1 to 3 are faster but an eighth larger.
constexpr int kDeflateLevel = 4;

}  // namespace

void writeThreeMfPackage(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                         const std::vector<PackageEntry>& entries, ByteSink& sink,
                         const std::vector<uint8_t>* filamentOf) {
  if (std::count_if(entries.begin(), entries.end(), [](const PackageEntry& e) { return e.isModel; }) != 1) {
    throw std::invalid_argument("A package has exactly one model entry");
  }
  const ThreeMfModelText model(vertices, triangles, filamentOf);
  const TextPieces pieces{
      model.pieceCount(),
      [&model](size_t piece) { return model.pieceBound(piece); },
      [&model](size_t piece, char* at) { return model.formatPiece(piece, at); },
  };
  ZipWriter zip(sink, kDeflateLevel);
  for (const PackageEntry& entry : entries) {
    if (entry.isModel) {
      zip.addStreamedEntry(entry.name, pieces);
    } else {
      zip.addEntry(entry.name, ByteView{entry.bytes.data(), entry.bytes.size()});
    }
  }
  zip.finish();
}

}  // namespace quorvel
