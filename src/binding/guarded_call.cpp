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

void throwAsScriptError(napi_env env, const ScriptError& error) {
  switch (error.kind) {
    case ScriptError::Kind::kType: napi_throw_type_error(env, error.code, error.what()); return;
    case ScriptError::Kind::kRange: napi_throw_range_error(env, error.code, error.what()); return;
    case ScriptError::Kind::kError: break;
  }
  napi_throw_error(env, error.code, error.what());
}

}  // namespace quorvel
