// Small helpers shared by the core tests: picture makers, little-endian field
// readers and mesh measurements computed independently of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/types.h"

namespace quorvel {
namespace testing_support {

// Runs call and checks that it throws std::runtime_error with exactly message.
template <typename Call>
void expectRuntimeError(Call&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "expected std::runtime_error \"" << message << "\", nothing was thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), message);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "expected std::runtime_error, got another exception: " << error.what();
  }
}

struct Rgba {
  uint8_t r, g, b, a;
};

// A straight-alpha RGBA picture whose pixel (column, row) is pixelAt(column, row).
inline RgbaImage makePicture(int32_t width, int32_t height,
                             const std::function<Rgba(int32_t, int32_t)>& pixelAt,
                             int32_t channels = 4) {
  RgbaImage picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.pixels = ByteBuffer::zeroed(static_cast<size_t>(width) * height * 4);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const Rgba p = pixelAt(column, row);
      uint8_t* at = picture.pixels.data() + (static_cast<size_t>(row) * width + column) * 4;
      at[0] = p.r;
      at[1] = p.g;
      at[2] = p.b;
      at[3] = p.a;
    }
  }
  return picture;
}

inline RgbaImage solidPicture(int32_t width, int32_t height, Rgba colour) {
  return makePicture(width, height, [colour](int32_t, int32_t) { return colour; });
}

// Every pixel its own colour, so that neighbouring grid points differ; with
// `someClear`, about a quarter of them partly transparent too, so that
// weighing a cell's pixels wrongly changes its light.
inline RgbaImage noisePicture(int32_t width, int32_t height, bool someClear = false) {
  return makePicture(width, height, [someClear](int32_t column, int32_t row) {
    uint32_t h = static_cast<uint32_t>(column) * 2654435761u ^ static_cast<uint32_t>(row) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const uint8_t alpha = someClear && (h >> 24) % 4 == 0 ? static_cast<uint8_t>(h >> 24) : 255;
    return Rgba{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16), alpha};
  });
}

// Pictures are move-only; tests that feed one picture to several calls copy it.
inline RgbaImage copyPicture(const RgbaImage& picture) {
  RgbaImage copy;
  copy.width = picture.width;
  copy.height = picture.height;
  copy.channels = picture.channels;
  copy.pixels.append(picture.pixels.data(), picture.pixels.size());
  return copy;
}

inline uint32_t readU32(const ByteBuffer& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

inline uint16_t readU16(const ByteBuffer& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The float stored least significant byte first at offset.
inline float readFloat(const ByteBuffer& bytes, size_t offset) {
  const uint32_t bits = readU32(bytes, offset);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline uint32_t floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline uint64_t doubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

inline Vec3 cross(const Vec3& u, const Vec3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

inline double dot(const Vec3& u, const Vec3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

// Right-hand normal (not normalised) over the stored corner order.
inline Vec3 triangleNormal(const std::vector<Vec3>& vertices, const Triangle& t) {
  return cross(sub(vertices[t.b], vertices[t.a]), sub(vertices[t.c], vertices[t.a]));
}

inline Vec3 centroid(const std::vector<Vec3>& vertices, const Triangle& t) {
  const Vec3& a = vertices[t.a];
  const Vec3& b = vertices[t.b];
  const Vec3& c = vertices[t.c];
  return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

inline bool hasRepeatedIndex(const Triangle& t) { return t.a == t.b || t.b == t.c || t.a == t.c; }

// Volume enclosed by a closed surface, positive when every triangle is wound
// counter-clockwise seen from outside.
inline double signedVolume(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles) {
  double sum = 0;
  for (const Triangle& t : triangles) {
    sum += dot(vertices[t.a], cross(vertices[t.b], vertices[t.c]));
  }
  return sum / 6;
}

// Empty when every directed edge of the triangles occurs exactly once and its
// reverse occurs too: each undirected edge is then shared by exactly two
// triangles that run through it in opposite directions. Otherwise a short
// description of the first few faults.
inline std::string orientedEdgeFaults(const std::vector<Triangle>& triangles) {
  std::unordered_map<uint64_t, uint32_t> uses;
  uses.reserve(triangles.size() * 3);
  auto key = [](uint32_t from, uint32_t to) { return static_cast<uint64_t>(from) << 32 | to; };
  for (const Triangle& t : triangles) {
    ++uses[key(t.a, t.b)];
    ++uses[key(t.b, t.c)];
    ++uses[key(t.c, t.a)];
  }
  std::string faults;
  size_t shown = 0;
  for (const auto& [edge, count] : uses) {
    const uint32_t from = static_cast<uint32_t>(edge >> 32);
    const uint32_t to = static_cast<uint32_t>(edge);
    auto reverse = uses.find(key(to, from));
    const uint32_t reverseCount = reverse == uses.end() ? 0 : reverse->second;
    if (count != 1 || reverseCount != 1) {
      if (shown++ < 5) {
        faults += "(" + std::to_string(from) + "->" + std::to_string(to) + ") used " +
                  std::to_string(count) + ", reverse " + std::to_string(reverseCount) + "; ";
      }
    }
  }
  return faults;
}

}  // namespace testing_support
}  // namespace quorvel
