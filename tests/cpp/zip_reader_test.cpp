// The zip reader takes back what the zip writer makes, entry for entry, and
// refuses a damaged or lying archive with a plain sentence: every offset and
// size is checked before it is followed, and an entry never inflates past
// the size it declares.
#include "output/zip_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "output/byte_sink.h"
#include "output/zip_writer.h"

namespace quorvel {
namespace {

std::string textOf(const ByteBuffer& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

ByteView viewOf(const std::string& s) { return ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Two whole entries around a streamed one, as a package is laid out.
std::string sampleArchive() {
  BufferSink sink;
  ZipWriter zip(sink, 4);
  const std::string first = "<Types/>\n", last(5000, 'x');
  const std::vector<std::string> pieces = {"<model>", "", std::string(3000, 'v'), "</model>"};
  zip.addEntry("[Content_Types].xml", viewOf(first));
  zip.addStreamedEntry("3D/3dmodel.model", TextPieces{
                                               pieces.size(),
                                               [&pieces](size_t i) { return pieces[i].size(); },
                                               [&pieces](size_t i, char* at) {
                                                 std::memcpy(at, pieces[i].data(), pieces[i].size());
                                                 return at + pieces[i].size();
                                               },
                                           });
  zip.addEntry("Metadata/quorvel/files/empty.bin", ByteView{});
  zip.addEntry("Metadata/quorvel/design.json", viewOf(last));
  zip.finish();
  return textOf(sink.take());
}

// Where the central directory starts, from the end record.
size_t directoryAt(const std::string& zip) {
  const size_t end = zip.size() - 22;
  return static_cast<uint8_t>(zip[end + 16]) | static_cast<uint8_t>(zip[end + 17]) << 8 |
         static_cast<uint8_t>(zip[end + 18]) << 16 | static_cast<size_t>(static_cast<uint8_t>(zip[end + 19])) << 24;
}

void put32(std::string& zip, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& zip, size_t at, uint16_t v) {
  zip[at] = static_cast<char>(v);
  zip[at + 1] = static_cast<char>(v >> 8);
}

TEST(ZipReader, ReadsBackEveryEntryTheWriterMakes) {
  const std::string zip = sampleArchive();
  const ZipReader reader(viewOf(zip));
  ASSERT_EQ(reader.entries().size(), 4u);
  EXPECT_EQ(reader.entries()[1].name, "3D/3dmodel.model");
  EXPECT_EQ(textOf(reader.read(*reader.find("3D/3dmodel.model"), 1 << 20)), "<model>" + std::string(3000, 'v') + "</model>");
  EXPECT_EQ(textOf(reader.read(*reader.find("[Content_Types].xml"), 9)), "<Types/>\n");
  EXPECT_EQ(reader.read(*reader.find("Metadata/quorvel/files/empty.bin"), 0).size(), 0u);
  EXPECT_EQ(textOf(reader.read(*reader.find("Metadata/quorvel/design.json"), 5000)), std::string(5000, 'x'));
  EXPECT_EQ(reader.find("3d/3dmodel.model"), nullptr) << "names are matched exactly";
}

TEST(ZipReader, RefusesAnEntryOverItsLimitBeforeInflatingIt) {
  const std::string zip = sampleArchive();
  const ZipReader reader(viewOf(zip));
  try {
    reader.read(*reader.find("Metadata/quorvel/design.json"), 4999);
    FAIL() << "an entry over its limit was read";
  } catch (const ZipError& e) {
    EXPECT_STREQ(e.what(), "the zip's entry 'Metadata/quorvel/design.json' is 5000 bytes, over the 4999 it may have");
  }
}

// One good archive and one change per row, with the refusal it gets, from
// the directory or from reading the last entry.
struct Damage {
  const char* name;
  std::function<void(std::string&)> change;
  const char* message;
};

class ZipDamage : public testing::TestWithParam<Damage> {};

TEST_P(ZipDamage, IsRefusedInPlainWords) {
  std::string zip = sampleArchive();
  GetParam().change(zip);
  try {
    const ZipReader reader(viewOf(zip));
    for (const ZipReader::Entry& entry : reader.entries()) reader.read(entry, 1 << 20);
    FAIL() << "the damaged archive was read";
  } catch (const ZipError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

// The last entry's central record: the end record and the name before it.
size_t lastCentral(const std::string& zip) { return zip.rfind("PK\x01\x02", zip.size() - 22); }

INSTANTIATE_TEST_SUITE_P(
    Damages, ZipDamage,
    testing::Values(
        Damage{"Empty", [](std::string& z) { z.clear(); }, "it is not a zip: it has no end of central directory record"},
        Damage{"CutShort", [](std::string& z) { z.resize(z.size() - 30); },
               "it is not a zip: it has no end of central directory record"},
        Damage{"TrailingBytes", [](std::string& z) { z += "junk"; },
               "it is not a zip: it has no end of central directory record"},
        Damage{"DirectoryPastItsEnd", [](std::string& z) { put32(z, z.size() - 22 + 16, directoryAt(z) + 1); },
               "the zip is damaged: its central directory runs past its end record"},
        Damage{"DirectoryTooShort", [](std::string& z) { put32(z, z.size() - 22 + 12, 40); },
               "the zip is damaged: its central directory is cut short"},
        Damage{"NotACentralRecord", [](std::string& z) { z[directoryAt(z)] = 'Q'; },
               "the zip is damaged: an entry of its central directory is not one"},
        Damage{"LocalHeaderElsewhere", [](std::string& z) { put32(z, lastCentral(z) + 42, 1); },
               "the zip is damaged: the entry 'Metadata/quorvel/design.json' has no local header"},
        Damage{"LocalHeaderPastTheEnd", [](std::string& z) { put32(z, lastCentral(z) + 42, 0x7fffffff); },
               "the zip is damaged: its local header is cut short"},
        Damage{"DataIntoTheDirectory", [](std::string& z) { put32(z, lastCentral(z) + 20, 1 << 20); },
               "the zip is damaged: the entry 'Metadata/quorvel/design.json' runs into the central directory"},
        // A bomb's lie: it declares less than it inflates to.
        Damage{"InflatesPastItsSize", [](std::string& z) { put32(z, lastCentral(z) + 24, 4000); },
               "the zip is damaged: the entry 'Metadata/quorvel/design.json' does not inflate to its declared size"},
        Damage{"InflatesShortOfItsSize", [](std::string& z) { put32(z, lastCentral(z) + 24, 6000); },
               "the zip is damaged: the entry 'Metadata/quorvel/design.json' does not inflate to its declared size"},
        Damage{"WrongChecksum", [](std::string& z) { z[lastCentral(z) + 16] ^= 1; },
               "the zip is damaged: the entry 'Metadata/quorvel/design.json' fails its checksum"},
        Damage{"Encrypted", [](std::string& z) { put16(z, lastCentral(z) + 8, 0x0801); },
               "the zip's entry 'Metadata/quorvel/design.json' is encrypted"},
        Damage{"OtherMethod", [](std::string& z) { put16(z, lastCentral(z) + 10, 12); },
               "the zip's entry 'Metadata/quorvel/design.json' is compressed in a way this reader does not take"},
        Damage{"Zip64", [](std::string& z) { put32(z, lastCentral(z) + 24, 0xffffffffu); },
               "the zip has ZIP64 records, which this reader does not take"},
        Damage{"SeveralDisks", [](std::string& z) { put16(z, z.size() - 22 + 4, 1); }, "the zip spans several disks"},
        Damage{"NameDiffersInTheLocalHeader",
               [](std::string& z) { z[z.rfind("Metadata/quorvel/design.json", directoryAt(z))] = 'm'; },
               "the zip is damaged: the entry 'Metadata/quorvel/design.json' has another name in its local header"},
        Damage{"NamelessEntry", [](std::string& z) { put16(z, lastCentral(z) + 28, 0); },
               "the zip is damaged: an entry has no name"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(ZipReader, RefusesTwoEntriesOfOneName) {
  BufferSink sink;
  ZipWriter zip(sink, 4);
  zip.addEntry("a", viewOf("one"));
  zip.addEntry("a", viewOf("two"));
  zip.finish();
  const ByteBuffer bytes = sink.take();
  try {
    ZipReader reader(ByteView{bytes.data(), bytes.size()});
    FAIL() << "an archive with two entries of one name was read";
  } catch (const ZipError& e) {
    EXPECT_STREQ(e.what(), "the zip has two entries named 'a'");
  }
}

// Every cut of the archive is refused or read whole, never read past.
TEST(ZipReader, EveryTruncationIsRefusedOrReadWithinTheArchive) {
  const std::string zip = sampleArchive();
  for (size_t size = 0; size < zip.size(); ++size) {
    const std::string cut = zip.substr(0, size);
    EXPECT_THROW(
        {
          const ZipReader reader(viewOf(cut));
          for (const ZipReader::Entry& entry : reader.entries()) reader.read(entry, 1 << 20);
        },
        ZipError)
        << "cut to " << size << " bytes";
  }
}

}  // namespace
}  // namespace quorvel
