/*
 * Builds the moduleinfo.json document by querying a plug-in factory. describeModule reads the
 * factory record, then calls describeClass once for each index below countClasses. Each class
 * starts from its basic PClassInfo with empty placeholders, which are overwritten from the Unicode
 * record when IPluginFactory3 supplies it, or else from PClassInfo2. Snapshot entries are derived
 * from the class ID text through snapshotPath.
 */
#include "moduleinfo/module_description.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vst3/string16.h"

namespace varnolith::moduleinfo {

using namespace Steinberg;
using Json = nlohmann::ordered_json;

namespace {

// The records' char8 fields need not be terminated.
template <std::size_t N>
std::string text(const char8 (&field)[N]) {
  // strnlen stops at N, so a field filled to its last byte yields all N characters without reading
  // past the array.
  return std::string(field, strnlen(field, N));
}

template <std::size_t N>
std::string text(const char16 (&field)[N]) {
  return utf16ToUtf8(std::u16string_view(field, string16Length(field, N)));
}

// Splits on '|', so "Fx|Tools" gives ["Fx","Tools"]; an empty string gives an empty array, and a
// trailing '|' adds no empty item because the loop ends once start reaches the size.
Json splitSubCategories(const std::string& list) {
  Json items = Json::array();
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

Json describeClass(IPluginFactory* factory, int32 index, const std::string& factoryVendor,
                   const std::vector<double>& scales) {
  // Value-initialized so any field the factory leaves untouched reads as zero or empty.
  PClassInfo basic{};
  if (factory->getClassInfo(index, &basic) != kResultOk) throw std::runtime_error("getClassInfo failed");
  Json cls;
  cls["CID"] = classIdText(basic.cid);
  cls["Category"] = text(basic.category);
  cls["Name"] = text(basic.name);
  // The placeholders fix each entry's key order in the ordered_json, and later assignments
  // overwrite them in place.
  cls["Vendor"] = "";
  cls["Version"] = "";
  cls["SDKVersion"] = "";
  cls["Sub Categories"] = Json::array();
  cls["Class Flags"] = 0;
  cls["Cardinality"] = basic.cardinality;

  // The richest record the factory offers; hosts read the Unicode one first.
  auto factory3 = queryInterfacePtr<IPluginFactory3>(factory);
  auto factory2 = queryInterfacePtr<IPluginFactory2>(factory);
  PClassInfoW wide{};
  PClassInfo2 info2{};
  // Category and cardinality always come from the basic record; only the Unicode branch replaces
  // the name.
  if (factory3 && factory3->getClassInfoUnicode(index, &wide) == kResultOk) {
    cls["Name"] = text(wide.name);
    cls["Vendor"] = text(wide.vendor);
    cls["Version"] = text(wide.version);
    cls["SDKVersion"] = text(wide.sdkVersion);
    cls["Sub Categories"] = splitSubCategories(text(wide.subCategories));
    cls["Class Flags"] = wide.classFlags;
  } else if (factory2 && factory2->getClassInfo2(index, &info2) == kResultOk) {
    cls["Vendor"] = text(info2.vendor);
    cls["Version"] = text(info2.version);
    cls["SDKVersion"] = text(info2.sdkVersion);
    cls["Sub Categories"] = splitSubCategories(text(info2.subCategories));
    cls["Class Flags"] = info2.classFlags;
  }
  // This also applies when a richer record was read but its vendor field was empty.
  if (cls["Vendor"].get<std::string>().empty()) cls["Vendor"] = factoryVendor;

  Json shots = Json::array();
  for (const double scale : scales) {
    // Entries follow the order of scales, and main indexes Snapshots by that same position.
    shots.push_back(Json{{"Scale Factor", scale}, {"Path", snapshotPath(cls["CID"].get<std::string>(), scale)}});
  }
  cls["Snapshots"] = std::move(shots);
  return cls;
}

}  // namespace

std::string classIdText(const TUID cid, bool comOrder) {
  // Going through unsigned char keeps a negative char8 from sign-extending into the high bits.
  const auto byte = [&](int i) { return static_cast<uint32>(static_cast<unsigned char>(cid[i])); };
  const auto bigEndian = [&](int at) { return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3); };
  // Bytes 01 02 03 04 at the start give 0x01020304 as the first word.
  uint32 words[4] = {bigEndian(0), bigEndian(4), bigEndian(8), bigEndian(12)};
  if (comOrder) {
    // COM keeps the first word, and each half of the second, little-endian.
    words[0] = byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
    // With bytes 01 to 08 first, the first two words become 04030201 and 06050807.
    words[1] = byte(5) << 24 | byte(4) << 16 | byte(7) << 8 | byte(6);
  }
  // 32 hex digits plus the terminator.
  char out[33];
  std::snprintf(out, sizeof out, "%08X%08X%08X%08X", static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]),
                static_cast<unsigned>(words[2]), static_cast<unsigned>(words[3]));
  return out;
}

std::string snapshotPath(const std::string& cid, double scale) {
  std::string name = cid + "_snapshot";
  // Scale 1.0 gets no suffix; scales that differ only after the first decimal give the same name.
  if (scale != 1.0) {
    char factor[32];
    std::snprintf(factor, sizeof factor, "_%.1fx", scale);
    name += factor;
  }
  return "Contents/Resources/Snapshots/" + name + ".png";
}

Json describeModule(IPluginFactory* factory, const std::string& name, const std::string& version,
                    const std::vector<double>& scales) {
  PFactoryInfo info{};
  // The exception propagates to the caller, and main reports it with exit status 1.
  if (factory->getFactoryInfo(&info) != kResultOk) throw std::runtime_error("getFactoryInfo failed");
  Json module;
  module["Name"] = name;
  module["Version"] = version;
  module["Factory Info"] = Json{
      {"Vendor", text(info.vendor)},
      {"URL", text(info.url)},
      {"E-Mail", text(info.email)},
      {"Flags",
       Json{{"Unicode", (info.flags & PFactoryInfo::kUnicode) != 0},
            {"Classes Discardable", (info.flags & PFactoryInfo::kClassesDiscardable) != 0},
            {"Component Non Discardable", (info.flags & PFactoryInfo::kComponentNonDiscardable) != 0}}},
  };
  Json classes = Json::array();
  const int32 count = factory->countClasses();
  // The factory's vendor is passed so any class without one inherits it.
  for (int32 i = 0; i < count; ++i) classes.push_back(describeClass(factory, i, text(info.vendor), scales));
  module["Classes"] = std::move(classes);
  return module;
}

}  // namespace varnolith::moduleinfo
