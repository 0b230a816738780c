// The backlit preview's own module, quorvel_preview.node: renderPreview turns
// a picture into two PNG files, the side view and the unwrapped band. It
// follows generateSTL's conventions: arguments read the same way, every
// native failure a script Error with its message unchanged.
#include <node_api.h>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "binding/arguments.h"
#include "image/base64.h"
#include "image/picture_decoder.h"
#include "preview/backlit_preview.h"
#include "preview/preview_files.h"

namespace quorvel {
namespace {

constexpr int32_t kNodeApiVersion = 8;

// Present and fetched, or absent (nullptr); a failed query counts as absent
// and a failed fetch is "Missing property: <key>", as for the shape parameters.
napi_value optionalProperty(napi_env env, napi_value object, const char* key) {
  napi_value ignored;
  bool has = false;
  if (napi_has_named_property(env, object, key, &has) != napi_ok) {
    napi_get_and_clear_last_exception(env, &ignored);
    return nullptr;
  }
  if (!has) return nullptr;
  napi_value value = nullptr;
  if (napi_get_named_property(env, object, key, &value) != napi_ok) {
    napi_get_and_clear_last_exception(env, &ignored);
    throw std::runtime_error(std::string("Missing property: ") + key);
  }
  return value;
}

// A side in pixels: a whole number, else the range check refuses it.
int32_t readSide(napi_env env, napi_value value) {
  const double side = readNumberArgument(env, value);
  return std::trunc(side) == side ? truncateToInt32(side) : 0;
}

// transmission, size (the square side view), bandWidth (the band is a
// quarter as tall) and neckDown; absent keys keep the defaults.
PreviewOptions readPreviewOptions(napi_env env, napi_value object) {
  PreviewOptions options;
  if (napi_value v = optionalProperty(env, object, "transmission")) {
    options.transmission = readNumberArgument(env, v);
  }
  if (napi_value v = optionalProperty(env, object, "size")) {
    options.globeWidth = options.globeHeight = readSide(env, v);
  }
  if (napi_value v = optionalProperty(env, object, "bandWidth")) {
    options.bandWidth = readSide(env, v);
    options.bandHeight = bandHeightFor(options.bandWidth);
  }
  if (napi_value v = optionalProperty(env, object, "neckDown")) {
    bool flag = false;
    if (napi_get_value_bool(env, v, &flag) != napi_ok) throw std::runtime_error("Expected boolean");
    options.neckDown = flag;
  }
  checkPreviewOptions(options);
  return options;
}

PreviewFiles runRenderPreview(napi_env env, napi_callback_info info) {
  size_t argc = 3;
  napi_value argv[3] = {nullptr, nullptr, nullptr};
  napi_value self = nullptr;
  void* data = nullptr;
  if (napi_get_cb_info(env, info, &argc, argv, &self, &data) != napi_ok || argc < 3) {
    throw std::runtime_error("renderPreview(imageDataBase64, params, options) expected");
  }
  const std::string text = readStringArgument(env, argv[0]);
  const GlobeParams params = readGlobeParams(env, argv[1]);
  const PreviewOptions options = readPreviewOptions(env, argv[2]);

  ByteBuffer file =
      decodeBase64(ByteView{reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  RgbaImage picture = decodePngToRgba(ByteView{file.data(), file.size()});
  file = ByteBuffer();
  return renderPreviewFiles(std::move(picture), params, options);
}

napi_value copyToBuffer(napi_env env, const ByteBuffer& bytes) {
  napi_value buffer = nullptr;
  void* copy = nullptr;
  if (napi_create_buffer_copy(env, bytes.size(), bytes.data(), &copy, &buffer) != napi_ok) {
    throw std::runtime_error("Failed to create Buffer");
  }
  return buffer;
}

napi_value renderPreviewEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    const PreviewFiles files = runRenderPreview(env, info);
    napi_value result = nullptr;
    if (napi_create_object(env, &result) != napi_ok) throw std::runtime_error("Failed to create result");
    if (napi_set_named_property(env, result, "globe", copyToBuffer(env, files.globe)) != napi_ok ||
        napi_set_named_property(env, result, "band", copyToBuffer(env, files.band)) != napi_ok) {
      throw std::runtime_error("Failed to create result");
    }
    return result;
  });
}

}  // namespace
}  // namespace quorvel

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) {
  return quorvel::kNodeApiVersion;
}

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const napi_property_descriptor descriptor = {"renderPreview", nullptr, quorvel::renderPreviewEntry,
                                               nullptr, nullptr, nullptr, napi_default, nullptr};
  if (napi_define_properties(env, exports, 1, &descriptor) != napi_ok) {
    napi_throw_error(env, nullptr, "Failed to define exports");
  }
  return exports;
}

}  // extern "C"
