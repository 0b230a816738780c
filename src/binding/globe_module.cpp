// The package's own module, quorvel_globe.node: the globe from a picture
// file's bytes, the backlit preview, and the facts the web page draws with.
// It follows generateSTL's conventions: arguments read the same way, every
// native failure a script Error with its message unchanged.
#include <node_api.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "binding/arguments.h"
#include "binding/guarded_call.h"
#include "geometry/globe_grid.h"
#include "geometry/globe_shape.h"
#include "pipeline/globe_pipeline.h"
#include "preview/backlit_preview.h"
#include "preview/glow_tone.h"
#if QUORVEL_PREVIEW_FILES
#include "pipeline/preview_pipeline.h"
#endif

namespace quorvel {
namespace {

constexpr int32_t kNodeApiVersion = 8;

// Every argument the entry names, or the usage message.
void readArguments(napi_env env, napi_callback_info info, size_t count, napi_value* argv,
                   const char* usage) {
  size_t argc = count;
  napi_value self = nullptr;
  void* data = nullptr;
  if (napi_get_cb_info(env, info, &argc, argv, &self, &data) != napi_ok || argc < count) {
    throw std::runtime_error(usage);
  }
}

napi_value makeNumber(napi_env env, double value) {
  napi_value number = nullptr;
  if (napi_create_double(env, value, &number) != napi_ok) throw std::runtime_error("Failed to create result");
  return number;
}

napi_value makeObject(napi_env env) {
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) throw std::runtime_error("Failed to create result");
  return object;
}

void setProperty(napi_env env, napi_value object, const char* key, napi_value value) {
  if (napi_set_named_property(env, object, key, value) != napi_ok) {
    throw std::runtime_error("Failed to create result");
  }
}

napi_value makeBuffer(napi_env env, size_t size, uint8_t** bytes) {
  napi_value buffer = nullptr;
  void* data = nullptr;
  if (napi_create_buffer(env, size, &data, &buffer) != napi_ok) {
    throw std::runtime_error("Failed to create Buffer");
  }
  *bytes = static_cast<uint8_t*>(data);
  return buffer;
}

// generateGlobe(bytes, params): the STL of generateSTL, byte for byte, from
// the file itself rather than its base64 text.
napi_value generateGlobeEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[2] = {nullptr, nullptr};
    readArguments(env, info, 2, argv, "generateGlobe(pictureBytes, params) expected");
    const ByteView file = readBytesArgument(env, argv[0]);
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const FinishedMesh mesh = globeFromFile(file, params);
    napi_value result = nullptr;
    writeGlobeSTL(mesh, [&](size_t size) {
      uint8_t* bytes = nullptr;
      result = makeBuffer(env, size, &bytes);
      return bytes;
    });
    return result;
  });
}

// globeDimensions(params): the solid's measures, for the page's drawing.
napi_value globeDimensionsEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "globeDimensions(params) expected");
    const GlobeDimensions d = globeDimensions(readGlobeParams(env, argv[0]));
    napi_value result = makeObject(env);
    setProperty(env, result, "shellRadius", makeNumber(env, d.shellRadius));
    setProperty(env, result, "neckRadius", makeNumber(env, d.neckRadius));
    setProperty(env, result, "boreRadius", makeNumber(env, d.boreRadius));
    setProperty(env, result, "ledgeRadius", makeNumber(env, d.ledgeRadius));
    setProperty(env, result, "neckTopZ", makeNumber(env, d.neckTopZ));
    setProperty(env, result, "neckBottomZ", makeNumber(env, d.neckBottomZ));
    setProperty(env, result, "ledgeBottomZ", makeNumber(env, d.ledgeBottomZ));
    return result;
  });
}

#if QUORVEL_PREVIEW_FILES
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
    if (napi_get_value_bool(env, v, &flag) != napi_ok) {
      throw std::runtime_error("options.neckDown must be a boolean");
    }
    options.neckDown = flag;
  }
  checkPreviewOptions(options);
  return options;
}

napi_value copyToBuffer(napi_env env, const ByteBuffer& bytes) {
  uint8_t* data = nullptr;
  napi_value buffer = makeBuffer(env, bytes.size(), &data);
  if (bytes.size() != 0) std::memcpy(data, bytes.data(), bytes.size());
  return buffer;
}

