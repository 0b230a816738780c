// libFuzzer target: the design read out of any bytes as a 3MF package. It
// is refused with a message, or gives files of plain names within the
// package's limits, each the bytes its entry inflates to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "package/design_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::PackagedDesign design;
  try {
    design = quorvel::readDesignFromPackage({data, size});
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()).empty()) std::abort();
    return 0;
  }
  if (design.json.size() > quorvel::kMaxDesignJsonBytes || design.files.size() > quorvel::kMaxDesignFiles) std::abort();
  uint64_t total = design.json.size();
  for (const auto& [name, bytes] : design.files) {
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' || bytes.size() > quorvel::kMaxDesignFileBytes) {
      std::abort();
    }
    total += bytes.size();
  }
  if (total > quorvel::kMaxDesignBytes) std::abort();
  const quorvel::DesignFiles files = quorvel::designFilesOf(design);
  if (files.pictures.size() != design.files.size() || files.fonts.size() != design.files.size()) std::abort();
  return 0;
}
