// The zip that "install from zip file" takes: one top-level folder named after
// the add-on id, with the description, settings, strings, icon, licence and
// the stripped module, every entry intact. The archive is read here with a
// small reader of our own, so the test needs no unzip program.
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GlContext.h"
#include "PackageFiles.h"

namespace {

// The trailing slash matters: Entry() puts this directly before a relative name, and the layout
// test cuts exactly this many characters off each name.
const std::string kTop = "visualization.glowtide/";

// Builds a little-endian number of up to four bytes, starting at the highest byte: 2c 01 read with
// bytes = 2 gives 0x012c, which is 300. The cast to unsigned char keeps a byte of 0x80 or more
// from being sign-extended over the upper bits. The range is not checked here, so the caller must
// know that at + bytes lies within data.
uint32_t Le(const std::string& data, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
  return v;
}

// One archive member after unpacking: content holds the inflated bytes, not the packed ones.
struct ZipEntry {
  std::string name;
  std::string content;
};

// Reads every entry through the central directory and its local header,
// inflating and checking each against its stored CRC-32 and size.
bool ReadZip(const std::string& zip, std::vector<ZipEntry>* entries, std::string* error) {
  // The end-of-central-directory record: the last signature within the final
  // 22 bytes plus the longest comment.
  if (zip.size() < 22) {
    *error = "too short for a zip";
    return false;
  }
  size_t eocd = std::string::npos;
  // The comment length is a two-byte field, hence 65535. A file of 100000 bytes is searched back
  // to offset 34443; for a shorter one the test before the subtraction keeps the unsigned value
  // from wrapping.
  const size_t earliest = zip.size() > 22 + 65535 ? zip.size() - 22 - 65535 : 0;
  // The loop has no condition because at is unsigned: with earliest at 0, a test for at >=
  // earliest would hold forever. The break below ends it after earliest itself has been tried.
  for (size_t at = zip.size() - 22;; --at) {
    if (Le(zip, at, 4) == 0x06054b50) {
      eocd = at;
      break;
    }
    if (at == earliest) break;
  }
  if (eocd == std::string::npos) {
    *error = "no end-of-central-directory record";
    return false;
  }
  // The search starts 22 bytes before the end, so both reads stay inside the file.
  const uint32_t count = Le(zip, eocd + 10, 2);
  size_t at = Le(zip, eocd + 16, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // 46 bytes is the fixed part of a central record, and the last field read below ends exactly
    // there.
    if (at + 46 > zip.size() || Le(zip, at, 4) != 0x02014b50) {
      *error = "central directory entry " + std::to_string(i) + " is damaged";
      return false;
    }
    const uint32_t method = Le(zip, at + 10, 2);
    const uint32_t crc = Le(zip, at + 16, 4);
    // The sizes and the CRC come from the central directory because a zip written as a stream may
    // leave them zero in the local header.
    const uint32_t packed = Le(zip, at + 20, 4);
    const uint32_t size = Le(zip, at + 24, 4);
    const uint32_t nameLength = Le(zip, at + 28, 2);
    const uint32_t extraLength = Le(zip, at + 30, 2);
    const uint32_t commentLength = Le(zip, at + 32, 2);
    const uint32_t local = Le(zip, at + 42, 4);
    ZipEntry entry;
    entry.name = zip.substr(at + 46, nameLength);
    // Moves on to the next central record; the rest of the loop body works from local. A
    // 32-character name without extra field or comment advances by 78.
    at += 46 + nameLength + extraLength + commentLength;

    if (local + 30 > zip.size() || Le(zip, local, 4) != 0x04034b50) {
      *error = entry.name + ": no local header";
      return false;
    }
    // The local header has its own name and extra lengths, and its extra field may differ from the
    // central one, so the data offset must be computed from these. A header at 0 with a 32-byte
    // name and 28 extra bytes puts the data at 90.
    const size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    if (data + packed > zip.size()) {
      *error = entry.name + ": data runs past the end";
      return false;
    }
    if (method == 0) {
      entry.content = zip.substr(data, packed);
    } else if (method == 8) {
      // The buffer gets its full size first, and avail_out is set to the same number, so inflate
      // cannot write past it even if the stream holds more.
      entry.content.resize(size);
      z_stream stream{};
      // Negative window bits select raw deflate, the form zip uses; with a positive value zlib
      // would look for its own header and reject the data.
      if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        *error = "inflateInit2 failed";
        return false;
      }
      // next_in may be declared non-const, hence the cast; inflate only reads from it.
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
      stream.avail_in = packed;
      stream.next_out = reinterpret_cast<Bytef*>(&entry.content[0]);
      stream.avail_out = size;
      const int result = inflate(&stream, Z_FINISH);
      const uLong produced = stream.total_out;
      // Released before the result is judged, so that the failure path frees the zlib state as
      // well.
      inflateEnd(&stream);
      // Z_STREAM_END shows that the stream really ended, and the count shows that it filled the
      // buffer. A stream that is cut short or too long fails one of the two.
      if (result != Z_STREAM_END || produced != size) {
        *error = entry.name + ": does not inflate to its stored size";
        return false;
      }
    } else {
      *error = entry.name + ": compression method " + std::to_string(method);
      return false;
    }
    // This matters for stored entries, whose content was cut by the packed size; inflated ones
    // already have this length.
    if (entry.content.size() != size) {
      *error = entry.name + ": stored size does not match";
      return false;
    }
    const uLong actual = crc32(0L, reinterpret_cast<const Bytef*>(entry.content.data()),
                               static_cast<uInt>(entry.content.size()));
    if (actual != crc) {
      *error = entry.name + ": CRC-32 mismatch";
      return false;
    }
    // Added only after all checks. When a later entry fails, the earlier ones remain in the list,
    // so the caller must look at the return value.
    entries->push_back(entry);
  }
  return true;
}

