// The closed-surface proof and its report. The order of the sampled edges is
// that of a chained hash map with a fixed growth and regroup rule; a literal
// model of that map below is the reference for the report's exact text.
#include "mesh/manifold_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::expectRuntimeError;

// ---------------------------------------------------------------- reference

// The edge-use map as a sequence plus, per bucket, where its entries start.
class ReferenceEdgeMap {
 public:
  struct Entry {
    uint32_t first;
    uint32_t second;
    int32_t count;
  };

  ReferenceEdgeMap() { resetBuckets(8); }

  void reserve(size_t entries) {
    if (entries > buckets_.size()) {
      resetBuckets(nextPowerOfTwo(entries));
      regroup();
    }
  }

  void addUse(uint32_t i, uint32_t j) {
    const uint32_t first = std::min(i, j), second = std::max(i, j);
    const size_t b = bucketOf(first, second);
    for (auto it = buckets_[b]; it != entries_.end() && bucketOf(it->first, it->second) == b; ++it) {
      if (it->first == first && it->second == second) {
        ++it->count;
        return;
      }
    }
    if (size_ + 1 > buckets_.size()) grow(size_ + 1);
    place(entries_.insert(entries_.end(), Entry{first, second, 1}));
    ++size_;
  }

  const std::list<Entry>& sequence() const { return entries_; }
  size_t growthsByEight() const { return growthsByEight_; }
  size_t growthsToPowerOfTwo() const { return growthsToPowerOfTwo_; }

 private:
  using Iterator = std::list<Entry>::iterator;

  static size_t nextPowerOfTwo(size_t n) {
    size_t p = 1;
    while (p < n) p *= 2;
    return p;
  }

  size_t bucketOf(uint32_t first, uint32_t second) const {
    const uint64_t hash = static_cast<uint64_t>(first) * 1315423911ull ^ static_cast<uint64_t>(second);
    return static_cast<size_t>(hash & (buckets_.size() - 1));
  }

  void resetBuckets(size_t count) { buckets_.assign(count, entries_.end()); }

  // `it` is already in the sequence (at its end, or where a regroup found
  // it); an empty bucket leaves it there, otherwise it moves before the
  // bucket's first entry and becomes that first entry.
  void place(Iterator it) {
    const size_t b = bucketOf(it->first, it->second);
    if (buckets_[b] != entries_.end()) entries_.splice(buckets_[b], entries_, it);
    buckets_[b] = it;
  }

  void grow(size_t entryCount) {
    const size_t r = std::max<size_t>(8, entryCount);
    const size_t b = buckets_.size();
    const bool byEight = b < 512 && 8 * b >= r;
    resetBuckets(byEight ? 8 * b : nextPowerOfTwo(r));
    regroup();
    ++(byEight ? growthsByEight_ : growthsToPowerOfTwo_);
  }

  void regroup() {
    for (Iterator it = entries_.begin(); it != entries_.end();) {
      const Iterator next = std::next(it);
      place(it);
      it = next;
    }
  }

  std::list<Entry> entries_;
  std::vector<Iterator> buckets_;
  size_t size_ = 0;
  size_t growthsByEight_ = 0;
  size_t growthsToPowerOfTwo_ = 0;
};

std::string point(const Vec3& p) {
  char text[400];
  std::snprintf(text, sizeof text, "%f,%f,%f", p.x, p.y, p.z);
  return text;
}

struct Growths {
  size_t byEight = 0;
  size_t toPowerOfTwo = 0;
};

// The whole message, or "" for a closed mesh.
std::string referenceReport(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles,
                            Growths* growths = nullptr) {
  ReferenceEdgeMap map;
  map.reserve(2 * triangles.size());
  for (const Triangle& t : triangles) {
    map.addUse(t.a, t.b);
    map.addUse(t.b, t.c);
    map.addUse(t.c, t.a);
  }
  if (growths != nullptr) {
    growths->byEight += map.growthsByEight();
    growths->toPowerOfTwo += map.growthsToPowerOfTwo();
  }
  uint64_t faulty = 0;
  size_t lines = 0;
  std::string sample;
  for (const auto& e : map.sequence()) {
    if (e.count == 2) continue;
    ++faulty;
    if (lines < 10) {
      sample += " edge(" + std::to_string(e.first) + "," + std::to_string(e.second) +
                ")=" + std::to_string(e.count) + " A(" + point(vertices[e.first]) + ") B(" +
                point(vertices[e.second]) + ")\n";
      ++lines;
    }
  }
  if (faulty == 0) return "";
  return "Generated non-manifold mesh: " + std::to_string(faulty) +
         " edges have count != 2. Sample:\n" + sample;
}

