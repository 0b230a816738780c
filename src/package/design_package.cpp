// The design's entries in a package, written and read back. The design is
// written by the reader's own writer (nlohmann's JSON), which writes every
// number so that it reads back to the same double, so the design read from
// the package makes the same globe as the design given.
#include "package/design_package.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <stdexcept>

#include "design/design_reader.h"
#include "output/zip_reader.h"

namespace quorvel {
namespace {

constexpr const char* kContentTypes = "[Content_Types].xml";
constexpr size_t kMaxNameBytes = 96;

bool plainCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// A name that is an entry name as it stands: plain characters, not hidden,
// no folders. The reader takes nothing else under the files' folder.
bool plainName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes || name[0] == '.') return false;
  for (char c : name) {
    if (!plainCharacter(c)) return false;
  }
  return true;
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The entry name for a file the design names: its last path part with
// anything else than plain characters made '_', kept apart (as the package
// format compares names without case) by a number in front.
std::string entryNameFor(const std::string& name, std::set<std::string>& taken) {
  std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  for (char& c : base) {
    if (!plainCharacter(c)) c = '_';
  }
  base.erase(0, base.find_first_not_of('.'));
  if (base.size() > kMaxNameBytes - 8) base.erase(0, base.size() - (kMaxNameBytes - 8));
  if (base.empty() || base[0] == '.') base = "file" + base;
  std::string chosen = base;
  for (int n = 2; !taken.insert(lowered(chosen)).second; ++n) chosen = std::to_string(n) + "-" + base;
  return chosen;
}

struct Carried {
  std::string entry;
  ByteView bytes;
};

bool sameBytes(ByteView a, ByteView b) {
  return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

// The files in the order the design first names them, so that a package
// made again from the design read out of it is the same package. Bytes met
// again under another name (the background laid again as a layer, a file
// added twice) travel once.
class CarriedFiles {
 public:
  // The entry name of a file the design names, chosen at its first sight;
  // a name `files` does not hold (an empty text's font) stays.
  std::string carry(const std::string& name, const std::map<std::string, ByteView>& files) {
    const auto file = files.find(name);
    if (file == files.end()) return name;
    for (const Carried& earlier : inOrder) {
      if (sameBytes(earlier.bytes, file->second)) return earlier.entry;
    }
    inOrder.push_back(Carried{entryNameFor(name, taken_), file->second});
    return inOrder.back().entry;
  }

  std::vector<Carried> inOrder;

 private:
  std::set<std::string> taken_;
};

void writeEntries(std::vector<PackageEntry>& entries, const std::string& json, const DesignFiles& files,
                  const GlobeSettings& globe) {
  DesignReading reading = readDesign(json);
  if (reading.design.layers.empty()) return;
  auto types = std::find_if(entries.begin(), entries.end(), [](const PackageEntry& e) { return e.name == kContentTypes; });
  if (types == entries.end()) throw std::invalid_argument("A package with a design needs its [Content_Types].xml");

  // Every name in the design's order: the background, then each layer (the
  // left-out texts in their places) with its picture or its font file.
  CarriedFiles carried;
  if (reading.design.background) {
    reading.design.background->picture = carried.carry(reading.design.background->picture, files.pictures);
  }
  std::vector<Layer*> layers;
  for (Layer& layer : reading.design.layers) layers.push_back(&layer);
  for (Layer& layer : reading.leftOut) layers.push_back(&layer);
  std::stable_sort(layers.begin(), layers.end(), [](const Layer* a, const Layer* b) { return a->source < b->source; });
  for (Layer* layer : layers) {
    if (layer->kind == Layer::Kind::kPicture) {
      layer->picture.picture = carried.carry(layer->picture.picture, files.pictures);
    } else if (namesFontFile(layer->text.font)) {
      layer->text.font = carried.carry(layer->text.font, files.fonts);
    }
  }

  // Each part of a package has a content type: ours by name, as overrides.
  std::string overrides = std::string("<Override PartName=\"/") + kDesignEntry + "\" ContentType=\"application/json\"/>\n";
  const std::string text = writeDesign(reading, &globe);
  entries.push_back(PackageEntry{kDesignEntry, {}, false});
  entries.back().bytes.append(text.data(), text.size());
  for (const Carried& file : carried.inOrder) {
    const std::string entry = kDesignFilesFolder + file.entry;
    overrides += "<Override PartName=\"/" + entry + "\" ContentType=\"application/octet-stream\"/>\n";
    entries.push_back(PackageEntry{entry, {}, false});
    entries.back().bytes.append(file.bytes.data, file.bytes.size);
  }
  // The entries may have moved: find the content types again.
  types = std::find_if(entries.begin(), entries.end(), [](const PackageEntry& e) { return e.name == kContentTypes; });
  const std::string old(reinterpret_cast<const char*>(types->bytes.data()), types->bytes.size());
  const size_t close = old.rfind("</Types>");
  if (close == std::string::npos) throw std::invalid_argument("A package's [Content_Types].xml must end its Types");
  const std::string patched = old.substr(0, close) + overrides + old.substr(close);
  types->bytes = ByteBuffer();
  types->bytes.append(patched.data(), patched.size());
}

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error("This 3MF's design cannot be read: " + why); }

}  // namespace

