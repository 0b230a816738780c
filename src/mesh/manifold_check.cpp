// Edge-use check. The fast path counts edges grouped by their smaller vertex
// index (a counting sort, no hashing) and only answers "all edges used
// twice". When it finds a faulty edge, the report is rebuilt on a model of
// the chained hash map whose visiting order defines which ten edges the
// report samples, so the message is the same whatever the fast path does.
#include "mesh/manifold_check.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/memory.h"

namespace quorvel {
namespace {

constexpr uint32_t kNil = 0xFFFFFFFFu;

// Index is the width of the group starts: 32 bits while the half-edges fit,
// which halves the one array of the vertex count's length.
template <typename Index>
bool allEdgesUsedTwice(size_t vertexCount, const std::vector<Triangle>& triangles) {
  std::vector<Index> start(vertexCount + 2, 0);
  auto forEachEdge = [&](auto&& visit) {
    for (const Triangle& t : triangles) {
      visit(t.a, t.b);
      visit(t.b, t.c);
      visit(t.c, t.a);
    }
  };
  forEachEdge([&](uint32_t i, uint32_t j) { ++start[(i < j ? i : j) + 2]; });
  for (size_t v = 2; v < start.size(); ++v) start[v] += start[v - 1];
  // start[v + 1] is now the write cursor of vertex v's group.
  const size_t halfEdges = triangles.size() * 3;
  std::unique_ptr<uint32_t[]> partnerStore(new uint32_t[halfEdges]);  // every slot is written below
  adviseHugePages(partnerStore.get(), halfEdges * sizeof(uint32_t));
  uint32_t* partner = partnerStore.get();
  forEachEdge([&](uint32_t i, uint32_t j) {
    const uint32_t lo = i < j ? i : j;
    partner[start[lo + 1]++] = i < j ? j : i;
  });
  // Groups are tiny (a vertex's higher neighbours, each twice): sort each in
  // place and check that every run has length exactly 2.
  for (size_t v = 0; v < vertexCount; ++v) {
    uint32_t* first = partner + start[v];
    uint32_t* last = partner + start[v + 1];
    for (uint32_t* p = first + 1; p < last; ++p) {
      const uint32_t x = *p;
      uint32_t* q = p;
      for (; q > first && q[-1] > x; --q) *q = q[-1];
      *q = x;
    }
    for (uint32_t* p = first; p < last; p += 2) {
      if (p + 1 == last || p[0] != p[1] || (p + 2 < last && p[2] == p[0])) return false;
    }
  }
  return true;
}

// A chained map from edge key to use count with a power-of-two bucket count,
// maximum load factor 1 and one sequence of entries in which each bucket's
// entries stand together: the visiting order of the report.
class EdgeUseMap {
 public:
  struct Entry {
    uint32_t first;
    uint32_t second;
    int32_t count;
    uint32_t prev;
    uint32_t next;
  };

  explicit EdgeUseMap(size_t reserveFor) {
    size_t buckets = 8;
    if (reserveFor > buckets) buckets = nextPowerOfTwo(reserveFor);
    resetBuckets(buckets);
  }

  void increment(uint32_t first, uint32_t second) {
    const uint64_t hash = hashOf(first, second);
    const size_t b = hash & (lo_.size() - 1);
    for (uint32_t e = lo_[b]; e != kNil; e = entries_[e].next) {
      if (entries_[e].first == first && entries_[e].second == second) {
        ++entries_[e].count;
        return;
      }
      if (e == hi_[b]) break;
    }
    if (entries_.size() + 1 > lo_.size()) grow(entries_.size() + 1);
    const uint32_t e = static_cast<uint32_t>(entries_.size());
    entries_.push_back({first, second, 1, kNil, kNil});
    place(e, hash & (lo_.size() - 1));
  }

  uint32_t front() const { return head_; }
  const Entry& at(uint32_t e) const { return entries_[e]; }

 private:
  static uint64_t hashOf(uint32_t first, uint32_t second) {
    return static_cast<uint64_t>(first) * 1315423911ull ^ static_cast<uint64_t>(second);
  }

  static size_t nextPowerOfTwo(size_t n) {
    size_t p = 1;
    while (p < n) p *= 2;
    return p;
  }

