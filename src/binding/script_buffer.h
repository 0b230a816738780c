// Script Buffers as the memory a writer fills: the pipeline's writers ask for
// their size once, and the bytes they write are the script's, uncopied.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace quorvel {

// A new Buffer of `size` bytes, left for the caller to fill.
inline napi_value makeBuffer(napi_env env, size_t size, uint8_t** bytes) {
  napi_value buffer = nullptr;
  void* data = nullptr;
  if (napi_create_buffer(env, size, &data, &buffer) != napi_ok) {
    throw std::runtime_error("Failed to create Buffer");
  }
  *bytes = static_cast<uint8_t*>(data);
  return buffer;
}

// The allocator handed to writeGlobeSTL and writeGlobeModel; result() is the
// Buffer it made.
class ScriptBufferAllocator {
 public:
  explicit ScriptBufferAllocator(napi_env env) : env_(env) {}
  uint8_t* operator()(size_t size) {
    uint8_t* bytes = nullptr;
    result_ = makeBuffer(env_, size, &bytes);
    return bytes;
  }
  napi_value result() const { return result_; }

 private:
  napi_env env_;
  napi_value result_ = nullptr;
};

}  // namespace quorvel
