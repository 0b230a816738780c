// PNG encoding with libspng into memory. Opaque pictures drop the alpha
// channel: a quarter fewer bytes to filter and deflate, and smaller files.
#include "preview/png_encoder.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "image/spng_context.h"

namespace quorvel {
namespace {

// Paeth prediction on every row and run-length deflate: for the preview's
// smooth shading within a few per cent of the smallest file libspng makes,
// at a third of its time.
constexpr int kFilter = SPNG_FILTER_CHOICE_PAETH;
constexpr int kStrategy = 3;  // zlib's Z_RLE

void check(int error) {
  if (error != 0) throw std::runtime_error(std::string("Failed to encode PNG: ") + spng_strerror(error));
}

}  // namespace

ByteBuffer encodePng(const RgbaImage& picture) {
  if (picture.channels != 4 || picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
    throw std::runtime_error("Failed to encode PNG: not an RGBA picture");
  }
  const size_t pixelCount = static_cast<size_t>(picture.width) * picture.height;
  const uint8_t* rgba = picture.pixels.data();
  bool opaque = true;
  for (size_t i = 0; i < pixelCount && opaque; ++i) opaque = rgba[i * 4 + 3] == 255;

  ByteBuffer rgb;
  const void* image = rgba;
  size_t imageSize = picture.pixels.size();
  if (opaque) {
    uint8_t* out = rgb.extend(pixelCount * 3);
    for (size_t i = 0; i < pixelCount; ++i) {
      out[i * 3] = rgba[i * 4];
      out[i * 3 + 1] = rgba[i * 4 + 1];
      out[i * 3 + 2] = rgba[i * 4 + 2];
    }
    image = rgb.data();
    imageSize = rgb.size();
  }

  std::unique_ptr<spng_ctx, SpngContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_ctx* png = context.get();
  if (png == nullptr) throw std::bad_alloc();
  check(spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1));
  check(spng_set_option(png, SPNG_FILTER_CHOICE, kFilter));
  check(spng_set_option(png, SPNG_IMG_COMPRESSION_STRATEGY, kStrategy));
  spng_ihdr header{};
  header.width = static_cast<uint32_t>(picture.width);
  header.height = static_cast<uint32_t>(picture.height);
  header.bit_depth = 8;
  header.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  check(spng_set_ihdr(png, &header));
  check(spng_encode_image(png, image, imageSize, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));

  int error = 0;
  size_t size = 0;
  // The buffer comes from libspng's allocator, malloc by default.
  std::unique_ptr<void, decltype(&std::free)> file(spng_get_png_buffer(png, &size, &error), &std::free);
  check(error);
  if (file == nullptr) throw std::runtime_error("Failed to encode PNG: no output");
  ByteBuffer bytes;
  bytes.append(file.get(), size);
  return bytes;
}

}  // namespace quorvel
