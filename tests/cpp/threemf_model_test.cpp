// The 3MF model text as an independent XML reader (python's ElementTree) sees
// it, set against the binary STL of the same mesh: the same corners, float for
// float, in the same facets and winding.
#include "output/threemf_model.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/globe_pipeline.h"
#include "output/stl_writer.h"
#include "test_support.h"

namespace quorvel {
namespace {

using testing_support::expectRuntimeError;
using testing_support::floatBits;
using testing_support::makePicture;
using testing_support::readFloat;
using testing_support::readU32;

// Checks the document's frame and prints each vertex's attribute text and each
// triangle's indices, one a line.
constexpr const char* kReader = R"PY(
import sys
import xml.etree.ElementTree as ET
NS = '{http://schemas.microsoft.com/3dmanufacturing/core/2015/02}'
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == NS + 'model', root.tag
assert root.get('unit') == 'millimeter', root.get('unit')
assert root.get('{http://www.w3.org/XML/1998/namespace}lang'), 'no xml:lang'
objects = root.findall(NS + 'resources/' + NS + 'object')
assert len(objects) == 1, len(objects)
assert objects[0].get('id') == '1' and objects[0].get('type') == 'model', objects[0].attrib
items = root.findall(NS + 'build/' + NS + 'item')
assert len(items) == 1 and items[0].get('objectid') == '1', [i.attrib for i in items]
mesh = objects[0].find(NS + 'mesh')
out = sys.stdout
for v in mesh.find(NS + 'vertices'):
    assert v.tag == NS + 'vertex', v.tag
    out.write('v %s %s %s\n' % (v.get('x'), v.get('y'), v.get('z')))
for t in mesh.find(NS + 'triangles'):
    assert t.tag == NS + 'triangle', t.tag
    out.write('t %d %d %d\n' % (int(t.get('v1')), int(t.get('v2')), int(t.get('v3'))))
)PY";

struct ReadModel {
  std::vector<std::string> text;  // x, y, z of each vertex as written
  std::vector<float> coordinates;  // the same, read back as floats
  std::vector<Triangle> triangles;
};

float parseFloat(const std::string& text) {
  float value = std::numeric_limits<float>::quiet_NaN();
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << "not a float: \"" << text << "\"";
  return value;
}

ReadModel readModel(const ByteBuffer& model) {
  // Named after the test: ctest runs the tests side by side.
  const std::string base = testing::TempDir() + "quorvel_threemf_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string modelPath = base + ".model";
  const std::string scriptPath = base + ".py";
  std::ofstream(modelPath, std::ios::binary).write(reinterpret_cast<const char*>(model.data()), model.size());
  std::ofstream(scriptPath) << kReader;
  const std::string command = "python3 '" + scriptPath + "' '" + modelPath + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run python3, which this test needs");
  std::string output;
  char chunk[1 << 16];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int status = pclose(pipe);
  std::remove(modelPath.c_str());
  std::remove(scriptPath.c_str());
  if (status != 0) {
    ADD_FAILURE() << "the XML reader refused the model (python3 is needed):\n" << output;
    return {};
  }
  ReadModel read;
  std::istringstream lines(output);
  std::string kind;
  while (lines >> kind) {
    if (kind == "v") {
      for (int i = 0; i < 3; ++i) {
        std::string text;
        lines >> text;
        read.coordinates.push_back(parseFloat(text));
        read.text.push_back(text);
      }
    } else {
      Triangle t{};
      lines >> t.a >> t.b >> t.c;
      read.triangles.push_back(t);
    }
  }
  return read;
}

// The model's vertex numbers must appear for the first time in the order
// 0, 1, 2, ... and every written vertex must be used.
void expectNumberedByFirstUse(const ReadModel& read) {
  uint32_t next = 0;
  for (const Triangle& t : read.triangles) {
    for (const uint32_t v : {t.a, t.b, t.c}) {
      ASSERT_LE(v, next) << "vertex " << v << " used before vertex " << next;
      if (v == next) ++next;
    }
  }
  EXPECT_EQ(next * 3, read.coordinates.size()) << "vertices written but not used";
}

// Facet k of the STL and triangle k of the model have the same three corners,
// bit for bit, in the same order.
void expectSameSolidAsSTL(const ReadModel& read, const ByteBuffer& stl) {
  ASSERT_EQ(readU32(stl, 80), read.triangles.size());
  for (size_t k = 0; k < read.triangles.size(); ++k) {
    const Triangle& t = read.triangles[k];
    const uint32_t corners[] = {t.a, t.b, t.c};
    for (size_t c = 0; c < 3; ++c) {
      ASSERT_LT(corners[c] * size_t{3} + 2, read.coordinates.size()) << "triangle " << k;
      for (size_t axis = 0; axis < 3; ++axis) {
        const float inModel = read.coordinates[corners[c] * 3 + axis];
        const float inSTL = readFloat(stl, 84 + 50 * k + 12 + 12 * c + 4 * axis);
        ASSERT_EQ(floatBits(inModel), floatBits(inSTL))
            << "triangle " << k << " corner " << c << " axis " << axis << ": " << inModel << " vs " << inSTL;
      }
    }
  }
}

TEST(WriteThreeMfModel, HandMadeOctahedronMatchesItsSTL) {
  // Coordinates that float cannot hold exactly, four vertices that no
  // triangle uses, and triangles that name their vertices out of order.
  const double r = 10.0 / 3.0;
  const std::vector<Vec3> vertices = {
      {99, 99, 99},          {0, 0, r},    {-7.7e-3, 0, 0}, {1e6 + 0.1, 5, 5}, {r, 0.1, 0},
      {0, r, 1e-40},         {-r, 0, 0.2}, {0, -r, 0},      {0, 0, -r},        {-1, -1, -1},
      {123456.789, -0.0, 2}, {42, 42, 42},
  };
  const uint32_t top = 1, px = 4, py = 5, nx = 6, ny = 7, bottom = 8;
  const std::vector<Triangle> triangles = {
      {bottom, py, px}, {top, px, py}, {top, py, nx}, {top, nx, ny},
      {top, ny, px},    {bottom, nx, py}, {bottom, ny, nx}, {bottom, px, ny},
  };
  const ReadModel read = readModel(writeThreeMfModel(vertices, triangles));
  ASSERT_EQ(read.triangles.size(), triangles.size());
  EXPECT_EQ(read.coordinates.size(), 6u * 3);
  expectNumberedByFirstUse(read);
  expectSameSolidAsSTL(read, writeBinarySTL(vertices, triangles));
}

TEST(WriteThreeMfModel, GlobeMeshMatchesItsSTL) {
  // The mesh exactly as the generator hands it to the STL writer.
  const GlobeParams params;
  RgbaImage picture = makePicture(16, 8, [](int32_t column, int32_t row) {
    const uint8_t v = static_cast<uint8_t>(column * 16 + row * 2);
    return testing_support::Rgba{v, static_cast<uint8_t>(255 - v), 128, 255};
  });
  const FinishedMesh mesh = globeFromPicture(std::move(picture), params);
  const ReadModel read = readModel(writeThreeMfModel(mesh.vertices, mesh.triangles));
  ASSERT_EQ(read.triangles.size(), mesh.triangles.size());
  expectNumberedByFirstUse(read);
  expectSameSolidAsSTL(read, writeBinarySTL(mesh.vertices, mesh.triangles));
}

// The significant digits of a decimal text: "-0.00120" and "1.2e-3" have 2.
size_t significantDigits(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  return digits.find_last_not_of('0') - first + 1;
}

// The fewest significant digits from which `value` reads back, found by
// trying each precision in turn.
size_t fewestDigits(float value) {
  for (int precision = 1; precision <= 9; ++precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, static_cast<double>(value));
    float back = 0;
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), back);
    // A rounded text past the largest float reads as out of range.
    if (ec == std::errc() && floatBits(back) == floatBits(value)) return static_cast<size_t>(precision);
  }
  return 99;
}