  void resetBuckets(size_t count) {
    lo_.assign(count, kNil);
    hi_.assign(count, kNil);
  }

  void unlink(uint32_t e) {
    Entry& x = entries_[e];
    if (x.prev != kNil) entries_[x.prev].next = x.next; else head_ = x.next;
    if (x.next != kNil) entries_[x.next].prev = x.prev; else tail_ = x.prev;
    x.prev = x.next = kNil;
  }

  void insertBefore(uint32_t e, uint32_t before) {
    Entry& x = entries_[e];
    Entry& y = entries_[before];
    x.prev = y.prev;
    x.next = before;
    if (y.prev != kNil) entries_[y.prev].next = e; else head_ = e;
    y.prev = e;
  }

  void append(uint32_t e) {
    Entry& x = entries_[e];
    x.prev = tail_;
    x.next = kNil;
    if (tail_ != kNil) entries_[tail_].next = e; else head_ = e;
    tail_ = e;
  }

  // A new key goes to the end of the sequence if its bucket is empty, else
  // immediately before the bucket's first entry.
  void place(uint32_t e, size_t b) {
    if (lo_[b] == kNil) {
      append(e);
      lo_[b] = hi_[b] = e;
    } else {
      insertBefore(e, lo_[b]);
      lo_[b] = e;
    }
  }

  void grow(size_t newCount) {
    const size_t buckets = lo_.size();
    const size_t wanted = newCount > 8 ? newCount : 8;
    const size_t next = (buckets < 512 && buckets * 8 >= wanted) ? buckets * 8 : nextPowerOfTwo(wanted);
    resetBuckets(next);
    // Regroup in one pass from the front: an entry whose new bucket is still
    // empty stays where it is; any other moves before its bucket's first.
    for (uint32_t e = head_; e != kNil;) {
      const uint32_t following = entries_[e].next;
      const size_t b = hashOf(entries_[e].first, entries_[e].second) & (next - 1);
      if (lo_[b] == kNil) {
        lo_[b] = hi_[b] = e;
      } else {
        unlink(e);
        insertBefore(e, lo_[b]);
        lo_[b] = e;
      }
      e = following;
    }
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> lo_;  // first entry of each bucket in the sequence
  std::vector<uint32_t> hi_;  // last entry of each bucket in the sequence
  uint32_t head_ = kNil;
  uint32_t tail_ = kNil;
};

void appendPoint(std::string& out, const Vec3& p) {
  char text[1100];
  std::snprintf(text, sizeof text, "%f,%f,%f", p.x, p.y, p.z);
  out += text;
}

[[noreturn]] void throwReport(const std::vector<Vec3>& vertices,
                              const std::vector<Triangle>& triangles) {
  EdgeUseMap map(2 * triangles.size());
  auto count = [&](uint32_t i, uint32_t j) { map.increment(i < j ? i : j, i < j ? j : i); };
  for (const Triangle& t : triangles) {
    count(t.a, t.b);
    count(t.b, t.c);
    count(t.c, t.a);
  }
  uint64_t faulty = 0;
  unsigned lines = 0;
  std::string sample;
  for (uint32_t e = map.front(); e != kNil; e = map.at(e).next) {
    const EdgeUseMap::Entry& edge = map.at(e);
    if (edge.count == 2) continue;
    ++faulty;
    if (lines >= 10) continue;
    ++lines;
    sample += " edge(" + std::to_string(edge.first) + "," + std::to_string(edge.second) +
              ")=" + std::to_string(edge.count) + " A(";
    appendPoint(sample, vertices[edge.first]);
    sample += ") B(";
    appendPoint(sample, vertices[edge.second]);
    sample += ")\n";
  }
  throw std::runtime_error("Generated non-manifold mesh: " + std::to_string(faulty) +
                           " edges have count != 2. Sample:\n" + sample);
}

}  // namespace

void validateManifold(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles) {
  const bool narrow = triangles.size() < UINT32_MAX / 3;
  if (narrow ? allEdgesUsedTwice<uint32_t>(vertices.size(), triangles)
             : allEdgesUsedTwice<size_t>(vertices.size(), triangles)) {
    return;
  }
  throwReport(vertices, triangles);
}

}  // namespace quorvel
