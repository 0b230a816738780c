// Ring pairs, bands and annuli: circle layout, welding between calls, the
// triangle order and the winding that makes each face look out of the solid.
#include "geometry/primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::centroid;
using testing_support::doubleBits;
using testing_support::hasRepeatedIndex;
using testing_support::orientedEdgeFaults;
using testing_support::signedVolume;
using testing_support::triangleNormal;

constexpr uint32_t n = kSegmentCount;

struct Scene {
  MeshBuilder builder;
  std::vector<Triangle> triangles;
  UnitCircle circle{kSegmentCount};
  MeshParts parts() { return MeshParts{builder, triangles, circle}; }
};

std::string str(const Triangle& t) {
  return "(" + std::to_string(t.a) + ", " + std::to_string(t.b) + ", " + std::to_string(t.c) + ")";
}

bool sameTriangle(const Triangle& t, uint32_t a, uint32_t b, uint32_t c) {
  return t.a == a && t.b == b && t.c == c;
}

size_t distinctCount(const Circle& circle) { return std::set<uint32_t>(circle.begin(), circle.end()).size(); }

TEST(UnitCircle, HoldsTheAnglesKOverNTimesTwoPi) {
  const UnitCircle circle(n);
  EXPECT_EQ(circle.segments(), n);
  for (uint32_t k = 0; k <= n; ++k) {
    const double angle = (static_cast<double>(k) / n) * 6.283185307179586;
    ASSERT_EQ(doubleBits(circle.cosAt(k)), doubleBits(std::cos(angle))) << "k = " << k;
    ASSERT_EQ(doubleBits(circle.sinAt(k)), doubleBits(std::sin(angle))) << "k = " << k;
  }
  EXPECT_LT(circle.sinAt(n), 0.0);  // 2pi is not exactly a full turn
}

TEST(MakeRingPair, MakesTwoClosedCirclesOuterPointFirst) {
  Scene s;
  const RingPair pair = makeRingPair(s.parts(), -3.0, 8.7, 6.7);
  ASSERT_EQ(pair.outer.size(), n + 1);
  ASSERT_EQ(pair.inner.size(), n + 1);
  EXPECT_EQ(s.builder.vertices().size(), 2 * n);
  EXPECT_TRUE(s.triangles.empty());
  EXPECT_EQ(pair.outer[n], pair.outer[0]);
  EXPECT_EQ(pair.inner[n], pair.inner[0]);
  EXPECT_EQ(distinctCount(pair.outer), n);
  EXPECT_EQ(distinctCount(pair.inner), n);
  for (uint32_t k = 0; k < n; ++k) {
    ASSERT_EQ(pair.outer[k], 2 * k) << "outer and inner alternate, outer first";
    ASSERT_EQ(pair.inner[k], 2 * k + 1);
    const Vec3& o = s.builder.vertices()[pair.outer[k]];
    const Vec3& i = s.builder.vertices()[pair.inner[k]];
    ASSERT_EQ(doubleBits(o.x), doubleBits(s.circle.cosAt(k) * 8.7)) << k;
    ASSERT_EQ(doubleBits(o.y), doubleBits(s.circle.sinAt(k) * 8.7)) << k;
    ASSERT_EQ(o.z, -3.0);
    ASSERT_EQ(doubleBits(i.x), doubleBits(s.circle.cosAt(k) * 6.7)) << k;
    ASSERT_EQ(doubleBits(i.y), doubleBits(s.circle.sinAt(k) * 6.7)) << k;
    ASSERT_EQ(i.z, -3.0);
  }
}

// Separately built pieces join only through welding, so equal circles must
// come back as the same indices and add nothing.
TEST(MakeRingPair, RepeatedCirclesReuseTheirVertices) {
  Scene s;
  // The generator's own neck-top formula: cos(phi) * radius with phi = (k / n) * 2pi.
  Circle neckTop;
  for (uint32_t k = 0; k <= n; ++k) {
    const double phi = (static_cast<double>(k) / n) * 6.283185307179586;
    neckTop.push_back(s.builder.addVertex({std::cos(phi) * 8.7, std::sin(phi) * 8.7, -39.5}));
  }
  const size_t afterNeckTop = s.builder.vertices().size();
  ASSERT_EQ(afterNeckTop, n);

  const RingPair first = makeRingPair(s.parts(), -39.5, 8.7, 6.7);
  EXPECT_EQ(first.outer, neckTop);
  EXPECT_EQ(s.builder.vertices().size(), afterNeckTop + n) << "only the inner circle is new";

  const RingPair again = makeRingPair(s.parts(), -39.5, 8.7, 6.7);
  EXPECT_EQ(again.outer, first.outer);
  EXPECT_EQ(again.inner, first.inner);
  EXPECT_EQ(s.builder.vertices().size(), afterNeckTop + n);

  const RingPair wider = makeRingPair(s.parts(), -39.5, 10.0, 6.7);
  EXPECT_EQ(wider.inner, first.inner);
  EXPECT_EQ(distinctCount(wider.outer), n);
  EXPECT_EQ(s.builder.vertices().size(), afterNeckTop + 2 * n);

  makeAnnulus(s.parts(), -39.5, 6.7, 8.7);
  EXPECT_EQ(s.builder.vertices().size(), afterNeckTop + 2 * n);
  ASSERT_EQ(s.triangles.size(), 2 * n);
  EXPECT_TRUE(sameTriangle(s.triangles[0], first.outer[0], first.inner[0], first.outer[1]))
      << str(s.triangles[0]);
}

