// Reads the compiled Windows resources (.res) back and checks the icon group,
// the manifest and the version block.
//
// A .res file is a run of records, each a header and its data, both padded to
// a multiple of four bytes. The header: data size, header size (DWORDs), the
// type and the name (each either 0xFFFF and a WORD number, or a UTF-16 text),
// padding, then data version (DWORD), memory flags and language (WORDs),
// version and characteristics (DWORDs). Everything is little-endian.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Resource types and the language as the header's WORDs hold them; find matches on type and id,
// and every test expects its record in kEnglishUs.
constexpr std::uint16_t kIcon = 3, kGroupIcon = 14, kVersion = 16, kManifest = 24;
constexpr std::uint16_t kEnglishUs = 1033;

// Reads a little-endian WORD at `at`; span indexing checks no bounds, so callers keep at + 1
// inside the bytes.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The low WORD comes first, so the bytes 78 56 34 12 give 0x12345678.
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return u16(bytes, at) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

// Rounds up to a multiple of four: 42 gives 44, and 44 stays 44.
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// One record whose type and name are numbers; data views the fixture's file_ bytes and is valid
// only while they are.
struct Resource {
  std::uint16_t type;
  std::uint16_t id;
  std::uint16_t language;
  std::span<const std::uint8_t> data;
};

// Every record whose type and name are numbers (all of ours); none when the
// file is damaged.
std::optional<std::vector<Resource>> read_res(std::span<const std::uint8_t> file) {
  std::vector<Resource> resources;
  std::size_t at = 0;
  while (at < file.size()) {
    // A header of the one accepted shape takes 32 bytes, so fewer left means damage; this also
    // keeps the fixed-offset reads below in range.
    if (file.size() - at < 32) return std::nullopt;
    const auto data_size = u32(file, at);
    const auto header_size = u32(file, at + 4);
    // Only 32-byte headers with numeric type and name pass: 0xFFFF at 8 and 12, the numbers at 10
    // and 14, and the language at 22, after the data version and the memory flags.
    if (header_size != 32 || u16(file, at + 8) != 0xFFFF || u16(file, at + 12) != 0xFFFF) return std::nullopt;
    // At least 32 bytes remain here, so the subtraction cannot wrap; data reaching past the file's
    // end counts as damage.
    if (file.size() - at - header_size < data_size) return std::nullopt;
    const Resource resource{u16(file, at + 10), u16(file, at + 14), u16(file, at + 22),
                            file.subspan(at + header_size, data_size)};
    if (data_size > 0) resources.push_back(resource);  // the file opens with an empty record
    // A record of 32 + 10 bytes at 0 puts the next header at 44.
    at = align4(at + header_size + data_size);
  }
  return resources;
}

// Returns the first record with this type and id, or null; the pointer is into `resources` and
// goes stale once that vector changes.
const Resource* find(const std::vector<Resource>& resources, std::uint16_t type, std::uint16_t id) {
  for (const auto& resource : resources) {
    if (resource.type == type && resource.id == id) return &resource;
  }
  return nullptr;
}

// The width and height of a PNG, none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The PNG signature takes bytes 0 to 7, the first chunk's length 8 to 11 and its type 12 to 15;
  // width and height follow at 16 and 20, big-endian, so 24 bytes suffice.
  if (data.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), data.begin()) ||
      std::string(data.begin() + 12, data.begin() + 16) != "IHDR") {
    return std::nullopt;
  }
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 | std::uint32_t{data[at + 2]} << 8 |
           data[at + 3];
  };
  return std::pair(be32(16), be32(20));
}

// One node of a version block: its key, its value (bytes, or UTF-16 text
// turned into ASCII) and its children.
struct VersionNode {
  std::string key;
  // Filled when the node's type word is not 1; the root's fixed block lands here.
  Bytes value;
  // Filled when the type word is 1, up to the first NUL.
  std::string text;
  std::vector<VersionNode> children;
};

// Keeps only the low byte of each UTF-16 unit and stops at a NUL or at end; `at` is left just past
// the NUL so the caller goes on from there, and a single odd byte before end is never read.
std::string ascii_of_utf16(std::span<const std::uint8_t> bytes, std::size_t& at, std::size_t end) {
  std::string text;
  while (at + 1 < end) {
    const auto unit = u16(bytes, at);
    at += 2;
    if (unit == 0) break;
    text.push_back(static_cast<char>(unit));
  }
  return text;
}

std::optional<VersionNode> read_version_node(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (bytes.size() - at < 6) return std::nullopt;
  // A node opens with three WORDs: its whole length including children, its value's length and its
  // type, 1 meaning text.
  const std::size_t length = u16(bytes, at);
  const std::size_t value_length = u16(bytes, at + 2);
  const bool is_text = u16(bytes, at + 4) == 1;
  const auto end = at + length;
  // A length under 6 cannot hold those WORDs; a child of length 0 would also leave the parent's
  // cursor in place below.
  if (length < 6 || end > bytes.size()) return std::nullopt;

  VersionNode node;
  std::size_t cursor = at + 6;
  node.key = ascii_of_utf16(bytes, cursor, end);
  // The value starts on a four-byte boundary after the key and its NUL.
  cursor = align4(cursor);
  if (value_length > 0) {
    if (is_text) {
      auto text_cursor = cursor;
      // A text length counts UTF-16 units, so a length of 6 covers 12 bytes; text_cursor is a
      // copy, so the cursor moves by the declared length wherever the NUL falls.
      node.text = ascii_of_utf16(bytes, text_cursor, std::min(end, cursor + value_length * 2));
      cursor += value_length * 2;
    } else {
      if (cursor + value_length > end) return std::nullopt;
      node.value.assign(bytes.begin() + cursor, bytes.begin() + cursor + value_length);
      cursor += value_length;
    }
    cursor = align4(cursor);
  }
  // Children fill the rest of the node; each is read from its own length word and starts on a
  // four-byte boundary.
  while (cursor < end) {
    auto child = read_version_node(bytes, cursor);
    if (!child) return std::nullopt;
    cursor = align4(cursor + u16(bytes, cursor));
    node.children.push_back(std::move(*child));
  }
  return node;
}