TEST(WriteThreeMfModel, WritesEachCoordinateAsTheShortestTextOfItsFloat) {
  const double cases[] = {
      0.1, 1.0 / 3.0, -2.0 / 3.0, 100.0, 16777217.0, 1e-3, 39.999999999, -0.0, 0.0,
      std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::min(), -std::numeric_limits<float>::min(),  // the longest texts
      std::numeric_limits<float>::denorm_min(), 1e-45, 3.4028235e38,  // rounds down to the largest float
      123456.789, -98765.4321e-20, 7e22,
  };
  constexpr size_t kCount = sizeof cases / sizeof cases[0];
  // Each value as x of its own triangle; y and z hold neighbours.
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  for (size_t i = 0; i < kCount; ++i) {
    const uint32_t first = static_cast<uint32_t>(vertices.size());
    vertices.push_back({cases[i], cases[(i + 1) % kCount], cases[(i + 2) % kCount]});
    vertices.push_back({1, 0, 0});
    vertices.push_back({0, 1, 0});
    triangles.push_back({first, first + 1, first + 2});
  }
  const ReadModel read = readModel(writeThreeMfModel(vertices, triangles));
  ASSERT_EQ(read.coordinates.size(), 9 * kCount);
  for (size_t i = 0; i < kCount; ++i) {
    for (size_t axis = 0; axis < 3; ++axis) {
      const double given = cases[(i + axis) % kCount];
      const std::string& text = read.text[9 * i + axis];
      const float expected = static_cast<float>(given);
      EXPECT_EQ(floatBits(read.coordinates[9 * i + axis]), floatBits(expected)) << given << " written as " << text;
      EXPECT_EQ(significantDigits(text), fewestDigits(expected)) << given << " written as " << text;
      EXPECT_LE(text.size(), 15u) << text;
    }
  }
}

