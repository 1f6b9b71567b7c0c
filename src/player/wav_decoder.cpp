// decodeWavFile: a RIFF/WAVE chunk walk that converts the data chunk to floats block by block; the
// same walk reads RF64 and BW64, whose large sizes come from their "ds64" chunk.
#include "player/wav_decoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "player/decode_steps.h"
#include "player/sequential_reader.h"
#include "player/wav_conversion.h"

namespace varnolith::plugins {
namespace {

constexpr std::size_t kFmtMaxBytes = 4096;
// "ds64": RIFF size, data size, sample count (8 bytes each), then the table's length and its
// entries of 12 bytes; a table of more than a few hundred chunk sizes is not a real file.
constexpr std::uint64_t kDs64MinBytes = 28;
constexpr std::uint64_t kDs64MaxBytes = 65536;
constexpr std::uint32_t kSizeFromDs64 = 0xFFFFFFFF;

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

std::uint16_t le16(const unsigned char* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) noexcept {
  return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bits = 0;
};

[[noreturn]] void fail(const char* message) { failDecode(message); }

// The layout checks, in their fixed order; true when `format` with `dataSize` bytes is playable.
bool acceptable(const Format& format, std::uint64_t dataSize) {
  if (format.channels < 1 || format.channels > 64) return false;
  if (format.rate < 8000 || format.rate > 384000) return false;
  const std::uint32_t bytesPerSample = (static_cast<std::uint32_t>(format.bits) + 7) / 8;
  if (format.blockAlign == 0 || format.blockAlign != format.channels * bytesPerSample) return false;
  if (dataSize % format.blockAlign != 0) return false;
  const bool pcm = format.tag == kTagPcm && (format.bits == 16 || format.bits == 24 || format.bits == 32);
  const bool ieee = format.tag == kTagFloat && format.bits == 32;
  return pcm || ieee;
}

bool operator==(const Format& a, const Format& b) {
  return a.tag == b.tag && a.channels == b.channels && a.rate == b.rate && a.blockAlign == b.blockAlign &&
         a.bits == b.bits;
}

wav::Coding codingOf(const Format& format) noexcept {
  if (format.tag == kTagFloat) return wav::Coding::float32;
  return format.bits == 16 ? wav::Coding::pcm16 : format.bits == 24 ? wav::Coding::pcm24 : wav::Coding::pcm32;
}

// An RF64 (or BW64) file's 64-bit sizes: the data chunk's, and those of other chunks whose 32-bit
// size field is all ones.
struct Ds64 {
  bool seen = false;
  std::uint64_t dataSize = 0;
  std::vector<std::pair<std::array<unsigned char, 4>, std::uint64_t>> table;

