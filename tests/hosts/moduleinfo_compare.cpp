// moduleinfo_compare <reference.json> <ours.json>: compares a bundle's moduleinfo.json with the one
// the SDK's moduleinfotool writes (JSON5 with trailing commas), field by field. Numbers compare by
// value (2 and 2.0 are one scale factor); "Snapshots" compare as a set, since the SDK lists them in
// directory order. Prints every difference with its path; exit status 0 when there is none, 1
// when there are, 2 when a file cannot be read.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Drops the commas JSON5 allows before a closing bracket; strings are left as they are.
std::string withoutTrailingCommas(const std::string& text) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') inString = true;
    if (c == ',') {
      const std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
      if (next != std::string::npos && (text[next] == '}' || text[next] == ']')) continue;
    }
    out += c;
  }
  return out;
}

Json readJson(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return Json::parse(withoutTrailingCommas(text));
}

// Snapshots in scale order, so their order in the file does not matter.
Json sortedSnapshots(Json list) {
  if (!list.is_array()) return list;
  for (auto& entry : list) {
    if (entry.is_object() && entry.contains("Scale Factor") && entry["Scale Factor"].is_number()) {
      entry["Scale Factor"] = entry["Scale Factor"].get<double>();
    }
  }
  std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
  return list;
}

int compare(const Json& reference, const Json& ours, const std::string& path) {
  if (reference.is_number() && ours.is_number()) {
    if (reference.get<double>() == ours.get<double>()) return 0;
  } else if (reference.is_object() && ours.is_object()) {
    int differences = 0;
    std::set<std::string> keys;
    for (const auto& item : reference.items()) keys.insert(item.key());
    for (const auto& item : ours.items()) keys.insert(item.key());
    for (const std::string& key : keys) {
      const std::string at = path + "/" + key;
      if (!reference.contains(key)) {
        std::printf("%s: only in ours: %s\n", at.c_str(), ours[key].dump().c_str());
        ++differences;
      } else if (!ours.contains(key)) {
        std::printf("%s: missing; moduleinfotool writes %s\n", at.c_str(), reference[key].dump().c_str());
        ++differences;
      } else if (key == "Snapshots") {
        differences += compare(sortedSnapshots(reference[key]), sortedSnapshots(ours[key]), at);
      } else {
        differences += compare(reference[key], ours[key], at);
      }
    }
    return differences;
  } else if (reference.is_array() && ours.is_array() && reference.size() == ours.size()) {
    int differences = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      differences += compare(reference[i], ours[i], path + "/" + std::to_string(i));
    }
    return differences;
  } else if (reference == ours) {
    return 0;
  }
  std::printf("%s: moduleinfotool writes %s, ours has %s\n", path.c_str(), reference.dump().c_str(),
              ours.dump().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <reference.json> <ours.json>\n", argv[0]);
    return 2;
  }
  try {
    const int differences = compare(readJson(argv[1]), readJson(argv[2]), "");
    if (differences) {
      std::printf("moduleinfo.json differs from moduleinfotool -create in %d field(s)\n", differences);
      return 1;
    }
    std::printf("moduleinfo.json equals moduleinfotool -create field by field\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 2;
  }
}