// renderPreview(bytes, params, options): { globe, band }, two PNG files.
napi_value renderPreviewEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[3] = {nullptr, nullptr, nullptr};
    readArguments(env, info, 3, argv, "renderPreview(pictureBytes, params, options) expected");
    const ByteView file = readBytesArgument(env, argv[0]);
    const GlobeParams params = readGlobeParams(env, argv[1]);
    const PreviewOptions options = readPreviewOptions(env, argv[2]);
    const PreviewFiles files = previewFromFile(file, params, options);
    napi_value result = makeObject(env);
    setProperty(env, result, "globe", copyToBuffer(env, files.globe));
    setProperty(env, result, "band", copyToBuffer(env, files.band));
    return result;
  });
}

// checkPreviewOptions(options): throws what renderPreview would throw for
// them, so a caller can refuse them before any other work.
napi_value checkPreviewOptionsEntry(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    napi_value argv[1] = {nullptr};
    readArguments(env, info, 1, argv, "checkPreviewOptions(options) expected");
    readPreviewOptions(env, argv[0]);
    napi_value undefined = nullptr;
    napi_get_undefined(env, &undefined);
    return undefined;
  });
}
#endif

// Constants the script side shows or draws with, from their one definition.
napi_value makeFacts(napi_env env) {
  napi_value facts = makeObject(env);
  napi_value tone = makeObject(env);
  napi_value bulb = nullptr;
  if (napi_create_array_with_length(env, 3, &bulb) != napi_ok ||
      napi_set_element(env, bulb, 0, makeNumber(env, kBulbRed)) != napi_ok ||
      napi_set_element(env, bulb, 1, makeNumber(env, kBulbGreen)) != napi_ok ||
      napi_set_element(env, bulb, 2, makeNumber(env, kBulbBlue)) != napi_ok) {
    throw std::runtime_error("Failed to create result");
  }
  setProperty(env, tone, "bulb", bulb);
  setProperty(env, tone, "whiteExposure", makeNumber(env, kWhiteExposure));
  setProperty(env, facts, "tone", tone);
  napi_value band = makeObject(env);
  setProperty(env, band, "top", makeNumber(env, kBandTop));
  setProperty(env, band, "bottom", makeNumber(env, kBandBottom));
  setProperty(env, facts, "band", band);
  napi_value grid = makeObject(env);
  setProperty(env, grid, "rings", makeNumber(env, kShellRingIntervals + 1));
  setProperty(env, grid, "segments", makeNumber(env, kSegmentCount));
  setProperty(env, facts, "grid", grid);
  napi_value preview = makeObject(env);
  setProperty(env, preview, "minSide", makeNumber(env, kMinPreviewSide));
  setProperty(env, preview, "maxSide", makeNumber(env, kMaxPreviewSide));
  setProperty(env, facts, "preview", preview);
  return facts;
}

}  // namespace
}  // namespace quorvel

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) {
  return quorvel::kNodeApiVersion;
}

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value facts = nullptr;
  try {
    facts = quorvel::makeFacts(env);
  } catch (const std::exception&) {
    napi_throw_error(env, nullptr, "Failed to define exports");
    return exports;
  }
  const napi_property_descriptor descriptors[] = {
      {"generateGlobe", nullptr, quorvel::generateGlobeEntry, nullptr, nullptr, nullptr, napi_default,
       nullptr},
      {"globeDimensions", nullptr, quorvel::globeDimensionsEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
      {"facts", nullptr, nullptr, nullptr, nullptr, facts, napi_enumerable, nullptr},
#if QUORVEL_PREVIEW_FILES
      {"renderPreview", nullptr, quorvel::renderPreviewEntry, nullptr, nullptr, nullptr, napi_default,
       nullptr},
      {"checkPreviewOptions", nullptr, quorvel::checkPreviewOptionsEntry, nullptr, nullptr, nullptr,
       napi_default, nullptr},
#endif
  };
  if (napi_define_properties(env, exports, sizeof(descriptors) / sizeof(descriptors[0]),
                             descriptors) != napi_ok) {
    napi_throw_error(env, nullptr, "Failed to define exports");
  }
  return exports;
}

}  // extern "C"