TEST(StitchRingPairs, AppendsFourTrianglesPerSegmentInOrder) {
  Scene s;
  const RingPair upper = makeRingPair(s.parts(), 0.0, 8.7, 6.7);
  const RingPair lower = makeRingPair(s.parts(), -4.0, 8.7, 6.7);
  const size_t vertexCount = s.builder.vertices().size();
  stitchRingPairs(s.parts(), upper, lower);
  EXPECT_EQ(s.builder.vertices().size(), vertexCount) << "stitching adds no vertices";
  ASSERT_EQ(s.triangles.size(), 4 * n);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t m = k + 1;
    const Triangle* t = &s.triangles[4 * k];
    ASSERT_TRUE(sameTriangle(t[0], upper.outer[k], lower.outer[m], upper.outer[m])) << k << " " << str(t[0]);
    ASSERT_TRUE(sameTriangle(t[1], upper.outer[k], lower.outer[k], lower.outer[m])) << k << " " << str(t[1]);
    ASSERT_TRUE(sameTriangle(t[2], upper.inner[k], upper.inner[m], lower.inner[k])) << k << " " << str(t[2]);
    ASSERT_TRUE(sameTriangle(t[3], upper.inner[m], lower.inner[m], lower.inner[k])) << k << " " << str(t[3]);
  }
}

TEST(StitchRingPairs, CylindersFaceAwayFromTheAxisOutsideAndTowardItInTheBore) {
  Scene s;
  const RingPair upper = makeRingPair(s.parts(), 0.0, 8.7, 6.7);
  const RingPair lower = makeRingPair(s.parts(), -4.0, 8.7, 6.7);
  stitchRingPairs(s.parts(), upper, lower);
  const std::vector<Vec3>& v = s.builder.vertices();
  for (size_t i = 0; i < s.triangles.size(); ++i) {
    const Triangle& t = s.triangles[i];
    ASSERT_FALSE(hasRepeatedIndex(t)) << i;
    const Vec3 normal = triangleNormal(v, t);
    const Vec3 at = centroid(v, t);
    const double radial = (normal.x * at.x + normal.y * at.y) /
                          (std::hypot(normal.x, normal.y, normal.z) * std::hypot(at.x, at.y));
    const bool outerBand = i % 4 < 2;
    if (outerBand) {
      ASSERT_GT(radial, 0.999) << "outer wall triangle " << i << " must face away from the axis";
    } else {
      ASSERT_LT(radial, -0.999) << "bore wall triangle " << i << " must face the axis";
    }
  }
}

TEST(StitchRingPairs, FlatWideningBandFacesUpAndCoincidentInnerCirclesDegenerate) {
  Scene s;
  const RingPair neckBottom = makeRingPair(s.parts(), -43.0, 8.7, 6.7);
  const RingPair ledgeTop = makeRingPair(s.parts(), -43.0, 10.0, 6.7);
  stitchRingPairs(s.parts(), neckBottom, ledgeTop);
  ASSERT_EQ(s.triangles.size(), 4 * n);
  size_t degenerate = 0;
  for (size_t i = 0; i < s.triangles.size(); ++i) {
    const Triangle& t = s.triangles[i];
    if (i % 4 < 2) {
      const Vec3 normal = triangleNormal(s.builder.vertices(), t);
      ASSERT_GT(normal.z / std::hypot(normal.x, normal.y, normal.z), 0.999999) << "triangle " << i;
    } else {
      ASSERT_TRUE(hasRepeatedIndex(t)) << "inner band triangle " << i << " " << str(t);
      ++degenerate;
    }
  }
  EXPECT_EQ(degenerate, 2 * n);
}

