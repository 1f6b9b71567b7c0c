/*
 * Repairs a WAV take in place so that its header states exactly the whole frames the file holds.
 * The header is read and its chunks are walked to the fmt and data chunks. The whole frames that
 * actually follow the header are then counted. The RIFF and data size fields are rewritten,
 * switching to RF64 sizes in the reserved 28-byte chunk only when the data outgrows riffLimit.
 * Finally, trailing bytes are cut off, whether from a partial frame or beyond what a 32-bit size
 * can state.
 */
#include "take_repair.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

namespace varnolith::host {
namespace {

// Header bytes looked at: the recorder's takes have their samples at byte 690, older ones at 44.
constexpr std::size_t kHeaderWindow = 4096;
// Byte offset of the reserved chunk, directly after "RIFF", the size field and "WAVE".
constexpr std::size_t kDs64Offset = 12;
// Body size of the reserved chunk: three 64-bit fields at +8, +16 and +24, then 4 bytes left
// zeroed.
constexpr std::uint32_t kDs64Body = 28;

// Little-endian decoding. For example, bytes 10 00 00 00 give 16.
std::uint32_t le32(const unsigned char* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}
std::uint64_t le64(const unsigned char* at) { return le32(at) | std::uint64_t{le32(at + 4)} << 32; }
std::uint16_t le16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
void putLe32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putLe64(unsigned char* at, std::uint64_t v) {
  putLe32(at, static_cast<std::uint32_t>(v));
  putLe32(at + 4, static_cast<std::uint32_t>(v >> 32));
}
// Compares exactly four bytes with no terminator, so `at` needs four readable bytes.
bool tagIs(const unsigned char* at, const char* tag) { return std::memcmp(at, tag, 4) == 0; }

// Where the parts of a take's header are, found by walking its chunks up to "data".
struct Layout {
  std::size_t dataOffset = 0;  // first sample byte
  bool reserved = false;       // a 28-byte "JUNK" or "ds64" right after "WAVE"
  std::uint16_t blockAlign = 0;
};

bool findLayout(const std::vector<unsigned char>& h, Layout& layout) {
  // Only files starting "RIFF" or "RF64" with "WAVE" at byte 8 are accepted.
  if (h.size() < 12 || !(tagIs(&h[0], "RIFF") || tagIs(&h[0], "RF64")) || !tagIs(&h[8], "WAVE")) return false;
  // The chunk at byte 12 must be JUNK or ds64 with a 28-byte body, or the take has no room for
  // 64-bit sizes.
  layout.reserved = h.size() >= kDs64Offset + 8 && (tagIs(&h[12], "JUNK") || tagIs(&h[12], "ds64")) &&
                    le32(&h[16]) == kDs64Body;
  bool format = false;
  // A walk that runs past the header window without finding "data" fails.
  for (std::size_t at = 12; at + 8 <= h.size();) {
    const std::uint32_t size = le32(&h[at + 4]);
    if (tagIs(&h[at], "data")) {
      if (!format) return false;
      layout.dataOffset = at + 8;
      return true;
    }
    if (tagIs(&h[at], "fmt ")) {
      // The fmt fields sit at body offsets 2, 12 and 14, which are at + 10, at + 20 and at + 22.
      if (size < 16 || at + 8 + 16 > h.size()) return false;
      const std::uint16_t channels = le16(&h[at + 10]);
      const std::uint16_t blockAlign = le16(&h[at + 20]);
      const std::uint16_t bits = le16(&h[at + 22]);
      // The frame size must be consistent. For example, 2 channels of 32-bit samples need a
      // blockAlign of 8.
      if (channels == 0 || bits == 0 || bits % 8 != 0 || blockAlign != channels * (bits / 8)) return false;
      layout.blockAlign = blockAlign;
      format = true;
    }
    // Chunk bodies are padded to an even length. For example, a 3-byte chunk at 36 puts the next
    // chunk at 36 + 8 + 3 + 1 = 48.
    at += 8 + std::uint64_t{size} + (size & 1u);
  }
  return false;
}

}  // namespace

int repairTake(const std::string& path, std::ostream& out, std::ostream& err, std::uint64_t riffLimit) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::uint64_t length = fs::file_size(path, ec);
  if (ec) {
    err << "error: cannot read '" << path << "': " << ec.message() << "\n";
    return 1;
  }
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // At most 4096 bytes are read, so the data chunk's header must start within that window.
  std::vector<unsigned char> h(static_cast<std::size_t>(std::min<std::uint64_t>(length, kHeaderWindow)));
  if (!file || length < 44 || !file.read(reinterpret_cast<char*>(h.data()), static_cast<std::streamsize>(h.size()))) {
    err << "error: '" << path << "' is too short for a take's header\n";
    return 1;
  }
  Layout layout;
  if (!findLayout(h, layout)) {
    err << "error: '" << path << "' is not a take in the recorder's format\n";
    return 1;
  }
  const std::size_t headerBytes = layout.dataOffset;
  const std::uint64_t blockAlign = layout.blockAlign;
  // Bytes found after the header, including any partial frame.
  const std::uint64_t found = length - headerBytes;
  // Without room for 64-bit sizes a take can only say what fits a 32-bit RIFF size.
  const std::uint64_t fits = riffLimit > headerBytes - 8 ? riffLimit - (headerBytes - 8) : 0;
  // Without reserved room, data beyond the 32-bit limit is dropped and later cut from the file.
  const std::uint64_t room = layout.reserved ? found : std::min(found, fits);
  // Rounded down to whole frames. For example, 1003 bytes with blockAlign 8 keep 1000.
  const std::uint64_t data = room / blockAlign * blockAlign;
  // Switches to RF64 only when the reserved chunk exists and the RIFF size would exceed riffLimit.
  const bool rf64 = layout.reserved && headerBytes - 8 + data > riffLimit;
  const bool wasRf64 = tagIs(&h[0], "RF64") && layout.reserved && tagIs(&h[12], "ds64");
  // The old data size comes from the ds64 data field (bytes 28–35) for an RF64 file, else from the
  // data chunk's own size field. It is used only for the message.
  const std::uint64_t stated = wasRf64 ? le64(&h[kDs64Offset + 16]) : le32(&h[headerBytes - 4]);