class WindowsResources : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(TESSARINDLE_WINDOWS_RES, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << TESSARINDLE_WINDOWS_RES;
    // istreambuf_iterator reads every byte unchanged, and binary mode keeps the stream from
    // altering line endings.
    file_.assign(std::istreambuf_iterator<char>(in), {});
    auto resources = read_res(file_);
    // An ASSERT in SetUp ends the test before its body runs, so the tests can rely on resources_.
    ASSERT_TRUE(resources) << "not a .res file";
    resources_ = std::move(*resources);
  }

  Bytes file_;
  std::vector<Resource> resources_;
};

TEST_F(WindowsResources, IconGroupOfSixPngs) {
  // The icon group is the kGroupIcon record named 32512; its data is a six-byte header of three
  // WORDs (reserved, type, count) and then one 14-byte entry per picture.
  const auto* group = find(resources_, kGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->language, kEnglishUs);
  const auto data = group->data;
  ASSERT_GE(data.size(), 6u);
  EXPECT_EQ(u16(data, 2), 1);  // icons, not cursors
  const auto count = u16(data, 4);
  // Six pictures make 6 + 84 = 90 bytes; any other size means the count and the entries disagree.
  ASSERT_EQ(data.size(), 6u + 14u * count);

  std::vector<std::uint32_t> sides;
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = data.subspan(6 + 14 * i, 14);
    // A width byte of 0 stands for 256, as the last expected side shows.
    const std::uint32_t side = entry[0] == 0 ? 256 : entry[0];
    EXPECT_EQ(entry[1], entry[0]) << "square";
    EXPECT_EQ(u16(entry, 6), 32) << "bits a pixel of image " << i;
    // Bytes 12 and 13 of an entry name the kIcon record holding the picture, and bytes 8 to 11
    // give its size.
    const auto* image = find(resources_, kIcon, u16(entry, 12));
    ASSERT_NE(image, nullptr) << "image " << i;
    EXPECT_EQ(image->data.size(), u32(entry, 8));
    // Each picture must be a PNG whose width and height both equal the entry's side.
    EXPECT_EQ(png_size(image->data), std::pair(side, side)) << "image " << i;
    sides.push_back(side);
  }
  // The sides are compared in the group's own order, not sorted.
  EXPECT_THAT(sides, ElementsAre(32, 16, 24, 48, 64, 256));
}

TEST_F(WindowsResources, ManifestOnlyAsksForCommonControls) {
  const auto* manifest = find(resources_, kManifest, 1);
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(manifest->language, kEnglishUs);
  // The manifest is searched as plain text, byte for byte.
  const std::string text(manifest->data.begin(), manifest->data.end());
  for (const auto* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
                           "processorArchitecture=\"*\"", "language=\"*\"",
                           "publicKeyToken=\"6595b64144ccf1df\""}) {
    EXPECT_THAT(text, HasSubstr(part));
  }
  // None of these may appear: the manifest holds only the dependency checked above.
  for (const auto* absent : {"requestedExecutionLevel", "dpiAware", "supportedOS", "trustInfo"}) {
    EXPECT_THAT(text, Not(HasSubstr(absent)));
  }
}

TEST_F(WindowsResources, VersionBlock) {
  const auto* version = find(resources_, kVersion, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, kEnglishUs);
  const auto root = read_version_node(version->data, 0);
  ASSERT_TRUE(root) << "damaged version block";
  EXPECT_EQ(root->key, "VS_VERSION_INFO");

  const auto& fixed = root->value;
  // The root's value is the fixed block of 13 DWORDs, 52 bytes, read by offset below.
  ASSERT_EQ(fixed.size(), 52u);
  const struct {
    const char* field;
    std::size_t offset;
    std::uint32_t value;
  } fields[] = {
      {"signature", 0, 0xFEEF04BD},
      {"file version, high", 8, 0x00010000},
      {"file version, low", 12, 0},
      {"product version, high", 16, 0x00010000},
      {"product version, low", 20, 0},
      {"flags mask", 24, 0x3F},
      {"flags", 28, 0},
      {"operating system", 32, 0x40004},
      {"file type", 36, 1},
  };
  // Each field is one DWORD; its name goes into the failure message.
  for (const auto& f : fields) EXPECT_EQ(u32(fixed, f.offset), f.value) << f.field;

  // The root has exactly two children, StringFileInfo first and VarFileInfo second.
  ASSERT_EQ(root->children.size(), 2u);
  const auto& strings = root->children[0];
  EXPECT_EQ(strings.key, "StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const auto& table = strings.children[0];
  EXPECT_EQ(table.key, "000004b0");
  std::vector<std::pair<std::string, std::string>> values;
  // Keys and values are compared together, in stored order.
  for (const auto& value : table.children) values.emplace_back(value.key, value.text);
  EXPECT_THAT(values, ElementsAre(std::pair("CompanyName", "tessarindle"), std::pair("FileDescription", "Tessarindle"),
                                  std::pair("FileVersion", "1.0.0"), std::pair("ProductName", "Tessarindle"),
                                  std::pair("ProductVersion", "1.0.0")));

  const auto& vars = root->children[1];
  EXPECT_EQ(vars.key, "VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, "Translation");
  EXPECT_THAT(vars.children[0].value, ElementsAre(0, 0, 0xB0, 0x04));  // language 0, code page 1200
}

}  // namespace
