// The design a 3MF package carries beside its mesh, so that opening the
// package gives the design back: its JSON in Metadata/quorvel/design.json
// and the pictures and font files it names in Metadata/quorvel/files/,
// entries that slicers pass over. Both engines write and read them here.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/types.h"
#include "design/design.h"
#include "output/threemf_package.h"

namespace quorvel {

inline constexpr const char* kDesignEntry = "Metadata/quorvel/design.json";
inline constexpr const char* kDesignFilesFolder = "Metadata/quorvel/files/";

// What a package may hold of a design: the JSON of up to kMaxLayers layers
// is a few kilobytes, and the files are the pictures and fonts the maker gave.
inline constexpr uint64_t kMaxDesignJsonBytes = 1u << 20;
inline constexpr uint64_t kMaxDesignFileBytes = 256u << 20;
inline constexpr uint64_t kMaxDesignBytes = 512u << 20;
inline constexpr size_t kMaxDesignFiles = 2 * kMaxLayers + 1;

// Appends the design's entries to a package's and gives each of them its
// content type in the package's [Content_Types].xml, which must be among
// the entries. Only a design with layers is carried: a globe of one picture
// keeps its package as it was. The design read from `json` is written as
// writeDesign writes it, with the sizes and options the globe was made with
// as its `globe`, and each name of a file that `files` holds replaced by the
// entry name the file gets: its own name where that is a plain one, the
// entry of an earlier file where the bytes are the same. A named font
// ("sans") travels as its name, since every engine ships it. So the same
// design, files and settings make the same entries whoever names the files.
// Throws std::invalid_argument when the package has no content types.
void addDesignEntries(std::vector<PackageEntry>& entries, const std::string& json, const DesignFiles& files,
                      const GlobeParams& params, const GlobeOptions& options);

// The design a package carries, its files owned, by the names its JSON uses.
struct PackagedDesign {
  std::string json;
  std::map<std::string, ByteBuffer> files;
};

// Reads Metadata/quorvel back out of a package's bytes; inflates nothing
// else. Throws std::runtime_error, one plain sentence, for a file that is
// not a zip or is damaged, a package without a design, an entry of the
// design's folder with a name that is not a plain file name, and entries
// over the sizes above (declared or inflated).
PackagedDesign readDesignFromPackage(ByteView package);

// The files as the pipeline takes them (views into `design`): every file
// under both kinds, since the package does not say which a name is; the
// design's JSON says that.
DesignFiles designFilesOf(const PackagedDesign& design);

}  // namespace quorvel
