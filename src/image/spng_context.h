// libspng contexts owned by std::unique_ptr, for the decoder and the
// preview's encoder alike.
#pragma once

#include <spng.h>

#include <memory>

namespace quorvel {

struct SpngContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

using SpngContext = std::unique_ptr<spng_ctx, SpngContextFree>;

}  // namespace quorvel
