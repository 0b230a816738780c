// Tolerant decoder of the standard base64 alphabet: skips whitespace, accepts
// any padding, drops trailing bits; refuses foreign bytes and data after "=".
#pragma once

#include "common/types.h"

namespace quorvel {

ByteBuffer decodeBase64(ByteView text);

}  // namespace quorvel
