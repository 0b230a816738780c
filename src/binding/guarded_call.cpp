// A native failure's text as a script Error.
#include "binding/guarded_call.h"

#include <string>

namespace quorvel {

void throwAsScriptError(napi_env env, const char* what) {
  const std::string message(what);
  napi_value text = nullptr;
  if (napi_create_string_utf8(env, message.data(), message.size(), &text) != napi_ok) {
    napi_throw_error(env, nullptr, "Native error (failed to create error message)");
    return;
  }
  napi_value error = nullptr;
  if (napi_create_error(env, nullptr, text, &error) != napi_ok) {
    napi_throw_error(env, nullptr, "Native error (failed to create Error object)");
    return;
  }
  napi_throw(env, error);
}

}  // namespace quorvel
