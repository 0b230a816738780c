// The raw solid: shell grid, neck, ledge and bore as one welded mesh, before
// the filter and the edge check.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"

namespace quorvel {

class ShellSampler;

// The unfiltered mesh, as the generator hands it on.
struct GlobeMesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
  uint32_t neckRing;  // the shell ring replaced by the neck's top circles
};

// `prepared` is the mirrored picture preparePicture returns; the options are
// checked already. Without options: generateSTL's globe.
GlobeMesh buildGlobeMesh(const RgbaImage& prepared, const GlobeParams& params,
                         const GlobeOptions& options);
GlobeMesh buildGlobeMesh(const RgbaImage& prepared, const GlobeParams& params);
// From a sampler that holds the picture's samples already.
GlobeMesh buildGlobeMesh(const ShellSampler& sampler, const GlobeParams& params);

}  // namespace quorvel
