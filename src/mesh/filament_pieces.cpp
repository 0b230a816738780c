// A piece is its filament's triangles but the steps, plus its walls. Where two of its cells
// touch at one grid point only, the radial edge there would join four of
// its triangles; each cell's fan around the point's two vertices then takes
// vertices of its own (at the same places), found by walking the fan over
// the edges it shares, never the radial one.
#include "mesh/filament_pieces.h"

#include <numeric>
#include <stdexcept>
#include <unordered_map>

namespace quorvel {
namespace {

void checkMarks(const std::vector<Triangle>& triangles, const std::vector<uint8_t>& filamentOf,
                const std::vector<ZoneWall>& walls, size_t filaments) {
  if (filamentOf.size() != triangles.size()) throw std::invalid_argument("One filament per triangle");
  for (const uint8_t f : filamentOf) {
    if ((f & ~kStepFace) >= filaments) throw std::invalid_argument("A triangle's filament is not in the list");
  }
  for (const ZoneWall& wall : walls) {
    if (wall.filament >= filaments || wall.other >= filaments) {
      throw std::invalid_argument("A wall's filament is not in the list");
    }
  }
}

bool has(const Triangle& t, uint32_t v) { return t.a == v || t.b == v || t.c == v; }

// Whether t and u share a vertex other than `v` and `skip`.
bool shareOther(const Triangle& t, const Triangle& u, uint32_t v, uint32_t skip) {
  for (const uint32_t w : {t.a, t.b, t.c}) {
    if (w != v && w != skip && has(u, w)) return true;
  }
  return false;
}

uint32_t root(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// Gives every fan of `piece` around a corner vertex but the first a copy of
// that vertex. The fans are all found on the piece as it came, then renamed.
void splitCorners(std::vector<Triangle>& piece, const std::vector<std::pair<uint32_t, uint32_t>>& cornerPoints,
                  std::vector<Vec3>& vertices) {
  std::unordered_map<uint32_t, uint32_t> partner;
  for (const auto& [outer, inner] : cornerPoints) {
    partner.emplace(outer, inner);
    partner.emplace(inner, outer);
  }
  std::unordered_map<uint32_t, std::vector<uint32_t>> around;
  for (uint32_t t = 0; t < piece.size(); ++t) {
    for (const uint32_t v : {piece[t].a, piece[t].b, piece[t].c}) {
      if (partner.count(v)) around[v].push_back(t);
    }
  }
  struct Rename {
    uint32_t triangle;
    uint32_t from;
    uint32_t to;
  };
  std::vector<Rename> renames;
  for (const auto& [v, fan] : around) {
    const uint32_t skip = partner.at(v);
    std::vector<uint32_t> parent(fan.size());
    std::iota(parent.begin(), parent.end(), 0u);
    for (uint32_t i = 0; i < fan.size(); ++i) {
      for (uint32_t k = i + 1; k < fan.size(); ++k) {
        if (shareOther(piece[fan[i]], piece[fan[k]], v, skip)) parent[root(parent, k)] = root(parent, i);
      }
    }
    std::unordered_map<uint32_t, uint32_t> copyOf;  // fan root -> vertex
    const uint32_t first = root(parent, 0);
    for (uint32_t i = 0; i < fan.size(); ++i) {
      const uint32_t group = root(parent, i);
      if (group == first) continue;
      auto [at, added] = copyOf.emplace(group, 0);
      if (added) {
        at->second = static_cast<uint32_t>(vertices.size());
        vertices.push_back(vertices[v]);
      }
      renames.push_back({fan[i], v, at->second});
    }
  }
  for (const Rename& r : renames) {
    Triangle& t = piece[r.triangle];
    if (t.a == r.from) t.a = r.to;
    if (t.b == r.from) t.b = r.to;
    if (t.c == r.from) t.c = r.to;
  }
}

double tetraVolume6(const std::vector<Vec3>& v, const Triangle& t) {
  const Vec3& a = v[t.a];
  const Vec3& b = v[t.b];
  const Vec3& c = v[t.c];
  return a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) + a.z * (b.x * c.y - b.y * c.x);
}

}  // namespace

FilamentPieces splitByFilament(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                               const std::vector<uint8_t>& filamentOf, const std::vector<ZoneWall>& walls,
                               const std::vector<std::pair<uint32_t, uint32_t>>& cornerPoints, size_t filaments) {
  checkMarks(triangles, filamentOf, walls, filaments);
  FilamentPieces pieces;
  pieces.vertices = vertices;
  pieces.triangles.resize(filaments);
  std::vector<size_t> counts(filaments, 0);
  for (const uint8_t f : filamentOf) {
    if (!(f & kStepFace)) ++counts[f];
  }
  for (const ZoneWall& wall : walls) counts[wall.filament] += 2;
  for (size_t f = 0; f < filaments; ++f) pieces.triangles[f].reserve(counts[f]);
  for (size_t t = 0; t < triangles.size(); ++t) {
    if (filamentOf[t] & kStepFace) continue;
    pieces.triangles[filamentOf[t]].push_back(triangles[t]);
  }
  for (const ZoneWall& wall : walls) {
    pieces.triangles[wall.filament].push_back(wall.first);
    pieces.triangles[wall.filament].push_back(wall.second);
  }
  if (!cornerPoints.empty()) {
    for (std::vector<Triangle>& piece : pieces.triangles) splitCorners(piece, cornerPoints, pieces.vertices);
  }
  return pieces;
}

std::vector<double> pieceVolumes(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                                 const std::vector<uint8_t>& filamentOf, const std::vector<ZoneWall>& walls,
                                 size_t filaments) {
  checkMarks(triangles, filamentOf, walls, filaments);
  std::vector<double> volume(filaments, 0.0);
  for (size_t t = 0; t < triangles.size(); ++t) {
    if (filamentOf[t] & kStepFace) continue;
    volume[filamentOf[t]] += tetraVolume6(vertices, triangles[t]);
  }
  for (const ZoneWall& wall : walls) {
    volume[wall.filament] += tetraVolume6(vertices, wall.first) + tetraVolume6(vertices, wall.second);
  }
  for (double& v : volume) v /= 6.0;
  return volume;
}

}  // namespace quorvel
