/*
 * Builds the fixed 690-byte header of a 32-bit float take in a zeroed array: the RIFF or RF64
 * preamble, a 28-byte chunk that is JUNK or ds64, a 16-byte fmt chunk, a 602-byte bext chunk, and
 * the data chunk header whose samples follow at byte 690. All numbers are written little-endian
 * byte by byte, so the result does not depend on the machine's byte order. Because the layout
 * never moves, a caller can build it again with a larger dataBytes and overwrite the start of the
 * file.
 */
#include "recorder/take_header.h"

#include <cstring>

namespace varnolith::plugins {
namespace {

void putLe16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putLe64(std::uint8_t* at, std::uint64_t v) {
  putLe32(at, static_cast<std::uint32_t>(v));
  putLe32(at + 4, static_cast<std::uint32_t>(v >> 32));
}

void tag(std::uint8_t* at, const char (&text)[5]) { std::memcpy(at, text, 4); }

// Fixed-width text field: as much of `text` as fits, the rest zeros.
void text(std::uint8_t* at, std::size_t width, const char* from, std::size_t length) {
  std::memcpy(at, from, length < width ? length : width);
}

}  // namespace

std::array<std::uint8_t, kTakeHeaderBytes> takeHeader(std::uint32_t channelCount, std::uint32_t sampleRate,
                                                      std::uint64_t dataBytes, const TakeStamp& stamp,
                                                      std::uint64_t riffLimit) noexcept {
  std::array<std::uint8_t, kTakeHeaderBytes> h{};
  std::uint8_t* const b = h.data();
  // Everything after the first 8 bytes: 682 + dataBytes. Example: stereo for one second at 48 kHz
  // is 384,000 bytes, giving 384,682, far under the 32-bit limit.
  const std::uint64_t riffSize = kTakeHeaderBytes - 8 + dataBytes;
  const bool rf64 = takeNeedsRf64(dataBytes, riffLimit);

  tag(b, rf64 ? "RF64" : "RIFF");
  putLe32(b + 4, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffSize));
  tag(b + 8, "WAVE");

  // Reserved room for the 64-bit sizes: a reader that knows no RF64 skips "JUNK".
  std::uint8_t* const ds64 = b + kDs64Offset;
  tag(ds64, rf64 ? "ds64" : "JUNK");
  putLe32(ds64 + 4, kDs64BodyBytes);
  if (rf64) {
    // Treats 0 channels as 1 so the division stays defined. Example: stereo gives 8-byte frames,
    // so 8,000,000,000 data bytes state 1,000,000,000 samples.
    const std::uint64_t frameBytes = 4ull * (channelCount == 0 ? 1 : channelCount);
    putLe64(ds64 + 8, riffSize);
    putLe64(ds64 + 16, dataBytes);
    putLe64(ds64 + 24, dataBytes / frameBytes);
    putLe32(ds64 + 32, 0);  // no table of other chunk sizes
  }

  std::uint8_t* const fmt = b + kFmtOffset;
  tag(fmt, "fmt ");
  putLe32(fmt + 4, 16);
  putLe16(fmt + 8, 3);  // IEEE float
  putLe16(fmt + 10, channelCount);
  putLe32(fmt + 12, sampleRate);
  // Byte rate and block align for 4-byte samples; 2 channels at 48,000 Hz give 384,000 and 8.
  putLe32(fmt + 16, channelCount * sampleRate * 4u);
  putLe16(fmt + 20, channelCount * 4u);
  putLe16(fmt + 22, 32);

  // Broadcast extension, version 1: description empty, no UMID, no coding history.
  std::uint8_t* const bext = b + kBextOffset;
  tag(bext, "bext");
  putLe32(bext + 4, kBextBodyBytes);
  std::uint8_t* const body = bext + 8;
  static constexpr char kOriginator[] = "VARNOLITH RECORDER";
  // Offsets follow the broadcast-extension version 1 body: 256-byte description, originator at
  // 256, its reference at 288, date at 320, time at 330, the 64-bit time reference split low then
  // high at 338 and 342, version at 346; the UMID and reserved bytes after it stay zero.
  text(body + 256, 32, kOriginator, sizeof kOriginator - 1);
  text(body + 288, 32, stamp.reference, sizeof stamp.reference);
  text(body + 320, 10, stamp.date, sizeof stamp.date);
  text(body + 330, 8, stamp.time, sizeof stamp.time);
  putLe32(body + 338, static_cast<std::uint32_t>(stamp.timeReference));
  putLe32(body + 342, static_cast<std::uint32_t>(stamp.timeReference >> 32));
  putLe16(body + 346, 1);

  std::uint8_t* const data = b + kDataChunkOffset;
  tag(data, "data");
  putLe32(data + 4, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes));
  return h;
}

}  // namespace varnolith::plugins
