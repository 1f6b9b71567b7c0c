// varnolith-moduleinfo: writes a bundle's Contents/Resources/moduleinfo.json from what the built
// module's factory reports, loading it through its exported functions as a host would, and puts
// the editor snapshots beside it under the class ID the factory reports.
//   varnolith-moduleinfo <Name.vst3> <version> [--snapshot <scale>=<png>]... [--out <file>]
// Exit status 0 on success; 1 (nothing written) when the module cannot be loaded or described.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/module_loader.h"
#include "vst3/ipluginbase.h"
#include "vst3/string16.h"

namespace {

using namespace Steinberg;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

struct Snapshot {
  double scale = 1.0;
  fs::path source;
};

// The records' char8 fields need not be terminated.
template <std::size_t N>
std::string text(const char8 (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <std::size_t N>
std::string text(const char16 (&field)[N]) {
  return utf16ToUtf8(std::u16string_view(field, string16Length(field, N)));
}

std::string hexId(const TUID& cid) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char8 byte : cid) {
    const auto b = static_cast<unsigned char>(byte);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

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

// "Contents/Resources/Snapshots/<CID>_snapshot.png", "_2.0x" before ".png" for scale 2.
std::string snapshotPath(const std::string& cid, double scale) {
  std::string name = cid + "_snapshot";
  if (scale != 1.0) {
    char factor[32];
    std::snprintf(factor, sizeof factor, "_%.1fx", scale);
    name += factor;
  }
  return "Contents/Resources/Snapshots/" + name + ".png";
}

Json describeClass(IPluginFactory* factory, int32 index, const std::vector<Snapshot>& snapshots,
                   const fs::path& bundle, std::vector<std::pair<fs::path, fs::path>>& copies) {
  PClassInfo basic{};
  if (factory->getClassInfo(index, &basic) != kResultOk) throw std::runtime_error("getClassInfo failed");
  Json cls;
  cls["CID"] = hexId(basic.cid);
  cls["Category"] = text(basic.category);
  cls["Name"] = text(basic.name);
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

  Json shots = Json::array();
  for (const Snapshot& s : snapshots) {
    const std::string path = snapshotPath(cls["CID"].get<std::string>(), s.scale);
    shots.push_back(Json{{"Scale Factor", s.scale}, {"Path", path}});
    copies.emplace_back(s.source, bundle / path);
  }
  cls["Snapshots"] = std::move(shots);
  return cls;
}

Json describeModule(IPluginFactory* factory, const std::string& name, const std::string& version,
                    const std::vector<Snapshot>& snapshots, const fs::path& bundle,
                    std::vector<std::pair<fs::path, fs::path>>& copies) {
  PFactoryInfo info{};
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
  for (int32 i = 0; i < count; ++i) classes.push_back(describeClass(factory, i, snapshots, bundle, copies));
  module["Classes"] = std::move(classes);
  return module;
}

// Writes beside the target and renames, so a failed run leaves no half-written file.
void writeFile(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  fs::path partial = file;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  std::error_code ec;
  fs::rename(partial, file, ec);
  if (ec) {  // a system that will not rename over an existing file
    fs::remove(file);
    fs::rename(partial, file);
  }
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s <Name.vst3> <version> [--snapshot <scale>=<png>]... [--out <file>]\n", program);
  return 2;
}

int run(int argc, char** argv) {
  std::vector<std::string> positional;
  std::vector<Snapshot> snapshots;
  fs::path out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--snapshot" || arg == "--out") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--out") {
        out = value;
        continue;
      }
      const std::size_t eq = value.find('=');
      const std::string factor = value.substr(0, eq);
      char* end = nullptr;
      Snapshot s;
      s.scale = std::strtod(factor.c_str(), &end);
      if (eq == std::string::npos || factor.empty() || *end != '\0' || !(s.scale > 0.0)) return usage(argv[0]);
      s.source = value.substr(eq + 1);
      snapshots.push_back(s);
    } else if (arg.rfind("--", 0) == 0) {
      return usage(argv[0]);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usage(argv[0]);
  fs::path bundle = positional[0];
  while (!bundle.empty() && !bundle.has_filename()) bundle = bundle.parent_path();
  if (bundle.extension() != ".vst3") {
    std::fprintf(stderr, "error: '%s' is not a bundle (Name.vst3)\n", positional[0].c_str());
    return 1;
  }
  if (out.empty()) out = bundle / "Contents" / "Resources" / "moduleinfo.json";
  for (const Snapshot& s : snapshots) {
    if (!fs::is_regular_file(s.source)) {
      std::fprintf(stderr, "error: no snapshot at '%s'\n", s.source.string().c_str());
      return 1;
    }
  }

  varnolith::testing::ModuleLoader loader;
  std::string error;
  if (!loader.load(positional[0], error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::pair<fs::path, fs::path>> copies;
  const Json module =
      describeModule(loader.factory(), bundle.stem().string(), positional[1], snapshots, bundle, copies);
  loader.unload();
  const std::string document = module.dump(2) + "\n";
  for (const auto& [from, to] : copies) {
    fs::create_directories(to.parent_path());
    fs::remove(to);  // MinGW's copy_file refuses to overwrite, whatever the options say
    fs::copy_file(from, to);
  }
  writeFile(out, document);
  std::printf("wrote %s\n", out.string().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
