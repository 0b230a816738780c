// Finding a file's EXIF block by its container's own layout, then reading
// the Orientation tag with libexif. Every walk is bounded by the file.
#include <libexif/exif-data.h>

#include <cstring>
#include <new>
#include <vector>

#include "image/codec.h"
#include "image/picture_orientation.h"

namespace quorvel {
namespace {

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// libexif takes a 32-bit length; no real EXIF block comes near this.
constexpr size_t kMaxExifBytes = size_t{64} << 20;

struct Block {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

uint32_t readBe32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
}

// The APP1 segment that starts with the EXIF header, before the first scan.
Block jpegExif(ByteView file) {
  const uint8_t* d = file.data;
  size_t at = 2;  // after the start-of-image marker
  while (at + 4 <= file.size) {
    if (d[at] != 0xFF) return {};
    const uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return {};  // end of image, start of scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    const size_t length = size_t{d[at + 2]} << 8 | d[at + 3];
    if (length < 2 || at + 2 + length > file.size) return {};
    const uint8_t* payload = d + at + 4;
    const size_t payloadSize = length - 2;
    if (marker == 0xE1 && payloadSize >= sizeof kExifHeader &&
        std::memcmp(payload, kExifHeader, sizeof kExifHeader) == 0) {
      return {payload, payloadSize};
    }
    at += 2 + length;
  }
  return {};
}

// The eXIf chunk: the TIFF structure itself.
Block pngExif(ByteView file) {
  size_t at = 8;  // after the signature
  while (at + 12 <= file.size) {
    const size_t length = readBe32(file.data + at);
    if (length > file.size - at - 12) return {};
    const uint8_t* type = file.data + at + 4;
    if (std::memcmp(type, "eXIf", 4) == 0) return {file.data + at + 8, length};
    if (std::memcmp(type, "IEND", 4) == 0) return {};
    at += 12 + length;
  }
  return {};
}

// The EXIF chunk of the RIFF container: the TIFF structure, by some
// writers with the JPEG segment's header before it.
Block webpExif(ByteView file) {
  size_t at = 12;  // after "RIFF", the size and "WEBP"
  while (at + 8 <= file.size) {
    const size_t length = codec::readLe32(file.data + at + 4);
    if (length > file.size - at - 8) return {};
    if (std::memcmp(file.data + at, "EXIF", 4) == 0) return {file.data + at + 8, length};
    at += 8 + length + (length & 1);
  }
  return {};
}

// A classic TIFF file is itself the structure whose first directory holds
// the tag. Only the bytes up to that directory's end are handed over: the
// tag's value lies in its entry, and the picture data need not be copied.
Block tiffExif(ByteView file) {
  if (file.size < 8) return {};
  const bool intel = file.data[0] == 'I';
  if ((intel ? file.data[2] : file.data[3]) != 42) return {};  // BigTIFF (43) is no EXIF structure
  auto read16 = [&](size_t at) {
    return intel ? codec::readLe16(file.data + at)
                 : static_cast<uint16_t>(file.data[at] << 8 | file.data[at + 1]);
  };
  const size_t first = intel ? codec::readLe32(file.data + 4) : readBe32(file.data + 4);
  if (first < 8 || first > file.size - 2) return {};
  const size_t end = first + 2 + size_t{read16(first)} * 12 + 4;
  return {file.data, end < file.size ? end : file.size};
}

int orientationOf(Block block) {
  if (block.data == nullptr || block.size == 0 || block.size > kMaxExifBytes) return 1;
  std::vector<uint8_t> exif;
  if (block.size < sizeof kExifHeader || std::memcmp(block.data, kExifHeader, sizeof kExifHeader) != 0) {
    exif.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
  }
  exif.insert(exif.end(), block.data, block.data + block.size);

  ExifData* data = exif_data_new();
  if (data == nullptr) throw std::bad_alloc();
  // Read what the file says: no repair that would add default entries.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data, exif.data(), static_cast<unsigned int>(exif.size()));
  int value = 1;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
      entry->data != nullptr && entry->size >= 2) {
    value = exif_get_short(entry->data, exif_data_get_byte_order(data));
  }
  exif_data_unref(data);
  return value >= 1 && value <= 8 ? value : 1;
}

}  // namespace

int exifOrientation(ByteView file) {
  switch (codec::formatOf(file)) {
    case codec::Format::kJpeg: return orientationOf(jpegExif(file));
    case codec::Format::kPng: return orientationOf(pngExif(file));
    case codec::Format::kWebp: return orientationOf(webpExif(file));
    case codec::Format::kTiff: return orientationOf(tiffExif(file));
    default: return 1;
  }
}

}  // namespace quorvel
