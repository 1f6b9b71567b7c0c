#include "repair.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace varnolith::host {
namespace {

constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFDBull;  // 36 + this is the largest RIFF size

std::uint32_t le32(const unsigned char* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}
std::uint16_t le16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
void putLe32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
bool tagIs(const unsigned char* at, const char* tag) {
  return at[0] == tag[0] && at[1] == tag[1] && at[2] == tag[2] && at[3] == tag[3];
}

}  // namespace

int repairTake(const std::string& path, std::ostream& out, std::ostream& err) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::uint64_t length = fs::file_size(path, ec);
  if (ec) {
    err << "error: cannot read '" << path << "': " << ec.message() << "\n";
    return 1;
  }
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::array<unsigned char, 44> h{};
  if (!file || length < h.size() || !file.read(reinterpret_cast<char*>(h.data()), h.size())) {
    err << "error: '" << path << "' is too short for a take's header\n";
    return 1;
  }
  // Only the recorder's own layout: RIFF, a 16-byte "fmt " chunk, then "data" at byte 36.
  const std::uint16_t channels = le16(&h[22]);
  const std::uint16_t blockAlign = le16(&h[32]);
  const std::uint16_t bits = le16(&h[34]);
  if (!tagIs(&h[0], "RIFF") || !tagIs(&h[8], "WAVE") || !tagIs(&h[12], "fmt ") || le32(&h[16]) != 16 ||
      !tagIs(&h[36], "data") || channels == 0 || bits == 0 || bits % 8 != 0 || blockAlign != channels * (bits / 8)) {
    err << "error: '" << path << "' is not a take in the recorder's format\n";
    return 1;
  }
  const std::uint64_t found = length - 44;
  const std::uint64_t data = std::min(found, kMaxDataBytes) / blockAlign * blockAlign;
  const std::uint32_t stated = le32(&h[40]);
  if (stated == data && le32(&h[4]) == 36 + data && length == 44 + data) {
    out << path << ": consistent, " << data / blockAlign << " frames; nothing to do\n";
    return 0;
  }
  putLe32(&h[4], static_cast<std::uint32_t>(36 + data));
  putLe32(&h[40], static_cast<std::uint32_t>(data));
  file.seekp(0);
  file.write(reinterpret_cast<const char*>(h.data()), h.size());
  file.close();
  if (!file) {
    err << "error: cannot write the header of '" << path << "'\n";
    return 1;
  }
  if (length != 44 + data) {
    fs::resize_file(path, 44 + data, ec);
    if (ec) {
      err << "error: cannot cut '" << path << "' to its frames: " << ec.message() << "\n";
      return 1;
    }
  }
  out << path << ": repaired, " << data / blockAlign << " frames (the header said " << stated / blockAlign
      << "; " << (length - 44 - data) << " trailing bytes cut)\n";
  return 0;
}

void addRepairCommand(CLI::App& app) {
  auto file = std::make_shared<std::string>();
  auto* command = app.add_subcommand("repair", "Mend a take whose header disagrees with its length (a killed host)");
  command->add_option("take", *file, "The take's WAV file")->required()->check(CLI::ExistingFile);
  command->final_callback([file] {
    if (repairTake(*file, std::cout, std::cerr) != 0) throw CLI::RuntimeError(1);
    throw CLI::Success();
  });
}

}  // namespace varnolith::host
