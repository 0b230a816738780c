// Plain value types shared by every stage of the core: picture bytes, pictures,
// positions, triangles and the shape parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/memory.h"

namespace quorvel {

// A growable byte array owned by value and moved between stages. Unlike
// std::vector it can grow without zero-filling, so a writer that knows its
// final size touches every byte exactly once.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~ByteBuffer() { std::free(data_); }

  // A buffer of `size` zero bytes. calloc lets the system hand out zero pages
  // lazily, so a large buffer costs nothing until it is written.
  static ByteBuffer zeroed(size_t size) {
    ByteBuffer b;
    if (size != 0) {
      b.data_ = static_cast<uint8_t*>(std::calloc(size, 1));
      if (b.data_ == nullptr) throw std::bad_alloc();
      b.size_ = b.capacity_ = size;
    }
    return b;
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  uint8_t& operator[](size_t i) { return data_[i]; }

  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    void* p = std::realloc(data_, capacity);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
    if (size_ == 0) adviseHugePages(data_, capacity);
    capacity_ = capacity;
  }

  void push_back(uint8_t byte) {
    if (size_ == capacity_) reserve(capacity_ < 16 ? 16 : capacity_ * 2);
    data_[size_++] = byte;
  }

  void append(const void* bytes, size_t count) {
    if (count == 0) return;
    std::memcpy(extend(count), bytes, count);
  }

  // Appends `count` uninitialised bytes and returns where they start; the
  // caller must write all of them.
  uint8_t* extend(size_t count) {
    if (count > capacity_ - size_) {
      size_t wanted = size_ + count;
      if (wanted < size_) throw std::bad_alloc();
      size_t doubled = capacity_ * 2;
      reserve(doubled > wanted ? doubled : wanted);
    }
    uint8_t* at = data_ + size_;
    size_ += count;
    return at;
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A read-only view of bytes: pointer and length, not terminated.
struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// A decoded picture: rows top to bottom, no padding, straight-alpha RGBA8.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  ByteBuffer pixels;
};

struct Vec3 {
  double x;
  double y;
  double z;
};

// Three vertex indices in winding order (counter-clockwise seen from outside).
struct Triangle {
  uint32_t a;
  uint32_t b;
  uint32_t c;
};

// The shape parameters as the script gives them; every field is used exactly
// as delivered, with no range check.
struct GlobeParams {
  double diameter = 80.0;
  double thicknessMax = 2.4;
  double thicknessMin = 0.6;
  double topHoleDiameter = 0.0;  // accepted and ignored by the geometry
  double cylinderOuter = 17.4;
  double ledgeOuter = 20.0;
  double cylinderHeight = 4.0;
  double cylinderThickness = 2.0;
  double xShift = 0.5;
  bool flattenBottom = false;
};

// How a pixel becomes a wall thickness.
enum class Tone : uint8_t {
  kLinear,       // thickness linear in the sRGB code values' mean, as generateSTL
  kPhotometric,  // the light through the wall linear in the relative luminance
};

// Which pixels a point of the shell grid reads.
enum class Sampling : uint8_t {
  kNearest,  // the one pixel under the grid point, as generateSTL
  kArea,     // the mean over the picture's area that the grid point stands for
};

// How the picture is laid on the band.
enum class Fit : uint8_t {
  kStretch,  // the whole picture over the whole band, as generateSTL
  kFill,     // the picture's centre cut to the band's shape, undistorted
  kRepeat,   // `repeat` tiles around, each filled as kFill fills the band
};

// Whether the picture's own orientation mark (EXIF) turns it before use.
enum class Orientation : uint8_t { kIgnore, kApply };

// Which way up the lamp is meant to be seen, and so which way up the picture
// is laid on it.
enum class Mount : uint8_t {
  kHanging,   // neck up, a pendant: the picture's top row toward the neck, as generateSTL
  kStanding,  // on its ledge, neck down: the picture turned a half turn to read upright
};

// One filament of a colour lamp: its colour as sRGB code values, as the
// maker names it, and the share of the light that 1 mm of it lets through
// (what the calibration strip printed in it measures).
struct Filament {
  uint8_t red = 255;
  uint8_t green = 255;
  uint8_t blue = 255;
  double transmission = 0.5;
};

// The package's choices beside the shape. The defaults reproduce generateSTL
// exactly; the pipeline checks the ranges (checkGlobeOptions).
struct GlobeOptions {
  Tone tone = Tone::kLinear;
  // Share of the light a 1 mm wall lets through, in (0, 1]; the photometric
  // tone's attenuation is k = -ln(transmission) per millimetre.
  double transmission = 0.5;
  Sampling sampling = Sampling::kNearest;
  uint32_t detail = 1;  // 1 to 4: the shell grid's ring and segment counts times this
  Fit fit = Fit::kStretch;
  uint32_t repeat = 1;  // tiles around with Fit::kRepeat; 1 otherwise
  Orientation orientation = Orientation::kIgnore;
  Mount mount = Mount::kHanging;
  // The most pixels a picture may declare, width times height, before any
  // of it is decoded; 0 for no limit. 16383 x 16383, the largest lossy WebP.
  uint64_t limitInputPixels = 268402689;
  // A colour lamp's filaments, 2 to 8, the first the base that the caps,
  // the neck and the ledge are printed in. Empty: one filament, every byte
  // as without it.
  std::vector<Filament> filaments;
  // The narrowest island or strip of one filament that the zones keep, in
  // mm on the globe's surface: narrower ones print as nothing but tool
  // changes and purge.
  double zoneWidth = 3.0;
};

}  // namespace quorvel