TEST(MakeAnnulus, FacesDownOuterPointFirst) {
  Scene s;
  makeAnnulus(s.parts(), -45.0, 6.7, 8.7);
  ASSERT_EQ(s.builder.vertices().size(), 2 * n);
  ASSERT_EQ(s.triangles.size(), 2 * n);
  const std::vector<Vec3>& v = s.builder.vertices();
  EXPECT_DOUBLE_EQ(std::hypot(v[0].x, v[0].y), 8.7) << "the outer point of each angle comes first";
  EXPECT_DOUBLE_EQ(std::hypot(v[1].x, v[1].y), 6.7);
  for (uint32_t k = 0; k < n; ++k) {
    // F[k] = 2k (outer), S[k] = 2k + 1 (inner); entry n welds with entry 0.
    const uint32_t f = 2 * k, sk = 2 * k + 1, fm = (2 * k + 2) % (2 * n), sm = (2 * k + 3) % (2 * n);
    ASSERT_TRUE(sameTriangle(s.triangles[2 * k], f, sk, fm)) << k << " " << str(s.triangles[2 * k]);
    ASSERT_TRUE(sameTriangle(s.triangles[2 * k + 1], sk, sm, fm)) << k << " " << str(s.triangles[2 * k + 1]);
  }
  for (const Triangle& t : s.triangles) {
    const Vec3 normal = triangleNormal(v, t);
    ASSERT_LT(normal.z / std::hypot(normal.x, normal.y, normal.z), -0.999999) << str(t);
    ASSERT_EQ(v[t.a].z, -45.0);
  }
}

TEST(MakeAnnulus, EqualRadiiGiveOnlyDegenerateTriangles) {
  Scene s;
  makeAnnulus(s.parts(), 2.0, 5.0, 5.0);
  EXPECT_EQ(s.builder.vertices().size(), n);
  ASSERT_EQ(s.triangles.size(), 2 * n);
  for (const Triangle& t : s.triangles) ASSERT_TRUE(hasRepeatedIndex(t)) << str(t);
}

double polygonArea(double radius) {
  return n * 0.5 * radius * radius * std::sin(6.283185307179586 / n);
}

// Neck, ledge and bore as the generator assembles them, plus a flat band that
// closes the neck's top: once the degenerate triangles are set aside, every
// edge is shared by two triangles running through it in opposite directions,
// and the enclosed volume is positive (all faces look out).
TEST(Primitives, AssembleTheNeckAndLedgeIntoAClosedOutwardSolid) {
  Scene s;
  const double topZ = -39.042413, bottomZ = -43.042413, ledgeBottomZ = -45.442413;
  const double neck = 8.7, bore = 6.7, ledge = 10.0;
  const RingPair neckTop = makeRingPair(s.parts(), topZ, neck, bore);
  const RingPair closingRim = makeRingPair(s.parts(), topZ, bore, bore);
  const RingPair neckBottom = makeRingPair(s.parts(), bottomZ, neck, bore);
  const RingPair ledgeTop = makeRingPair(s.parts(), bottomZ, ledge, bore);
  const RingPair ledgeBottom = makeRingPair(s.parts(), ledgeBottomZ, ledge, bore);
  stitchRingPairs(s.parts(), closingRim, neckTop);
  stitchRingPairs(s.parts(), neckTop.outer, neckTop.inner, neckBottom);
  stitchRingPairs(s.parts(), neckBottom, ledgeTop);
  stitchRingPairs(s.parts(), ledgeTop, ledgeBottom);
  makeAnnulus(s.parts(), ledgeBottomZ, bore, neck);
  makeAnnulus(s.parts(), ledgeBottomZ, neck, ledge);
  EXPECT_EQ(s.triangles.size(), 4 * 4 * n + 2 * 2 * n);

  std::vector<Triangle> solid;
  for (const Triangle& t : s.triangles) {
    if (!hasRepeatedIndex(t)) solid.push_back(t);
  }
  EXPECT_EQ(solid.size(), s.triangles.size() - 2 * 2 * n) << "two coincident inner bands";
  EXPECT_EQ(orientedEdgeFaults(solid), "");
  const double expected = (polygonArea(neck) - polygonArea(bore)) * (topZ - bottomZ) +
                          (polygonArea(ledge) - polygonArea(bore)) * (bottomZ - ledgeBottomZ);
  EXPECT_NEAR(signedVolume(s.builder.vertices(), solid), expected, expected * 1e-9);
}

}  // namespace
}  // namespace quorvel
