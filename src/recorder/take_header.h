// The header of a take: RIFF/WAVE with a reserved chunk that becomes "ds64" once the take outgrows
// what 32-bit sizes can state (RF64), the float format, a broadcast-extension chunk that says where
// and when the take was recorded, and the data chunk last so it can grow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnolith::plugins {

// Chunk layout, byte offsets from the start of the file.
inline constexpr std::size_t kDs64Offset = 12;       // "JUNK" or "ds64", 28-byte body
inline constexpr std::size_t kDs64BodyBytes = 28;    // riffSize 8, dataSize 8, sampleCount 8, tableLength 4
inline constexpr std::size_t kFmtOffset = 48;        // "fmt ", 16-byte body
inline constexpr std::size_t kBextOffset = 72;       // "bext", 602-byte body, no coding history
inline constexpr std::size_t kBextBodyBytes = 602;
inline constexpr std::size_t kDataChunkOffset = 682; // "data"
inline constexpr std::size_t kTakeHeaderBytes = 690; // the samples start here
// The largest RIFF size a 32-bit field states; past it the take is RF64.
inline constexpr std::uint64_t kRiffSizeLimit = 0xFFFFFFFFull;

// What the header says besides the format: where and when the first frame was recorded.
struct TakeStamp {
  std::uint64_t timeReference = 0;  // project sample of the first frame
  char date[10] = {};               // "yyyy-mm-dd", zeros until the first frame
  char time[8] = {};                // "hh:mm:ss"
  char reference[32] = {};          // originator reference, unique per take
};

// [any-thread] The header of a 32-bit float take of `dataBytes` sample bytes. Plain RIFF while the
// RIFF size (header - 8 + dataBytes) fits `riffLimit`, else RF64 with the 64-bit sizes in "ds64" and
// both 32-bit sizes 0xFFFFFFFF. `riffLimit` is kRiffSizeLimit outside tests. Never allocates.
std::array<std::uint8_t, kTakeHeaderBytes> takeHeader(std::uint32_t channelCount, std::uint32_t sampleRate,
                                                      std::uint64_t dataBytes, const TakeStamp& stamp,
                                                      std::uint64_t riffLimit = kRiffSizeLimit) noexcept;

// [any-thread] Whether a take of `dataBytes` sample bytes needs the RF64 form.
constexpr bool takeNeedsRf64(std::uint64_t dataBytes, std::uint64_t riffLimit = kRiffSizeLimit) noexcept {
  return kTakeHeaderBytes - 8 + dataBytes > riffLimit;
}

}  // namespace varnolith::plugins