// The few ELF facts the package depends on, for 32- and 64-bit little-endian
// objects alike.
struct ElfFacts {
  // Stays false until the whole section table has been walked; the other fields may already be
  // filled when it is false.
  bool valid = false;
  // The class byte of the header: 1 for 32-bit, 2 for 64-bit.
  int elfClass = 0;
  uint32_t machine = 0;
  std::set<std::string> sections;
};

ElfFacts ReadElf(const std::string& file) {
  ElfFacts facts;
  if (file.size() < 52 ||
      file.compare(0, 4,
                   "\x7f"
                   "ELF") != 0 ||
      file[5] != 1)
    return facts;
  facts.elfClass = file[4];
  const bool wide = facts.elfClass == 2;
  facts.machine = Le(file, 18, 2);
  // Offsets are eight bytes wide in 64-bit files, which also shifts the fields after them. Le()
  // returns 32 bits, so the two halves are read apart and joined.
  const uint64_t shoff =
      wide ? (uint64_t{Le(file, 44, 4)} << 32) | Le(file, 40, 4) : Le(file, 32, 4);
  const uint32_t shentsize = Le(file, wide ? 58 : 46, 2);
  const uint32_t shnum = Le(file, wide ? 60 : 48, 2);
  const uint32_t shstrndx = Le(file, wide ? 62 : 50, 2);
  // With no section headers shnum is 0, and shstrndx >= shnum then turns the file away too.
  if (shoff + uint64_t{shentsize} * shnum > file.size() || shstrndx >= shnum) return facts;
  auto offsetOf = [&](uint32_t index) -> uint64_t {
    const size_t header = shoff + size_t{shentsize} * index;
    return wide ? (uint64_t{Le(file, header + 28, 4)} << 32) | Le(file, header + 24, 4)
                : Le(file, header + 16, 4);
  };
  // Section names are stored as offsets into one string section; this is where that section starts
  // in the file.
  const uint64_t names = offsetOf(shstrndx);
  for (uint32_t i = 0; i < shnum; ++i) {
    const size_t header = shoff + size_t{shentsize} * i;
    const uint64_t name = names + Le(file, header, 4);
    if (name >= file.size()) return facts;
    // The name runs up to its terminating NUL. c_str() guarantees one after the last byte, so even
    // an unterminated name ends there.
    facts.sections.insert(std::string(file.c_str() + name));
  }
  facts.valid = true;
  return facts;
}

