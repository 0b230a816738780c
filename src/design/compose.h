// A design composed into one band picture, which the shell sampler then
// reads as it reads a single picture today (fit stretch): the background
// laid with its fit and turn, then each layer in order on top, in light.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/types.h"
#include "design/design.h"

namespace quorvel {

// The band picture's pixels per segment of the shell grid around (and, the
// band being square in pixels at the equator, per half ring down): enough
// for area sampling to average, few enough to stay small at detail 4.
inline constexpr int32_t kBandPixelsPerSegment = 2;

// The band picture and how the sampler will lay it: its size, the globe's
// outer radius, and the xShift and mount the sampler is given. Stored pixel
// (column, row) is what the sampler, fit stretch, reads at pointOf.
struct BandFrame {
  int32_t width;
  int32_t height;
  double radius;  // mm
  double xShift;
  Mount mount;

  // Where the centre of stored pixel (column, row) lands: polar angle and
  // longitude as the generator lays them (decal.h).
  double thetaOfRow(int32_t row) const;
  double phiOfColumn(int32_t column) const;
};

// The frame for a globe: 1600 d by 400 d pixels at detail d.
BandFrame bandFrame(const GlobeParams& params, const GlobeOptions& options);

// The band pixels a reader of the band will take: those of every listed
// row in every listed column, by stored row and column (1 where read).
// Empty lists for every pixel.
struct BandReads {
  std::vector<uint8_t> rows;
  std::vector<uint8_t> columns;
  bool all() const { return rows.empty() || columns.empty(); }
};

// What the sampler's nearest sampling reads of a band laid with
// bandOptions(options): a pixel a grid point, about a quarter of the band
// (half its columns, the rows of the band's rings), so composing the rest
// would be work thrown away. Every pixel under area sampling, which
// averages them all.
BandReads bandReadsOfSampler(const BandFrame& frame, const GlobeParams& params, const GlobeOptions& options);

// The options the sampler reads a composed band with: the globe's, with fit
// stretch and no repeat (the background's fit is in the band already) and
// orientation ignored (each picture was turned as it was composed).
GlobeOptions bandOptions(GlobeOptions options);

// Decodes one picture file of the design as the single picture is decoded
// (the pipeline hands over its pictureForGlobe: the readers, the EXIF turn
// under options.orientation, the refusal past options.limitInputPixels), so
// that this stage need not know the pipeline above it.
using PictureReader = std::function<RgbaImage(ByteView file, const GlobeOptions& options)>;

// The pipeline's decoding as composing uses it, which needs no more pixels
// than a picture is laid with: `size` gives the size a file declares, turned
// as `decode` turns it, from its header alone (or throws what decoding would
// throw); `decode` is PictureReader's, smaller by at most `reduction` on
// each side where the format's reader scales as it decodes.
struct ScalingPictureReader {
  struct Size {
    uint32_t width;
    uint32_t height;
  };
  std::function<Size(ByteView file, const GlobeOptions& options)> size;
  std::function<RgbaImage(ByteView file, const GlobeOptions& options, uint32_t reduction)> decode;
  // Optional: the size `decode` would hand over at `reduction`, from the
  // header alone (or throws). A picture laid twice or more is decoded once
  // where the two decodings are the same one: the same reduction, or the
  // same size from it of at least kSameDecodingSide pixels a side (which
  // the readers' scaling gives only from the same scale).
  std::function<Size(ByteView file, const GlobeOptions& options, uint32_t reduction)> scaledSize;
};

// Below this on either side, two scales of a JPEG may round to one size.
inline constexpr uint32_t kSameDecodingSide = 8;

// Whether a design needs composing: it has a layer that is not hidden. One
// that does not is the background alone, which takes the single picture's
// path as it is (its fit and repeat as the options', its turn as --turn),
// and so today's bytes; with no background either, a plain white picture.
bool needsComposition(const Design& design);

// The band picture of the design, opaque RGBA8, rows top first as a
// decoded picture is (preparePicture still to come). Pictures are decoded
// by `read`, as the background's single picture is, and all of the
// design's pictures together stay within options.limitInputPixels. Throws std::runtime_error
// naming the layer for a picture or font not in `files`, or one that does
// not read. The same design, files and frame give the same bytes.
RgbaImage composeDesign(const Design& design, const DesignFiles& files, const BandFrame& frame,
                        const GlobeOptions& options, const PictureReader& read);
// The same with each picture decoded at about the size it is laid at, and
// the pictures decoded side by side on the core's threads. The limit holds
// in the design's order as above, from the sizes the files declare, and the
// first failure in that order is the one thrown, so the bytes and the
// refusals do not depend on the number of threads.
RgbaImage composeDesign(const Design& design, const DesignFiles& files, const BandFrame& frame,
                        const GlobeOptions& options, const ScalingPictureReader& read);
// The same with only the pixels of `reads` composed, the others left white:
// those pixels are the bytes the full band has there.
RgbaImage composeDesign(const Design& design, const DesignFiles& files, const BandFrame& frame,
                        const GlobeOptions& options, const ScalingPictureReader& read, const BandReads& reads);

}  // namespace quorvel
