// Script values to native values: the picture (base64 text or bytes), the
// two expected picture dimensions and the shape parameters. Types are
// checked, ranges never.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>

#include "common/types.h"

namespace quorvel {

std::string readStringArgument(napi_env env, napi_value value);
double readNumberArgument(napi_env env, napi_value value);
// Truncation toward zero; no such int32 (NaN, infinities, out of range) gives
// INT32_MIN.
int32_t truncateToInt32(double value);
GlobeParams readGlobeParams(napi_env env, napi_value object);

// A property that is present and fetched, or nullptr when absent. A failed
// presence query counts as absent; a failed fetch of a present key is
// "Missing property: <key>".
napi_value optionalProperty(napi_env env, napi_value object, const char* key);

// The bytes of a Buffer or Uint8Array, borrowed for the length of the call.
ByteView readBytesArgument(napi_env env, napi_value value);

}  // namespace quorvel
