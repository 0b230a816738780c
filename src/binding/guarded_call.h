// The one catch of each module's entries: a native failure becomes a script
// Error whose message is the failure's text, with no code.
#pragma once

#include <node_api.h>

#include <exception>

namespace quorvel {

// Throws a script Error with this message.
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
