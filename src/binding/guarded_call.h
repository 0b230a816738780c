// The one catch of each module's entries: a native failure becomes a script
// Error whose message is the failure's text, with no code, unless the entry
// raised a ScriptError to say which class and code the script should see.
#pragma once

#include <node_api.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace quorvel {

// Throws a script Error with this message.
void throwAsScriptError(napi_env env, const char* what);

// A failure an entry means the script to tell apart: an argument of the
// wrong type (TypeError) or out of its range (RangeError), or an Error
// with a code (a static string) that a caller can branch on.
class ScriptError : public std::runtime_error {
 public:
  enum class Kind { kError, kType, kRange };
  ScriptError(Kind kind, const std::string& message, const char* code = nullptr)
      : std::runtime_error(message), kind(kind), code(code) {}
  Kind kind;
  const char* code;
};

void throwAsScriptError(napi_env env, const ScriptError& error);

// The script function the entry called threw: its exception is pending and
// goes to the caller as it is.
class ScriptExceptionPending : public std::exception {
 public:
  const char* what() const noexcept override { return "A script function threw"; }
};

// A callback's body under the module's one catch: its result, or undefined
// with the failure thrown into the script.
template <typename Body>
napi_value runGuarded(napi_env env, Body&& body) {
  try {
    return body();
  } catch (const ScriptExceptionPending&) {
  } catch (const ScriptError& e) {
    throwAsScriptError(env, e);
  } catch (const std::exception& e) {
    throwAsScriptError(env, e.what());
  }
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  return undefined;
}

}  // namespace quorvel
