// libFuzzer target: the design reader over any text. It either refuses
// with a message or reads a design within its limits; and a design it
// reads, carried into a package and read back out (its JSON written again
// by the package's writer), reads to the same design.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "design/design_reader.h"
#include "output/byte_sink.h"
#include "output/zip_writer.h"
#include "package/design_package.h"

namespace {

using quorvel::Design;
using quorvel::Layer;

// Compared exactly, with no tolerance: the JSON written into the package has to carry each number
// so that it reads back to the same value.
bool samePlace(const quorvel::Placement& a, const quorvel::Placement& b) {
  return a.turn == b.turn && a.height == b.height && a.rotate == b.rotate;
}

bool sameDesign(const Design& a, const Design& b) {
  // Settled first, so that below both backgrounds can be dereferenced together and one index
  // serves both layer lists.
  if (a.background.has_value() != b.background.has_value() || a.layers.size() != b.layers.size()) return false;
  if (a.background) {
    const quorvel::Background &x = *a.background, &y = *b.background;
    if (x.fit != y.fit || x.repeat != y.repeat || x.turn != y.turn) return false;
  }
  for (size_t i = 0; i < a.layers.size(); ++i) {
    const Layer &x = a.layers[i], &y = b.layers[i];
    // Once the kinds are known to be equal, testing x's kind alone decides which member to compare
    // in both layers.
    if (x.kind != y.kind || x.source != y.source) return false;
    if (x.kind == Layer::Kind::kPicture) {
      const quorvel::PictureLayer &p = x.picture, &q = y.picture;
      if (!samePlace(p.place, q.place) || p.width != q.width || p.brightness != q.brightness ||
          p.contrast != q.contrast || p.hidden != q.hidden) {
        return false;
      }
    } else {
      const quorvel::TextLayer &p = x.text, &q = y.text;
      if (!samePlace(p.place, q.place) || p.text != q.text || p.size != q.size || p.tone != q.tone ||
          p.outline != q.outline || p.hidden != q.hidden || p.font != q.font) {
        return false;
      }
    }
  }
  return true;
}

// Turn and rotate may be any finite number, while height must lie within -45 to 45, both ends
// included. A NaN height fails too, as its comparisons are false.
bool finite(const quorvel::Placement& p) {
  return std::isfinite(p.turn) && p.height >= -45 && p.height <= 45 && std::isfinite(p.rotate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  quorvel::DesignReading reading;
  try {
    reading = quorvel::readDesign(json);
  } catch (const std::bad_alloc&) {
    // Running out of memory is an accepted end for an input, not a finding.
    return 0;
  } catch (const std::runtime_error& e) {
    // A refusal counts as proper only if it says something. Exceptions of other types are not
    // caught here and end the run as a crash.
    if (std::string(e.what()).empty()) std::abort();
    return 0;
  }
  const Design& design = reading.design;
  if (design.layers.size() > quorvel::kMaxLayers) std::abort();
  for (const Layer& layer : design.layers) {
    if (layer.kind == Layer::Kind::kPicture) {
      // Written as !(width > 0) and not as width <= 0, so that NaN aborts as well.
      if (!finite(layer.picture.place) || !(layer.picture.width > 0)) std::abort();
    } else {
      // An outline of 0 is allowed, a size of 0 is not.
      if (!finite(layer.text.place) || !(layer.text.size > 0) || !(layer.text.outline >= 0)) std::abort();
    }
  }

  // No files are given, so every name stays as it is.
  std::vector<quorvel::PackageEntry> entries(1);
  // The package starts with this one entry, and addDesignEntries is handed the list to add to; the
  // count of 1 is what the check for a design without layers relies on.
  entries[0].name = "[Content_Types].xml";
  entries[0].bytes.append("<Types></Types>", 15);
  quorvel::addDesignEntries(entries, json, quorvel::DesignFiles{}, quorvel::GlobeParams{}, quorvel::GlobeOptions{});
  quorvel::BufferSink sink;
  quorvel::ZipWriter zip(sink, 1);
  for (const quorvel::PackageEntry& entry : entries) zip.addEntry(entry.name, {entry.bytes.data(), entry.bytes.size()});
  // A ZIP ends with its central directory, so the bytes are taken from the sink only after finish.
  zip.finish();
  const quorvel::ByteBuffer package = sink.take();
  if (design.layers.empty()) {
    // A design without layers must add no entry, even if it has a background. There is then
    // nothing to read back, and the run ends here.
    if (entries.size() != 1) std::abort();
    return 0;
  }
  // Outside any try block: the package was built from a design already accepted, so a refusal now,
  // here or in the second readDesign, escapes and is reported as a crash.
  const quorvel::PackagedDesign back = quorvel::readDesignFromPackage({package.data(), package.size()});
  if (!back.files.empty() || !sameDesign(design, quorvel::readDesign(back.json).design)) std::abort();
  return 0;
}
