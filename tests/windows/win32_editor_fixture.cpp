// The helpers behind win32_editor_fixture.h: message pumping, GDI room and the PNG writer.
#include "win32_editor_fixture.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace varnolith::win32_editor_test {

// Passing no module asks for the running program's own path. The buffer holds four times MAX_PATH
// characters, and parent_path drops the file name.
fs::path programDirectory() {
  wchar_t exe[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
  return fs::path(exe).parent_path();
}

// Each round drains every queued message, then waits in MsgWaitForMultipleObjects until input
// arrives or 5 ms pass, so the loop never spins. The deadline and `done` are checked only between
// rounds, and a null `done` leaves the time limit as the only end.
void pumpMessages(std::chrono::milliseconds limit, const std::atomic<bool>* done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end && !(done && done->load())) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// PNG: RGB rows in stored (uncompressed) deflate blocks; enough for a look at the panel.
static std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  // Built once, on the first call, from the reflected polynomial of the CRC-32 that PNG chunks
  // carry. Each entry is one byte's remainder after eight shift steps.
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverting on entry and exit lets an earlier result be passed back as `crc` to continue over
  // more data. The default 0 starts a new checksum.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

static void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// A chunk is the data length, the four type characters, the data, and a CRC over type and data
// together, which is why `body` joins them. `type` must point to at least four characters.
static void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  putBe32(out, crc32(body.data(), body.size()));
}

bool Capture::writePng(const fs::path& path) const {
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height_) * (1 + 3 * width_));
  for (int y = 0; y < height_; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width_; ++x) {
      const Rgb c = at(x, y);
      raw.push_back(static_cast<std::uint8_t>(c.r));
      raw.push_back(static_cast<std::uint8_t>(c.g));
      raw.push_back(static_cast<std::uint8_t>(c.b));
    }
  }
  // A zlib header for deflate. The two bytes read as one big-endian number must be a multiple of
  // 31: 0x7801 = 31 × 991.
  std::vector<std::uint8_t> zlib{0x78, 0x01};
  // Adler-32 over the uncompressed rows, which zlib stores big-endian after the deflate data, with
  // sum b in the high half.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes. At 960 × 580 each row is 1 + 2880 bytes, 1,670,980
  // in all: 25 full blocks and a last one of 32,605.
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // BFINAL is set only on the last block, and BTYPE stays 00 for a stored block. LEN follows
    // little-endian, then NLEN, its one's complement.
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(n));
    zlib.push_back(static_cast<std::uint8_t>(n >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~n));
    zlib.push_back(static_cast<std::uint8_t>(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  putBe32(zlib, (b << 16) | a);

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  putBe32(header, static_cast<std::uint32_t>(width_));
  putBe32(header, static_cast<std::uint32_t>(height_));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", zlib);
  putChunk(png, "IEND", {});
  std::FILE* file = _wfopen(path.wstring().c_str(), L"wb");
  if (!file) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // The file is closed even after a short write. Success needs a full write and a clean close.
  return std::fclose(file) == 0 && ok;
}

// Brushes are made until CreateSolidBrush fails or a million exist, then every one is deleted.
// Once the table is full, other GDI creation in the process fails until they are gone.
std::size_t gdiHandleRoom() {
  std::vector<HBRUSH> brushes;
  while (brushes.size() < 1000000) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    if (!brush) break;
    brushes.push_back(brush);
  }
  for (HBRUSH brush : brushes) DeleteObject(brush);
  return brushes.size();
}

}  // namespace varnolith::win32_editor_test
