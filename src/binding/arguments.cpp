// Reading the modules' arguments, each failure a runtime_error with the
// message the script sees.
#include "binding/arguments.h"

#include <cmath>
#include <stdexcept>

namespace quorvel {
namespace {

// A getter or Proxy trap that throws leaves its exception pending, and every
// later call that may run script (napi_throw among them) would then fail.
// The failure means what this module says it means, so the pending exception
// is taken and dropped.
void dropPendingException(napi_env env) {
  napi_value ignored;  // undefined when nothing was pending
  napi_get_and_clear_last_exception(env, &ignored);
}

}  // namespace

napi_value optionalProperty(napi_env env, napi_value object, const char* key) {
  bool has = false;
  if (napi_has_named_property(env, object, key, &has) != napi_ok) {
    dropPendingException(env);
    return nullptr;
  }
  if (!has) return nullptr;
  napi_value value = nullptr;
  if (napi_get_named_property(env, object, key, &value) != napi_ok) {
    dropPendingException(env);
    throw std::runtime_error(std::string("Missing property: ") + key);
  }
  return value;
}

namespace {

void readNumberProperty(napi_env env, napi_value object, const char* key, double& field) {
  napi_value value = optionalProperty(env, object, key);
  if (value == nullptr) return;
  double number = 0.0;
  if (napi_get_value_double(env, value, &number) != napi_ok) throw std::runtime_error("Expected number");
  field = number;
}

void readBooleanProperty(napi_env env, napi_value object, const char* key, bool& field) {
  napi_value value = optionalProperty(env, object, key);
  if (value == nullptr) return;
  bool flag = false;
  if (napi_get_value_bool(env, value, &flag) != napi_ok) throw std::runtime_error("Expected boolean");
  field = flag;
}

}  // namespace

std::string readStringArgument(napi_env env, napi_value value) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) {
    throw std::runtime_error("Expected string");
  }
  std::string text(length, '\0');
  size_t copied = 0;
  // One byte more than the text for the terminator the host writes; a
  // std::string always has room for it.
  if (napi_get_value_string_utf8(env, value, text.data(), length + 1, &copied) != napi_ok) {
    throw std::runtime_error("Failed reading string");
  }
  text.resize(copied);
  return text;
}

double readNumberArgument(napi_env env, napi_value value) {
  double number = 0.0;
  if (napi_get_value_double(env, value, &number) != napi_ok) throw std::runtime_error("Expected number");
  return number;
}

int32_t truncateToInt32(double value) {
  const double t = std::trunc(value);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;
  return static_cast<int32_t>(t);
}

ByteView readBytesArgument(napi_env env, napi_value value) {
  bool typed = false;
  if (napi_is_typedarray(env, value, &typed) != napi_ok || !typed) {
    throw std::runtime_error("Expected a Buffer or Uint8Array");
  }
  napi_typedarray_type type;
  size_t length = 0;
  void* data = nullptr;
  napi_value arrayBuffer = nullptr;
  size_t offset = 0;
  if (napi_get_typedarray_info(env, value, &type, &length, &data, &arrayBuffer, &offset) != napi_ok ||
      type != napi_uint8_array) {
    throw std::runtime_error("Expected a Buffer or Uint8Array");
  }
  return ByteView{static_cast<const uint8_t*>(data), length};
}

GlobeParams readGlobeParams(napi_env env, napi_value object) {
  GlobeParams p;
  readNumberProperty(env, object, "diameter", p.diameter);
  readNumberProperty(env, object, "thicknessMax", p.thicknessMax);
  readNumberProperty(env, object, "thicknessMin", p.thicknessMin);
  readNumberProperty(env, object, "topHoleDiameter", p.topHoleDiameter);
  readNumberProperty(env, object, "cylinderOuter", p.cylinderOuter);
  readNumberProperty(env, object, "ledgeOuter", p.ledgeOuter);
  readNumberProperty(env, object, "cylinderHeight", p.cylinderHeight);
  readNumberProperty(env, object, "cylinderThickness", p.cylinderThickness);
  readNumberProperty(env, object, "xShift", p.xShift);
  readBooleanProperty(env, object, "flattenBottom", p.flattenBottom);
  return p;
}

}  // namespace quorvel