  std::vector<unsigned char> mended(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(headerBytes));
  std::memcpy(&mended[0], rf64 ? "RF64" : "RIFF", 4);
  // In RF64 form the 32-bit sizes are set to 0xFFFFFFFF and the real sizes go into ds64. For
  // example, a 44-byte header with 1000 data bytes gets a RIFF size of 36 + 1000 = 1036.
  putLe32(&mended[4], rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(headerBytes - 8 + data));
  if (layout.reserved) {
    unsigned char* ds64 = &mended[kDs64Offset];
    std::memcpy(ds64, rf64 ? "ds64" : "JUNK", 4);
    // The body is zeroed first, so a reserved chunk turned back to JUNK keeps no stale 64-bit
    // sizes.
    std::fill(ds64 + 8, ds64 + 8 + kDs64Body, 0);
    if (rf64) {
      putLe64(ds64 + 8, headerBytes - 8 + data);
      putLe64(ds64 + 16, data);
      putLe64(ds64 + 24, data / blockAlign);
    }
  }
  putLe32(&mended[headerBytes - 4], rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data));

  // The file is left untouched when the rebuilt header matches byte for byte and the length is
  // already exact.
  if (std::equal(mended.begin(), mended.end(), h.begin()) && length == headerBytes + data) {
    out << path << ": consistent, " << data / blockAlign << " frames; nothing to do\n";
    return 0;
  }
  // The header is rewritten before the file is shortened. Closing flushes it, and the stream state
  // shows whether the write succeeded.
  file.seekp(0);
  file.write(reinterpret_cast<const char*>(mended.data()), static_cast<std::streamsize>(mended.size()));
  file.close();
  if (!file) {
    err << "error: cannot write the header of '" << path << "'\n";
    return 1;
  }
  // Drops the trailing bytes. For example, a 44-byte header with 1003 data bytes at blockAlign 8
  // is cut to 1044, removing 3 bytes.
  if (length != headerBytes + data) {
    fs::resize_file(path, headerBytes + data, ec);
    if (ec) {
      err << "error: cannot cut '" << path << "' to its frames: " << ec.message() << "\n";
      return 1;
    }
  }
  // Frame counts divide bytes by blockAlign. The trailing byte count is what resize_file removed.
  out << path << ": repaired, " << data / blockAlign << " frames (the header said " << stated / blockAlign << "; "
      << (length - headerBytes - data) << " trailing bytes cut)\n";
  return 0;
}

}  // namespace varnolith::host