// What validateManifold says: "" when it returns normally.
std::string actualReport(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles) {
  try {
    validateManifold(vertices, triangles);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// ---------------------------------------------------------------- closed meshes

const std::vector<Vec3> kTetrahedron = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(ValidateManifold, PassesAnEmptyMesh) {
  EXPECT_NO_THROW(validateManifold({}, {}));
  EXPECT_NO_THROW(validateManifold(kTetrahedron, {}));
}

TEST(ValidateManifold, PassesAClosedTetrahedronWhateverItsWinding) {
  EXPECT_NO_THROW(validateManifold(kTetrahedron, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}));
  // Orientation is not checked: the same four faces all wound one way.
  EXPECT_NO_THROW(validateManifold(kTetrahedron, {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}}));
}

// Every edge used an even number of times is not enough.
TEST(ValidateManifold, RejectsATetrahedronLaidTwice) {
  const std::vector<Triangle> once = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  std::vector<Triangle> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  const std::string report = actualReport(kTetrahedron, twice);
  EXPECT_EQ(report.rfind("Generated non-manifold mesh: 6 edges have count != 2. Sample:\n", 0), 0u) << report;
  EXPECT_NE(report.find(" edge(0,1)=4 A(0.000000,0.000000,0.000000) B(1.000000,0.000000,0.000000)\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report, referenceReport(kTetrahedron, twice));
}

// ---------------------------------------------------------------- exact reports

TEST(ValidateManifold, ReportsASingleTriangleEdgeByEdge) {
  expectRuntimeError(
      [] { validateManifold({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}); },
      "Generated non-manifold mesh: 3 edges have count != 2. Sample:\n"
      " edge(0,1)=1 A(0.000000,0.000000,0.000000) B(1.000000,0.000000,0.000000)\n"
      " edge(1,2)=1 A(1.000000,0.000000,0.000000) B(0.000000,1.000000,0.000000)\n"
      " edge(0,2)=1 A(0.000000,0.000000,0.000000) B(0.000000,1.000000,0.000000)\n");
}

TEST(ValidateManifold, ListsTheLaterKeyOfABucketFirst) {
  // With 8 buckets (0,1) and (0,9) share bucket 1; (0,1) is met first.
  std::vector<Vec3> vertices(11, Vec3{0, 0, 0});
  const std::vector<Triangle> triangles = {{0, 1, 2}, {0, 9, 10}};
  const std::string report = actualReport(vertices, triangles);
  const size_t at09 = report.find(" edge(0,9)=1 ");
  const size_t at01 = report.find(" edge(0,1)=1 ");
  ASSERT_NE(at09, std::string::npos) << report;
  ASSERT_NE(at01, std::string::npos) << report;
  EXPECT_LT(at09, at01) << report;
  EXPECT_EQ(report, referenceReport(vertices, triangles));
}

TEST(ValidateManifold, ShowsTheSmallerIndexAsA) {
  const std::vector<Vec3> vertices = {{0, 0, 0}, {0, 0, 0}, {10, -3.5, 20.25}, {0, 0, 0},
                                      {0, 0, 0}, {10.1, -3.4, 20.3}, {7, 8, 9}};
  expectRuntimeError(
      [&] { validateManifold(vertices, {{5, 2, 6}}); },
      "Generated non-manifold mesh: 3 edges have count != 2. Sample:\n"
      " edge(2,5)=1 A(10.000000,-3.500000,20.250000) B(10.100000,-3.400000,20.300000)\n"
      " edge(2,6)=1 A(10.000000,-3.500000,20.250000) B(7.000000,8.000000,9.000000)\n"
      " edge(5,6)=1 A(10.100000,-3.400000,20.300000) B(7.000000,8.000000,9.000000)\n");
}

TEST(ValidateManifold, FormatsCoordinatesWithPercentF) {
  const std::vector<Vec3> vertices = {{-0.0, -1e-9, 0.0001}, {40, -3.25, 1e20}, {0, 0, 0}};
  const std::string report = actualReport(vertices, {{0, 1, 2}});
  EXPECT_NE(report.find(" edge(0,1)=1 A(-0.000000,-0.000000,0.000100) "
                        "B(40.000000,-3.250000,100000000000000000000.000000)\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report, referenceReport(vertices, {{0, 1, 2}}));
}

TEST(ValidateManifold, CountsEdgesUsedOnceAndThreeTimes) {
  std::vector<Vec3> vertices(5, Vec3{1, 2, 3});
  // (0,1) is used three times; every other edge once.
  const std::vector<Triangle> triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
  const std::string report = actualReport(vertices, triangles);
  EXPECT_EQ(report.rfind("Generated non-manifold mesh: 7 edges have count != 2. Sample:\n", 0), 0u)
      << report;
  EXPECT_NE(report.find(" edge(0,1)=3 A(1.000000,2.000000,3.000000) B(1.000000,2.000000,3.000000)\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(" edge(1,3)=1 "), std::string::npos) << report;
  EXPECT_EQ(report, referenceReport(vertices, triangles));
}

TEST(ValidateManifold, TriangleWithTwoEqualCornersUsesItsOtherEdgeTwice) {
  const std::vector<Vec3> vertices = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0},
                                      {0, 0, 0}, {0, 0, 0}, {2, -2, 2}};
  expectRuntimeError([&] { validateManifold(vertices, {{3, 3, 7}}); },
                     "Generated non-manifold mesh: 1 edges have count != 2. Sample:\n"
                     " edge(3,3)=1 A(1.000000,1.000000,1.000000) B(1.000000,1.000000,1.000000)\n");
}

TEST(ValidateManifold, CountsEveryFaultyEdgeButShowsTen) {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  for (uint32_t i = 0; i < 5; ++i) {
    for (int k = 0; k < 3; ++k) vertices.push_back({static_cast<double>(i), static_cast<double>(k), 0});
    triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  const std::string report = actualReport(vertices, triangles);
  EXPECT_EQ(report.rfind("Generated non-manifold mesh: 15 edges have count != 2. Sample:\n", 0), 0u)
      << report;
  EXPECT_EQ(lineCount(report), 11u) << "the first line and ten sample lines\n" << report;
  EXPECT_EQ(report.back(), '\n');
  EXPECT_EQ(report, referenceReport(vertices, triangles));
}

// ---------------------------------------------------------------- randomised

std::vector<Vec3> randomVertices(size_t count, std::mt19937_64& random) {
  std::uniform_real_distribution<double> coordinate(-60.0, 60.0);
  std::vector<Vec3> vertices(count);
  for (Vec3& v : vertices) v = {coordinate(random), coordinate(random), coordinate(random)};
  return vertices;
}

// A latitude-longitude sphere with pole fans, its vertices numbered from
// `base`: closed, so only removed triangles make faulty edges.
void appendSphere(uint32_t base, uint32_t rings, uint32_t segments, std::vector<Triangle>& triangles) {
  const uint32_t top = base, bottom = base + 1 + (rings - 1) * segments;
  auto at = [&](uint32_t ring, uint32_t segment) { return base + 1 + (ring - 1) * segments + segment % segments; };
  for (uint32_t j = 0; j < segments; ++j) triangles.push_back({top, at(1, j), at(1, j + 1)});
  for (uint32_t r = 1; r + 1 < rings; ++r) {
    for (uint32_t j = 0; j < segments; ++j) {
      triangles.push_back({at(r, j), at(r + 1, j), at(r, j + 1)});
      triangles.push_back({at(r, j + 1), at(r + 1, j), at(r + 1, j + 1)});
    }
  }
  for (uint32_t j = 0; j < segments; ++j) triangles.push_back({bottom, at(rings - 1, j + 1), at(rings - 1, j)});
}

uint32_t sphereVertexCount(uint32_t rings, uint32_t segments) { return 2 + (rings - 1) * segments; }

TEST(ValidateManifoldAgainstModel, PassesAClosedSphere) {
  std::mt19937_64 random(3);
  std::vector<Triangle> triangles;
  appendSphere(0, 60, 200, triangles);
  EXPECT_NO_THROW(validateManifold(randomVertices(sphereVertexCount(60, 200), random), triangles));
}

// Mostly isolated triangles, so that the distinct edges outnumber the
// reserved buckets (2T rounded up to a power of two, hence the sizes at and
// just below powers of two) and the map must grow, by eight below 512
// buckets and to the next power of two above; mixed with a closed part,
// repeated and reversed triangles and triangles with equal corners.
TEST(ValidateManifoldAgainstModel, MatchesOnOpenMeshesThatForceGrowth) {
  Growths growths;
  size_t grownCases = 0, cases = 0;
  std::mt19937_64 random(11);
  const size_t sizes[] = {1,   2,   3,   4,   7,   8,   15,  16,   31,   32,   63,   64,  100, 127,
                          128, 255, 256, 300, 511, 512, 700, 1023, 1024, 2047, 2048, 3000};
  const uint32_t sphereVertices = sphereVertexCount(4, 5);
  for (size_t round = 0; round < 3; ++round) {
    for (size_t target : sizes) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(target) + " triangles");
      const uint32_t vertexCount = static_cast<uint32_t>(10 + 4 * target) + sphereVertices;
      const std::vector<Vec3> vertices = randomVertices(vertexCount, random);
      std::vector<Triangle> triangles;
      auto vertex = [&] { return static_cast<uint32_t>(random() % (vertexCount - sphereVertices)); };
      bool sphereAdded = false;
      while (triangles.size() < target) {
        const uint32_t kind = static_cast<uint32_t>(random() % 40);
        if (kind < 35 || triangles.empty()) {
          triangles.push_back({vertex(), vertex(), vertex()});
        } else if (kind < 36) {
          const uint32_t a = vertex();
          triangles.push_back({a, a, vertex()});
        } else if (kind < 38) {
          triangles.push_back(triangles[random() % triangles.size()]);  // shared edges: 2, 3, ...
        } else if (kind < 39) {
          const Triangle t = triangles[random() % triangles.size()];
          triangles.push_back({t.c, t.b, t.a});
        } else if (!sphereAdded && target >= 64) {
          appendSphere(vertexCount - sphereVertices, 4, 5, triangles);
          sphereAdded = true;
        }
      }
      triangles.resize(target);
      Growths these;
      const std::string expected = referenceReport(vertices, triangles, &these);
      ASSERT_EQ(actualReport(vertices, triangles), expected);
      growths.byEight += these.byEight;
      growths.toPowerOfTwo += these.toPowerOfTwo;
      grownCases += these.byEight + these.toPowerOfTwo > 0;
      ++cases;
    }
  }
  EXPECT_GT(grownCases, cases / 2) << "most cases must make the map grow";
  EXPECT_GT(growths.byEight, 0u);
  EXPECT_GT(growths.toPowerOfTwo, 0u);
}

// A closed globe-like mesh with a few triangles taken out: few faulty edges
// among many that are fine, visited without any growth.
TEST(ValidateManifoldAgainstModel, MatchesOnAClosedSphereWithTrianglesRemoved) {
  std::mt19937_64 random(5);
  std::vector<Triangle> sphere;
  appendSphere(0, 80, 160, sphere);
  const std::vector<Vec3> vertices = randomVertices(sphereVertexCount(80, 160), random);
  for (int round = 0; round < 12; ++round) {
    std::vector<Triangle> triangles = sphere;
    const size_t removals = 1 + round % 6;
    size_t at = 0;
    for (size_t k = 0; k < removals; ++k) {
      // Odd rounds take out runs of neighbours: the triangle that moves into
      // the freed place shares an edge with the removed one.
      if (round % 2 == 0 || k == 0) at = random() % triangles.size();
      triangles.erase(triangles.begin() + static_cast<long>(std::min(at, triangles.size() - 1)));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string expected = referenceReport(vertices, triangles);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(actualReport(vertices, triangles), expected);
  }
}

}  // namespace
}  // namespace quorvel