// Unpacks the archive once for the whole suite and shares the result through static members that
// the tests only read. Failures are kept in readError and reported by SetUp(), so each test fails
// with the reason instead of running on a partial archive.
class AddonZip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zipText = new std::string(ReadWholeFile(GLOWTIDE_ADDON_ZIP));
    entries = new std::map<std::string, std::string>;
    std::vector<ZipEntry> list;
    readError = new std::string;
    if (ReadZip(*zipText, &list, readError)) {
      for (const ZipEntry& entry : list) {
        // The map holds one content per name, so without this a second entry would silently
        // replace the first.
        if (entries->count(entry.name)) *readError = "entry " + entry.name + " is there twice";
        (*entries)[entry.name] = entry.content;
      }
    }
  }
  static void TearDownTestSuite() {
    delete zipText;
    delete entries;
    delete readError;
  }
  // A fatal failure in SetUp() makes GoogleTest skip the test body, so the bodies can rely on an
  // archive that was read completely.
  void SetUp() override {
    ASSERT_FALSE(zipText->empty()) << GLOWTIDE_ADDON_ZIP << " is missing or empty";
    ASSERT_TRUE(readError->empty()) << GLOWTIDE_ADDON_ZIP << ": " << *readError;
  }
  // The pointer goes into the shared map and is valid until the suite is torn down. It is null for
  // a missing entry, so tests assert on it before use.
  static const std::string* Entry(const std::string& name) {
    const auto found = entries->find(kTop + name);
    return found == entries->end() ? nullptr : &found->second;
  }

  static std::string* zipText;
  static std::map<std::string, std::string>* entries;
  static std::string* readError;
};

std::string* AddonZip::zipText = nullptr;
std::map<std::string, std::string>* AddonZip::entries = nullptr;
std::string* AddonZip::readError = nullptr;

TEST_F(AddonZip, HoldsExactlyTheAddonFilesBelowOneFolder) {
  const std::set<std::string> expected = {
      "addon.xml",
      "LICENSE",
      "icon.png",
      "visualization.glowtide.so.16.1",
      "resources/settings.xml",
      "resources/language/resource.language.en_gb/strings.po",
  };
  std::set<std::string> files;
  for (const auto& entry : *entries) {
    const std::string& name = entry.first;
    // Fatal because the substr() below needs a name at least as long as kTop, which a matching
    // prefix guarantees.
    ASSERT_EQ(name.compare(0, kTop.size(), kTop), 0) << name << " lies outside " << kTop;
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    EXPECT_NE(name[0], '/') << name;
    // Folder entries are allowed, and carry nothing.
    if (name.back() == '/') {
      EXPECT_TRUE(entry.second.empty()) << name;
      continue;
    }
    files.insert(name.substr(kTop.size()));
  }
  // Comparing whole sets catches a missing file as well as one that does not belong.
  EXPECT_EQ(files, expected);
}

TEST_F(AddonZip, CarriesTheResourcesAndLicenceAsWritten) {
  const std::pair<const char*, std::string> packed[] = {
      {"resources/settings.xml", SettingsXmlPath()},
      {"resources/language/resource.language.en_gb/strings.po", StringsPoPath()},
      {"LICENSE", PackageDir() + "/LICENSE"},
  };
  for (const auto& [name, source] : packed) {
    const std::string* content = Entry(name);
    ASSERT_NE(content, nullptr) << name;
    EXPECT_EQ(*content, ReadWholeFile(source)) << name << " differs from " << source;
  }
  const std::string* licence = Entry("LICENSE");
  ASSERT_NE(licence, nullptr);
  EXPECT_NE(licence->find("GPL-2.0-or-later"), std::string::npos);
}