  std::uint64_t sizeOf(const unsigned char* id, std::uint64_t size32) const {
    if (size32 != kSizeFromDs64) return size32;
    if (std::memcmp(id, "data", 4) == 0) return dataSize;
    for (const auto& [tableId, size] : table) {
      if (std::memcmp(tableId.data(), id, 4) == 0) return size;
    }
    return size32;
  }
};

// Reads a "ds64" chunk of `size` bytes (already checked against the file's end).
Ds64 readDs64(SequentialReader& reader, std::uint64_t size) {
  if (size < kDs64MinBytes) fail("Invalid RF64: ds64 chunk too short");
  if (size > kDs64MaxBytes) fail("Invalid RF64: ds64 chunk too long");
  std::vector<unsigned char> body(static_cast<std::size_t>(size));
  if (!reader.read(body.data(), body.size())) fail("Truncated WAV chunk");
  Ds64 ds64;
  ds64.seen = true;
  ds64.dataSize = le64(&body[8]);  // after the RIFF size; the sample count at 16 is not needed
  const std::uint32_t entries = le32(&body[24]);
  for (std::size_t i = 0; i < entries && kDs64MinBytes + 12 * (i + 1) <= size; ++i) {
    const unsigned char* entry = &body[kDs64MinBytes + 12 * i];
    std::array<unsigned char, 4> id;
    std::memcpy(id.data(), entry, 4);
    ds64.table.emplace_back(id, le64(entry + 4));
  }
  return ds64;
}

}  // namespace

DecodedAudio decodeWavFile(const std::filesystem::path& path, std::uint64_t limit) {
  SequentialReader reader(path);
  if (!reader.isOpen()) fail("Cannot open WAV file");

  unsigned char riff[12];
  if (!reader.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    fail("Only RIFF WAV supported");
  }

  std::error_code sizeError;
  const std::uint64_t fileSize = std::filesystem::file_size(path, sizeError);
  if (sizeError) throw std::filesystem::filesystem_error("file_size", path, sizeError);
  DecodeControl control(nullptr);
  return decodeWavStream(reader, riff, fileSize, limit, control);
}

DecodedAudio decodeWavStream(SequentialReader& reader, const unsigned char* header, std::uint64_t fileSize,
                             std::uint64_t limit, DecodeControl& control) {
  // RF64 and BW64 name their 64-bit sizes in a "ds64" chunk, which comes first.
  const bool rf64 = std::memcmp(header, "RIFF", 4) != 0;
  Ds64 ds64;
  DecodedAudio result;
  Format format;
  std::uint64_t dataSize = 0;    // size of the last "data" chunk; 0 when there was none
  std::uint64_t dataOffset = 0;  // file offset of its first byte
  // The usual file has "fmt " before its one "data" chunk: then the data is converted as the walk
  // passes it, and the file is read strictly front to back. Whether that conversion stands is only
  // known at the end (a later "fmt " or "data" chunk overrides it, a later chunk may be truncated),
  // so it remembers the format it used.
  bool converted = false;
  Format convertedWith;

  if (fileSize >= 20) {
    std::uint64_t position = 12;
    while (position + 8 <= fileSize) {
      unsigned char chunk[8];
      if (!reader.read(chunk, sizeof chunk)) break;
      const bool isDs64 = rf64 && position == 12;
      if (isDs64 && std::memcmp(chunk, "ds64", 4) != 0) fail("Invalid RF64: no ds64 chunk");
      const std::uint64_t size = rf64 ? ds64.sizeOf(chunk, le32(chunk + 4)) : le32(chunk + 4);
      position += 8;
      if (size > fileSize - position) fail("Truncated WAV chunk");

      if (isDs64) {
        ds64 = readDs64(reader, size);
      } else if (std::memcmp(chunk, "fmt ", 4) == 0) {
        if (size < 16 || size > kFmtMaxBytes) fail("Invalid WAV format");
        std::array<unsigned char, kFmtMaxBytes> fmt{};
        if (!reader.read(fmt.data(), static_cast<std::size_t>(size))) fail("Truncated WAV chunk");
        format.tag = le16(&fmt[0]);
        format.channels = le16(&fmt[2]);
        format.rate = le32(&fmt[4]);
        format.blockAlign = le16(&fmt[12]);
        format.bits = le16(&fmt[14]);
        if (format.tag == kTagExtensible) {
          if (size < 40) fail("Invalid extensible WAV");
          format.tag = le16(&fmt[24]);  // first two bytes of the sub-format GUID
        }
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        if (size > limit) fail("WAV exceeds preload limit");
        dataSize = size;
        dataOffset = position;
        // Release an earlier chunk's samples before taking on this one.
        converted = false;
        SampleVector().swap(result.samples);
        // Convert now only if this chunk would pass every later test with the format known so far,
        // the decoded limit included, so nothing beyond the limits is ever allocated.
        if (acceptable(format, size) && size / (format.bits / 8u) <= limit / 4) {
          readAndConvert(reader, codingOf(format), size, result.samples, control, "Truncated WAV chunk");
          converted = true;
          convertedWith = format;
        } else {
          reader.skip(size);
        }
      } else {
        reader.skip(size);
      }

      position += size;
      if (size & 1u) {
        reader.skip(1);
        position += 1;
      }
    }
  }
  if (rf64 && !ds64.seen) fail("Invalid RF64: no ds64 chunk");

  if (!acceptable(format, dataSize)) fail("Unsupported WAV encoding/layout");
  const std::uint64_t sampleCount = dataSize / (format.bits / 8u);
  if (sampleCount > limit / 4) fail("Decoded WAV exceeds preload limit");

  if (!converted || !(convertedWith == format)) {
    // "fmt " came after the data or changed it: go back for the data chunk once.
    SampleVector().swap(result.samples);
    reader.seekTo(dataOffset);
    readAndConvert(reader, codingOf(format), dataSize, result.samples, control, "Truncated WAV chunk");
  }

  result.channelCount = format.channels;
  result.sampleRate = format.rate;
  return result;
}

}  // namespace varnolith::plugins
