// Reads every built bundle's Contents/Resources/moduleinfo.json with a strict JSON reader and
// compares each field with what the module's factory reports through its exported functions;
// checks the snapshots it lists. Runs on Linux and, cross-built, under Wine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "moduleinfo/module_description.h"
#include "support/module_loader.h"
#include "vst3/ipluginbase.h"
#include "vst3/string16.h"

namespace {

using namespace Steinberg;
using Json = nlohmann::json;
namespace fs = std::filesystem;
using varnolith::moduleinfo::classIdText;
using varnolith::testing::ModuleLoader;

// One built bundle and the class ID its single class is expected to report.
struct BundleCase {
  const char* bundle;
  const char* cid;  // the SDK's textual form, the same on every system
};

// Makes gtest print the bundle name instead of raw bytes when a parameterized case fails.
void PrintTo(const BundleCase& c, std::ostream* out) { *out << c.bundle; }

// Pastes two hex digits onto the common prefix, so "07" gives the last word 00100007.
#define VARNOLITH_CID(k) "565241434B5554494C495459001000" k
const BundleCase kBundles[] = {
    {"VarnolithInput", VARNOLITH_CID("01")},    {"VarnolithOutput", VARNOLITH_CID("02")},
    {"VarnolithSumming", VARNOLITH_CID("03")},  {"VarnolithBreakout", VARNOLITH_CID("04")},
    {"VarnolithPlayer", VARNOLITH_CID("05")},   {"VarnolithRecorder", VARNOLITH_CID("06")},
    {"VarnolithFaderBank", VARNOLITH_CID("07")}, {"VarnolithDistributor", VARNOLITH_CID("08")},
};

fs::path bundleDir(const char* name) { return fs::path(VARNOLITH_BUNDLE_DIR) / (std::string(name) + ".vst3"); }

// An unreadable file yields an empty string, which parseStrictly then refuses.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// nlohmann's reader already refuses comments, trailing commas and bad UTF-8; a duplicate key,
// which it would silently merge, fails the parse here too.
Json parseStrictly(const std::string& text) {
  // One key set per open object. A nested object pushes its own set, so the same key in sibling
  // objects is allowed while a repeat within one object is not.
  std::vector<std::set<std::string>> keys;
  return Json::parse(text, [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end) keys.pop_back();
    // On a key event, parsed holds the key text. A failed insert means the key appeared earlier in
    // the same object.
    if (event == Json::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second) {
      throw std::runtime_error("duplicate key " + parsed.get<std::string>());
    }
    // Keeps every value, so the parsed result is the full document.
    return true;
  });
}

std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

