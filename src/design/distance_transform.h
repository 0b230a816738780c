// The exact Euclidean distance transform of a raster (Felzenszwalb and
// Huttenlocher's two passes of lower parabola envelopes): for each pixel,
// the squared distance in pixels to the nearest pixel of a set.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

// `inSet` holds width * height flags, rows top first. Pixels of the set get
// 0; with an empty set every distance is a value above any in the raster
// (width^2 + height^2 + 1).
std::vector<double> squaredDistanceToSet(const std::vector<uint8_t>& inSet, int32_t width, int32_t height);

}  // namespace quorvel