TEST_F(AddonZip, DescribesTheVisualisationForTheHost) {
  const std::string* text = Entry("addon.xml");
  ASSERT_NE(text, nullptr);
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.Parse(text->c_str(), text->size()), tinyxml2::XML_SUCCESS)
      << document.ErrorStr();
  const tinyxml2::XMLElement* addon = document.RootElement();
  ASSERT_NE(addon, nullptr);
  EXPECT_STREQ(addon->Name(), "addon");
  EXPECT_STREQ(addon->Attribute("id"), "visualization.glowtide");
  EXPECT_STREQ(addon->Attribute("version"), GLOWTIDE_VERSION);
  EXPECT_STREQ(addon->Attribute("name"), "Glowtide");
  EXPECT_STREQ(addon->Attribute("provider-name"), "Glowtide");

  std::map<std::string, const tinyxml2::XMLElement*> points;
  for (const tinyxml2::XMLElement* e = addon->FirstChildElement("extension"); e;
       e = e->NextSiblingElement("extension")) {
    ASSERT_NE(e->Attribute("point"), nullptr);
    EXPECT_EQ(points.count(e->Attribute("point")), 0u) << e->Attribute("point");
    points[e->Attribute("point")] = e;
  }
  // These must be fatal: operator[] below would otherwise add a null element for a missing point,
  // and it would be dereferenced.
  ASSERT_EQ(points.count("xbmc.player.musicviz"), 1u);
  ASSERT_EQ(points.count("xbmc.addon.metadata"), 1u);

  // The host loads the library the extension names from the add-on folder:
  // it must be the module in the zip.
  const char* library = points["xbmc.player.musicviz"]->Attribute("library_linux");
  ASSERT_NE(library, nullptr);
  EXPECT_STREQ(library, "visualization.glowtide.so.16.1");
  EXPECT_NE(Entry(library), nullptr) << library << " is not in the zip";

  const tinyxml2::XMLElement* metadata = points["xbmc.addon.metadata"];
  // The assertions in this loop are what allow the two lookups after it to use GetText() without a
  // check.
  for (const char* child : {"summary", "description", "platform", "license"}) {
    const tinyxml2::XMLElement* e = metadata->FirstChildElement(child);
    ASSERT_NE(e, nullptr) << child;
    ASSERT_NE(e->GetText(), nullptr) << child << " is empty";
  }
  EXPECT_STREQ(metadata->FirstChildElement("platform")->GetText(), "linux");
  EXPECT_STREQ(metadata->FirstChildElement("license")->GetText(), "GPL-2.0-or-later");
}

TEST_F(AddonZip, ModuleIsTheBuiltOneStripped) {
  const std::string* module = Entry("visualization.glowtide.so.16.1");
  ASSERT_NE(module, nullptr);
  const ElfFacts packed = ReadElf(*module);
  const ElfFacts built = ReadElf(ReadWholeFile(GLOWTIDE_MODULE_FILE));
  ASSERT_TRUE(packed.valid) << "the packed module is no readable ELF file";
  ASSERT_TRUE(built.valid) << GLOWTIDE_MODULE_FILE;
  // Class and machine must agree, so a module packed from a build for another target is caught.
  EXPECT_EQ(packed.elfClass, built.elfClass);
  EXPECT_EQ(packed.machine, built.machine);
  // The host needs the dynamic symbols; the full symbol table and the debug
  // information are dead weight on a small box.
  EXPECT_EQ(packed.sections.count(".dynsym"), 1u);
  EXPECT_EQ(packed.sections.count(".symtab"), 0u);
  for (const std::string& section : packed.sections) {
    EXPECT_NE(section.compare(0, 7, ".debug_"), 0) << section << " left in the packed module";
  }
  EXPECT_LT(module->size(), ReadWholeFile(GLOWTIDE_MODULE_FILE).size());
}

TEST_F(AddonZip, IconIsASquareFrameOfBothWaveforms) {
  const std::string* png = Entry("icon.png");
  ASSERT_NE(png, nullptr);
  RgbaImage image;
  std::string error;
  ASSERT_TRUE(ReadPngBytes(*png, &image, &error)) << error;
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 256);

  // The left channel is drawn in the upper half, the right in the lower: each
  // half must show a bright line across most of the icon's width.
  for (int half = 0; half < 2; ++half) {
    // A set counts a column once, however many of its pixels are bright.
    std::set<int> litColumns;
    for (int y = half * image.height / 2; y < (half + 1) * image.height / 2; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = image.At(x, y);
        if (p[0] > 160 || p[1] > 160 || p[2] > 160) litColumns.insert(x);
      }
    }
    // At a width of 256 the limit is 192, so at least 193 columns must be lit.
    EXPECT_GT(litColumns.size(), static_cast<size_t>(image.width * 3 / 4))
        << (half ? "lower" : "upper") << " half";
  }
}

}  // namespace
