// A writer's bytes handed to a script function, write(buffer, length), a
// block at a time: one Buffer of a megabyte is made once and filled again
// for every call, so a streamed file costs the script no garbage. The
// function must use the bytes before it returns (fs.writeSync does).
#pragma once

#include <node_api.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "binding/guarded_call.h"
#include "binding/script_buffer.h"
#include "output/byte_sink.h"

namespace quorvel {

class ScriptWriteSink final : public ByteSink {
 public:
  static constexpr size_t kBlockBytes = 1 << 20;

  ScriptWriteSink(napi_env env, napi_value write) : env_(env), write_(write) {
    buffer_ = makeBuffer(env, kBlockBytes, &block_);
  }

  void write(const uint8_t* data, size_t size) override {
    while (size > 0) {
      const size_t part = std::min(size, kBlockBytes - filled_);
      std::memcpy(block_ + filled_, data, part);
      filled_ += part;
      data += part;
      size -= part;
      if (filled_ == kBlockBytes) flush();
    }
  }

  // A block the writer fills in place within the script Buffer itself: what
  // is held goes to the script first when the block would not fit.
  uint8_t* room(size_t size) override {
    if (size > kBlockBytes) return ByteSink::room(size);
    if (size > kBlockBytes - filled_) flush();
    return block_ + filled_;
  }
  void commit(size_t size) override {
    if (size > kBlockBytes) return ByteSink::commit(size);
    filled_ += size;
    if (filled_ == kBlockBytes) flush();
  }

  // Hands over what is still held; the writer's last step.
  void flush() {
    if (filled_ == 0) return;
    napi_value args[2] = {buffer_, nullptr};
    napi_value undefined = nullptr;
    napi_value result = nullptr;
    if (napi_create_double(env_, static_cast<double>(filled_), &args[1]) != napi_ok ||
        napi_get_undefined(env_, &undefined) != napi_ok) {
      throw std::runtime_error("Failed to call write");
    }
    const napi_status status = napi_call_function(env_, undefined, write_, 2, args, &result);
    if (status == napi_pending_exception) throw ScriptExceptionPending();
    if (status != napi_ok) throw std::runtime_error("Failed to call write");
    filled_ = 0;
  }

 private:
  napi_env env_;
  napi_value write_;
  napi_value buffer_ = nullptr;
  uint8_t* block_ = nullptr;
  size_t filled_ = 0;
};

}  // namespace quorvel
