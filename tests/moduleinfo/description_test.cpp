// The parts of varnolith-moduleinfo that must match what the SDK's moduleinfotool writes: class
// IDs in its textual form on either byte order, and a class vendor never left empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "moduleinfo/module_description.h"
#include "vst3/pluginfactory.h"

namespace {

using namespace Steinberg;
using varnolith::moduleinfo::classIdText;
using varnolith::moduleinfo::describeModule;

// Builds each case in both byte orders with makeUidInOrder. classIdText, told which order was
// used, must print the same four words as 32 uppercase hex digits. A half-swapped word would be
// caught by the third case, whose bytes all differ.
TEST(ClassIdText, PrintsTheFourWordsWhateverTheByteOrder) {
  struct Case {
    uint32 words[4];
    const char* text;
  };
  // IComponent, the INPUT class, and words whose every byte differs (a half swapped shows).
  const Case cases[] = {
      {{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}, "E831FF31F2D54301928EBBEE25697802"},
      {{0x56524143, 0x4B555449, 0x4C495459, 0x00100001}, "565241434B5554494C49545900100001"},
      {{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210}, "0123456789ABCDEFFEDCBA9876543210"},
  };
  for (const Case& c : cases) {
    // Each ID is checked once as a plain ID and once as a COM-ordered ID.
    for (const bool com : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (com ? " COM" : " plain"));
      // The same four words are laid out in the byte order the com flag selects.
      const UidBytes id = makeUidInOrder(com, c.words[0], c.words[1], c.words[2], c.words[3]);
      EXPECT_EQ(classIdText(id.bytes, com), c.text);
    }
  }
  // The IDs this system builds print as their words.
  EXPECT_EQ(classIdText(makeUid(0x56524143, 0x4B555449, 0x4C495459, 0x00100007).bytes),
            "565241434B5554494C49545900100007");
}

// Creation function for the registered classes. It returns null, so the test depends only on the
// class info the factory reports.
FUnknown* createNothing(void*) { return nullptr; }

// Class info with fixed category, version, SDK version and the subcategory text "Fx|Tools". strcpy
// into the fixed char arrays requires every name and vendor to fit their fields.
PClassInfo2 classNamed(const FUID& id, const char* name, const char* vendor) {
  PClassInfo2 info{};
  id.toTUID(info.cid);
  info.cardinality = PClassInfo::kManyInstances;
  std::strcpy(info.category, "Audio Module Class");
  std::strcpy(info.name, name);
  std::strcpy(info.subCategories, "Fx|Tools");
  std::strcpy(info.vendor, vendor);
  std::strcpy(info.version, "1.0");
  std::strcpy(info.sdkVersion, "VST 3.8.1");
  return info;
}

// One class has an empty vendor and must take the factory's "Maker"; the other keeps its own
// "Other". The second class checks that CID text is built from the four words in order.
TEST(DescribeModule, GivesAClassWithoutVendorTheFactorysAndWritesTextualIds) {
  PFactoryInfo factoryInfo{};
  std::strcpy(factoryInfo.vendor, "Maker");
  std::strcpy(factoryInfo.url, "https://maker.example");
  factoryInfo.flags = PFactoryInfo::kUnicode;
  // adopt takes over the reference that new hands back, so nothing is left counted when the
  // pointer goes.
  auto factory = IPtr<CPluginFactory>::adopt(new CPluginFactory(factoryInfo));
  const FUID ownless(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
  ASSERT_TRUE(factory->registerClass(classNamed(ownless, "No Vendor", ""), &createNothing));
  ASSERT_TRUE(factory->registerClass(classNamed(FUID(1, 2, 3, 4), "Own Vendor", "Other"), &createNothing));

  // The scale list {1.0, 2.0} makes two snapshot entries per class, in list order.
  const auto module = describeModule(factory.get(), "Plug", "2.0.0", {1.0, 2.0});
  EXPECT_EQ(module["Name"], "Plug");
  EXPECT_EQ(module["Version"], "2.0.0");
  EXPECT_EQ(module["Factory Info"]["Vendor"], "Maker");
  ASSERT_EQ(module["Classes"].size(), 2u);
  const auto& first = module["Classes"][0];
  EXPECT_EQ(first["Vendor"].get<std::string>(), "Maker");
  EXPECT_EQ(first["CID"], "0123456789ABCDEFFEDCBA9876543210");
  // The "Fx|Tools" text is split at '|' into a JSON array.
  EXPECT_EQ(first["Sub Categories"], nlohmann::ordered_json::array({"Fx", "Tools"}));
  // Scale 1.0 adds no suffix to the file name; 2.0 adds "_2.0x", as the next check shows.
  EXPECT_EQ(first["Snapshots"][0]["Path"], "Contents/Resources/Snapshots/0123456789ABCDEFFEDCBA9876543210_snapshot.png");
  EXPECT_EQ(first["Snapshots"][1]["Path"],
            "Contents/Resources/Snapshots/0123456789ABCDEFFEDCBA9876543210_snapshot_2.0x.png");
  EXPECT_EQ(module["Classes"][1]["Vendor"].get<std::string>(), "Other");
  // FUID(1, 2, 3, 4) prints each word as eight hex digits.
  EXPECT_EQ(module["Classes"][1]["CID"], "00000001000000020000000300000004");
}

}  // namespace
