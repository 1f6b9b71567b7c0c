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
#include <set>
#include <string>
#include <vector>

#include "hosting/module_loader.h"
#include "moduleinfo/module_description.h"

namespace {

namespace fs = std::filesystem;

struct Snapshot {
  double scale = 1.0;
  fs::path source;
};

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
  // Writing the bundle's own file makes its Snapshots folder hold exactly what the file lists.
  const bool bundleFile = out.empty();
  if (bundleFile) out = bundle / "Contents" / "Resources" / "moduleinfo.json";
  for (const Snapshot& s : snapshots) {
    if (!fs::is_regular_file(s.source)) {
      std::fprintf(stderr, "error: no snapshot at '%s'\n", s.source.string().c_str());
      return 1;
    }
  }

  varnolith::hosting::ModuleLoader loader;
  std::string error;
  if (!loader.load(positional[0], error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> scales;
  for (const Snapshot& s : snapshots) scales.push_back(s.scale);
  const auto module =
      varnolith::moduleinfo::describeModule(loader.factory(), bundle.stem().string(), positional[1], scales);
  loader.unload();
  const std::string document = module.dump(2) + "\n";
  // Each snapshot goes where its class's entry says, under the class ID hosts look for.
  std::set<fs::path> written;
  for (const auto& cls : module["Classes"]) {
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      const fs::path to = bundle / cls["Snapshots"][i]["Path"].get<std::string>();
      fs::create_directories(to.parent_path());
      fs::remove(to);  // MinGW's copy_file refuses to overwrite, whatever the options say
      fs::copy_file(snapshots[i].source, to);
      written.insert(to.filename());
    }
  }
  // A snapshot the file does not list (say, from an earlier build under another class ID) is
  // an error to the SDK's validator.
  const fs::path shots = bundle / "Contents" / "Resources" / "Snapshots";
  if (bundleFile && fs::is_directory(shots)) {
    std::vector<fs::path> stale;
    for (const auto& item : fs::directory_iterator(shots)) {
      if (!written.count(item.path().filename())) stale.push_back(item.path());
    }
    for (const fs::path& path : stale) fs::remove_all(path);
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
