// libFuzzer target for `varnolith-host repair`: any byte string, written to a file, is either
// refused with the file left as it was, or mended into a take that a second run finds consistent.
// Run at the real RIFF limit and at a tiny one, so small inputs reach the RF64 form too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "take_repair.h"

namespace {

const std::filesystem::path& scratchFile() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    std::filesystem::path dir = "/dev/shm";  // keeps the per-input file write off the disk
    if (!std::filesystem::is_directory(dir, ec)) dir = std::filesystem::temp_directory_path();
    return dir / ("varnolith-repair-fuzz-" + std::to_string(::getpid()) + ".wav");
  }();
  return path;
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = scratchFile();
  for (std::uint64_t limit : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{2048}}) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size != 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);

    std::ostringstream out, err;
    const int status = varnolith::host::repairTake(path.string(), out, err, limit);
    if (status != 0) {
      if (status != 1 || err.str().empty()) __builtin_trap();
      const auto left = readAll(path);
      if (left.size() != size || !std::equal(left.begin(), left.end(), data)) __builtin_trap();
      continue;
    }
    std::ostringstream again;
    if (varnolith::host::repairTake(path.string(), again, err, limit) != 0) __builtin_trap();
    if (again.str().find(": consistent, ") == std::string::npos) __builtin_trap();
  }
  std::remove(path.c_str());
  return 0;
}