// The char8 fields are fixed arrays that may fill up without a terminator, so strnlen stops at N.
template <std::size_t N>
std::string text(const char8 (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <std::size_t N>
std::string text(const char16 (&field)[N]) {
  // UTF-16 fields are measured within N units and converted to UTF-8 for comparison with the JSON
  // text.
  return utf16ToUtf8(std::u16string_view(field, string16Length(field, N)));
}

std::vector<double> expectedScales() {
  std::vector<double> scales;
  // VARNOLITH_SNAPSHOT_SCALES is a semicolon-separated list; for example "1;2" gives {1.0, 2.0}.
  // stod throws on an item that is not a number.
  std::stringstream list(VARNOLITH_SNAPSHOT_SCALES);
  for (std::string item; std::getline(list, item, ';');) scales.push_back(std::stod(item));
  return scales;
}

// Width and height from a PNG's IHDR chunk; false when the file is not a PNG.
bool pngSize(const fs::path& file, unsigned& width, unsigned& height) {
  const std::string data = readFile(file);
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A PNG starts with an 8-byte signature, then the first chunk's 4-byte length and its 4-byte
  // type at offset 12. Width and height follow at 16 and 20, so 24 bytes are the minimum.
  if (data.size() < 24 || std::memcmp(data.data(), kSignature, 8) != 0 || data.compare(12, 4, "IHDR") != 0) {
    return false;
  }
  auto word = [&](std::size_t at) {
    unsigned value = 0;
    // Big-endian: bytes 00 00 03 C0 give 960.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
  };
  width = word(16);
  height = word(20);
  return true;
}

class ModuleInfoTest : public ::testing::TestWithParam<BundleCase> {};

// Parses the file strictly, loads the module and reads its factory through the exported functions.
// Then each field is compared with the factory's answers, the listed snapshots are checked against
// PNG sizes, and the Snapshots directory must hold exactly the listed files.
TEST_P(ModuleInfoTest, DescribesExactlyWhatTheFactoryReports) {
  const BundleCase& c = GetParam();
  const fs::path bundle = bundleDir(c.bundle);
  const fs::path file = bundle / "Contents" / "Resources" / "moduleinfo.json";
  ASSERT_TRUE(fs::is_regular_file(file)) << file.string();
  Json info;
  // The file is parsed before the module is loaded, so a malformed file fails without running any
  // module code.
  ASSERT_NO_THROW(info = parseStrictly(readFile(file))) << file.string();

  ModuleLoader loader;
  std::string error;
  ASSERT_TRUE(loader.load(bundle.string(), error)) << error;
  IPluginFactory* factory = loader.factory();

  // Exactly these four top-level keys; any extra or missing key fails.
  EXPECT_EQ(keysOf(info), (std::set<std::string>{"Name", "Version", "Factory Info", "Classes"}));
  EXPECT_EQ(info.value("Name", Json()), Json(c.bundle));
  EXPECT_EQ(info.value("Version", Json()), Json(VARNOLITH_VERSION));

  PFactoryInfo factoryInfo{};
  ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
  // The masks are the PFactoryInfo flag values 16, 1 and 8, one per JSON flag.
  const Json expectedFactory = {
      {"Vendor", text(factoryInfo.vendor)},
      {"URL", text(factoryInfo.url)},
      {"E-Mail", text(factoryInfo.email)},
      {"Flags",
       {{"Unicode", (factoryInfo.flags & 16) != 0},
        {"Classes Discardable", (factoryInfo.flags & 1) != 0},
        {"Component Non Discardable", (factoryInfo.flags & 8) != 0}}},
  };
  EXPECT_EQ(info.value("Factory Info", Json()), expectedFactory);

  const Json& classes = info["Classes"];
  ASSERT_TRUE(classes.is_array());
  // One JSON entry per class, compared by index, so the order must match the factory's.
  ASSERT_EQ(classes.size(), static_cast<std::size_t>(factory->countClasses()));
  auto factory2 = queryInterfacePtr<IPluginFactory2>(factory);
  auto factory3 = queryInterfacePtr<IPluginFactory3>(factory);
  // Class info version 2 and the Unicode class info are both compared below, so both interfaces
  // are required.
  ASSERT_TRUE(factory2 && factory3);
  std::set<std::string> listed;
  for (int32 i = 0; i < factory->countClasses(); ++i) {
    SCOPED_TRACE("class " + std::to_string(i));
    PClassInfo2 cls{};
    PClassInfoW wide{};
    ASSERT_EQ(factory2->getClassInfo2(i, &cls), kResultOk);
    ASSERT_EQ(factory3->getClassInfoUnicode(i, &wide), kResultOk);
    const Json& entry = classes[static_cast<std::size_t>(i)];
    EXPECT_EQ(keysOf(entry), (std::set<std::string>{"CID", "Category", "Name", "Vendor", "Version", "SDKVersion",
                                                    "Sub Categories", "Class Flags", "Cardinality", "Snapshots"}));
    const std::string cid = classIdText(cls.cid);
    EXPECT_EQ(cid, c.cid);
    EXPECT_EQ(entry.value("CID", Json()), Json(cid));
    EXPECT_EQ(entry.value("Category", Json()), Json(text(cls.category)));
    EXPECT_EQ(entry.value("Name", Json()), Json(text(cls.name)));
    // The 8-bit and UTF-16 names must agree with the file and with each other.
    EXPECT_EQ(entry.value("Name", Json()), Json(text(wide.name)));
    // The class's own vendor, which hosts show as the maker; never left empty.
    EXPECT_EQ(entry.value("Vendor", Json()), Json(text(cls.vendor)));
    EXPECT_EQ(entry.value("Vendor", Json()), Json(text(wide.vendor)));
    // Every bundle's class vendor must be exactly this text.
    EXPECT_EQ(entry.value("Vendor", Json()), Json("VARNOLITH"));
    EXPECT_EQ(entry.value("Version", Json()), Json(text(cls.version)));
    EXPECT_EQ(entry.value("Version", Json()), Json(text(wide.version)));
    EXPECT_EQ(entry.value("SDKVersion", Json()), Json(text(cls.sdkVersion)));
    Json subCategories = Json::array();
    std::stringstream list(text(cls.subCategories));
    // An empty subcategory text yields no items and so an empty array.
    for (std::string item; std::getline(list, item, '|');) subCategories.push_back(item);
    EXPECT_EQ(entry.value("Sub Categories", Json()), subCategories);
    EXPECT_EQ(entry.value("Class Flags", Json()), Json(cls.classFlags));
    EXPECT_EQ(entry.value("Cardinality", Json()), Json(cls.cardinality));

    const Json& snapshots = entry["Snapshots"];
    ASSERT_TRUE(snapshots.is_array());
    const std::vector<double> scales = expectedScales();
    // Every class lists one snapshot per configured scale, in that order.
    ASSERT_EQ(snapshots.size(), scales.size());
    for (std::size_t s = 0; s < scales.size(); ++s) {
      char suffix[32] = "";
      // Scale 1.0 has no suffix. Others use one decimal place, so 2.0 gives "_2.0x" and 1.5 gives
      // "_1.5x".
      if (scales[s] != 1.0) std::snprintf(suffix, sizeof suffix, "_%.1fx", scales[s]);
      const std::string path = "Contents/Resources/Snapshots/" + cid + "_snapshot" + suffix + ".png";
      EXPECT_EQ(snapshots[s], (Json{{"Scale Factor", scales[s]}, {"Path", path}}));
      // File names collected across all classes for the directory comparison at the end.
      listed.insert(fs::path(path).filename().string());
      unsigned width = 0;
      unsigned height = 0;
      ASSERT_TRUE(pngSize(bundle / path, width, height)) << path;
      // The image must be 960 by 580 times the scale, rounded. At 2.0 that is 1920 by 1160, and at
      // 1.5 it is 1440 by 870.
      EXPECT_EQ(width, static_cast<unsigned>(std::lround(960 * scales[s]))) << path;
      EXPECT_EQ(height, static_cast<unsigned>(std::lround(580 * scales[s]))) << path;
    }
  }

  // The SDK's validator refuses a snapshot the file does not list, such as one left from an
  // earlier build under another class ID.
  std::set<std::string> present;
  // directory_iterator throws if the Snapshots directory is missing, which fails the test.
  for (const auto& item : fs::directory_iterator(bundle / "Contents" / "Resources" / "Snapshots")) {
    present.insert(item.path().filename().string());
  }
  EXPECT_EQ(present, listed);
}

// Test names come from the bundle names.
INSTANTIATE_TEST_SUITE_P(AllKinds, ModuleInfoTest, ::testing::ValuesIn(kBundles),
                         [](const auto& param) { return std::string(param.param.bundle); });

TEST(ModuleInfoReader, RefusesWhatALaxReaderWouldAccept) {
  // A trailing comma, a repeated top-level key, a trailing comment, and a key repeated inside a
  // nested object.
  for (const char* text : {R"({"Name": "A",})", R"({"Name": "A", "Name": "B"})", R"({"Name": "A"} // note)",
                           R"({"Classes": [{"CID": "1", "CID": "2"}]})"}) {
    EXPECT_THROW(parseStrictly(text), std::exception) << text;
  }
  // The same key in two different objects is accepted, because each object has its own key set.
  EXPECT_NO_THROW(parseStrictly(R"({"Classes": [{"CID": "1"}, {"CID": "1"}]})"));
}

}  // namespace
