// Deflate is the slowest step of the preview and runs on one core per file,
// so the band is rendered first and encoded on a thread of its own while the
// side view is rendered and encoded here (one after the other where the core
// has no threads).
#include "preview/preview_files.h"

#include <exception>
#include <system_error>
#include <utility>

#include "common/threads.h"
#include "preview/png_encoder.h"
#include "preview/shell_wall.h"
#if QUORVEL_THREADS
#include <thread>
#endif

namespace quorvel {

PreviewFiles renderPreviewFiles(const ShellWall& wall, const GlobeParams& params,
                                const PreviewOptions& options) {

  PreviewFiles files;
  const RgbaImage band = BandView(wall, params, options).render();
#if !QUORVEL_THREADS
  files.band = encodePng(band);
  files.globe = encodePng(GlobeView(wall, params, options).render());
#else
  std::exception_ptr bandFailure;
  std::thread bandEncoder;
  try {
    bandEncoder = std::thread([&] {
      try {
        files.band = encodePng(band);
      } catch (...) {
        bandFailure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    files.band = encodePng(band);  // no thread to be had: one after the other
  }
  try {
    files.globe = encodePng(GlobeView(wall, params, options).render());
  } catch (...) {
    if (bandEncoder.joinable()) bandEncoder.join();
    throw;
  }
  if (bandEncoder.joinable()) bandEncoder.join();
  if (bandFailure) std::rethrow_exception(bandFailure);
#endif
  return files;
}

}  // namespace quorvel
