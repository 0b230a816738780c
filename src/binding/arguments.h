// Script values to native values: the base64 text, the two expected picture
// dimensions and the shape parameters. Types are checked, ranges never.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <exception>
#include <string>

#include "common/types.h"

namespace quorvel {

std::string readStringArgument(napi_env env, napi_value value);
double readNumberArgument(napi_env env, napi_value value);
// Truncation toward zero; no such int32 (NaN, infinities, out of range) gives
// INT32_MIN.
int32_t truncateToInt32(double value);
GlobeParams readGlobeParams(napi_env env, napi_value object);

// The way back: throws a script Error whose message is the failure's text,
// with no code; used by each module's one catch.
void throwAsScriptError(napi_env env, const char* what);

// A callback's body under the module's one catch: its result, or undefined
// with the failure thrown into the script.
template <typename Body>
napi_value runGuarded(napi_env env, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    throwAsScriptError(env, e.what());
  }
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  return undefined;
}

}  // namespace quorvel