void addDesignEntries(std::vector<PackageEntry>& entries, const std::string& json, const DesignFiles& files,
                      const GlobeParams& params, const GlobeOptions& options) {
  const GlobeSettings globe{params, options};
  writeEntries(entries, json, files, globe);
}

PackagedDesign readDesignFromPackage(ByteView package) {
  try {
    const ZipReader zip(package);
    const std::string folder = "Metadata/quorvel/";
    const ZipReader::Entry* json = zip.find(kDesignEntry);
    if (json == nullptr) {
      throw std::runtime_error("This 3MF carries no design: it was made from a single picture, or by another program");
    }
    if (json->size > kMaxDesignJsonBytes) refuse("its design.json is over " + std::to_string(kMaxDesignJsonBytes >> 20) + " MB");
    // Names, count and sizes first, from the directory alone: a package
    // that declares too much is refused before anything is inflated.
    const std::string files = kDesignFilesFolder;
    std::vector<const ZipReader::Entry*> carried;
    uint64_t total = json->size;
    for (const ZipReader::Entry& entry : zip.entries()) {
      if (entry.name.compare(0, folder.size(), folder) != 0 || entry.name == kDesignEntry) continue;
      const std::string name = entry.name.compare(0, files.size(), files) == 0 ? entry.name.substr(files.size()) : "";
      if (!plainName(name)) refuse("its entry '" + entry.name + "' is not a file of the design's folder " + files);
      if (carried.size() == kMaxDesignFiles) {
        refuse("it has more than " + std::to_string(kMaxDesignFiles) + " files, more than a design of " +
               std::to_string(kMaxLayers) + " layers names");
      }
      if (entry.size > kMaxDesignFileBytes) {
        refuse("its file '" + name + "' is " + std::to_string(entry.size) + " bytes, over the " +
               std::to_string(kMaxDesignFileBytes >> 20) + " MB a picture or font may have");
      }
      if (entry.size > kMaxDesignBytes - total) {
        refuse("its files are over " + std::to_string(kMaxDesignBytes >> 20) + " MB together");
      }
      total += entry.size;
      carried.push_back(&entry);
    }
    PackagedDesign design;
    const ByteBuffer text = zip.read(*json, kMaxDesignJsonBytes);
    design.json.assign(reinterpret_cast<const char*>(text.data()), text.size());
    for (const ZipReader::Entry* entry : carried) {
      design.files.emplace(entry->name.substr(files.size()), zip.read(*entry, kMaxDesignFileBytes));
    }
    return design;
  } catch (const ZipError& e) {
    refuse(e.what());
  }
}

DesignFiles designFilesOf(const PackagedDesign& design) {
  DesignFiles files;
  for (const auto& [name, bytes] : design.files) {
    const ByteView view{bytes.data(), bytes.size()};
    files.pictures.emplace(name, view);
    files.fonts.emplace(name, view);
  }
  return files;
}

}  // namespace quorvel