TEST(WriteThreeMfModel, RefusesWhatTheSTLWriterRefusesAndBadTriangles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  const std::vector<Triangle> one = {{0, 1, 2}};
  // Values that are not finite once narrowed, on each axis.
  const std::vector<std::vector<Vec3>> nonFinite = {
      {{nan, 0, 0}, b, c}, {a, {1, inf, 0}, c}, {a, b, {0, 1, -inf}}, {a, b, {0, 1, 3.5e38}}, {a, {-1e39, 0, 0}, c},
  };
  for (const std::vector<Vec3>& vertices : nonFinite) {
    expectRuntimeError([&] { writeThreeMfModel(vertices, one); }, kNonFiniteMessage);
    expectRuntimeError([&] { writeBinarySTL(vertices, one); }, kNonFiniteMessage);
  }
  // A vertex that no triangle uses is not written, so it is not refused.
  EXPECT_NO_THROW(writeThreeMfModel({a, b, c, {nan, inf, 0}}, one));

  struct BadTriangle {
    Triangle triangle;
    const char* message;
  };
  const BadTriangle bad[] = {
      {{0, 1, 3}, "Triangle refers to a vertex that does not exist"},
      {{UINT32_MAX, 0, 1}, "Triangle refers to a vertex that does not exist"},
      {{0, 0, 1}, "Triangle uses one vertex twice"},
      {{0, 1, 1}, "Triangle uses one vertex twice"},
      {{2, 1, 2}, "Triangle uses one vertex twice"},
  };
  for (const BadTriangle& t : bad) {
    try {
      writeThreeMfModel({a, b, c}, {{0, 1, 2}, t.triangle});
      ADD_FAILURE() << "accepted " << t.triangle.a << " " << t.triangle.b << " " << t.triangle.c;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), t.message);
    }
  }
}

}  // namespace
}  // namespace quorvel
