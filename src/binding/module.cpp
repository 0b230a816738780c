// The module's face to the host: registration, the generateSTL entry, and
// the one place where a native failure becomes a script Error.
//
// Host binding: on Linux the module's undefined Node-API symbols resolve
// against the host process when it is loaded, so nothing more is needed. On
// Windows the imports are delay-loaded from "node.exe" and a loader hook
// (built only there, next to this file) redirects them to the host
// executable, whatever its file name.
#include <node_api.h>

#include <stdexcept>
#include <string>

#include "binding/arguments.h"
#include "binding/guarded_call.h"
#include "binding/script_buffer.h"
#include "pipeline/globe_pipeline.h"

namespace quorvel {
namespace {

constexpr int32_t kNodeApiVersion = 8;

napi_value generateSTL(napi_env env, napi_callback_info info) {
  return runGuarded(env, [&] {
    size_t argc = 4;
    napi_value argv[4] = {nullptr, nullptr, nullptr, nullptr};
    napi_value self = nullptr;
    void* data = nullptr;
    if (napi_get_cb_info(env, info, &argc, argv, &self, &data) != napi_ok || argc < 4) {
      throw std::runtime_error("generateSTL(imageDataBase64, width, height, params) expected");
    }
    const std::string text = readStringArgument(env, argv[0]);
    // The expected size is read and type-checked, then changes nothing: the
    // picture's own size is used.
    truncateToInt32(readNumberArgument(env, argv[1]));
    truncateToInt32(readNumberArgument(env, argv[2]));
    const GlobeParams params = readGlobeParams(env, argv[3]);

    const FinishedMesh mesh = globeFromBase64(
        ByteView{reinterpret_cast<const uint8_t*>(text.data()), text.size()}, params);
    // The file is written once, straight into the script's Buffer.
    ScriptBufferAllocator buffer(env);
    writeGlobeSTL(mesh, buffer);
    return buffer.result();
  });
}

}  // namespace
}  // namespace quorvel

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) {
  return quorvel::kNodeApiVersion;
}

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const napi_property_descriptor descriptor = {
      "generateSTL", nullptr, quorvel::generateSTL, nullptr, nullptr, nullptr, napi_default, nullptr};
  if (napi_define_properties(env, exports, 1, &descriptor) != napi_ok) {
    napi_throw_error(env, nullptr, "Failed to define exports");
  }
  return exports;
}

}  // extern "C"
