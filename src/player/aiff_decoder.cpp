// AIFF and AIFF-C: a big-endian chunk walk ("COMM" for the layout, "SSND" for the samples) that
// converts the sound data block by block with the same conversion as WAV.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "player/decode_steps.h"

namespace varnolith::plugins {
namespace {

constexpr std::uint64_t kCommMaxBytes = 4096;

std::uint16_t be16(const unsigned char* p) noexcept { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const unsigned char* p) noexcept {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// The 80-bit IEEE extended number of "COMM"'s rate: sign, 15-bit exponent, 64-bit mantissa with
// its integer bit. NaN for infinities and NaNs, which no rate test passes.
double extended80(const unsigned char* p) noexcept {
  const int exponent = ((p[0] & 0x7F) << 8) | p[1];
  const std::uint64_t mantissa = (static_cast<std::uint64_t>(be32(p + 2)) << 32) | be32(p + 6);
  if (exponent == 0x7FFF) return std::nan("");
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -value : value;
}

struct Comm {
  std::uint32_t channels = 0;
  std::uint32_t frames = 0;
  std::uint32_t bits = 0;
  double rate = 0;
  std::array<char, 4> compression{'N', 'O', 'N', 'E'};  // plain AIFF has none
};

std::string fourCc(const std::array<char, 4>& id) {
  std::string text;
  for (char c : id) text += (c >= 0x20 && c < 0x7F) ? c : '?';
  return text;
}

bool is(const std::array<char, 4>& id, const char* name) { return std::memcmp(id.data(), name, 4) == 0; }

[[noreturn]] void fail(const std::string& message) { failDecode(message.c_str()); }

// The coding of an accepted layout; throws the reason for any other, in a fixed order:
// compression, sample size, channels, rate.
wav::Coding codingOf(const Comm& comm) {
  const auto& c = comm.compression;
  const bool bigEndian = is(c, "NONE") || is(c, "twos");
  const bool littleEndian = is(c, "sowt");
  const bool floating = is(c, "fl32") || is(c, "FL32");
  if (!bigEndian && !littleEndian && !floating) fail("Unsupported AIFF compression: " + fourCc(c));
  if (floating && comm.bits != 32) fail("Unsupported AIFF: " + std::to_string(comm.bits) + "-bit float");
  if (comm.bits != 16 && comm.bits != 24 && comm.bits != 32) {
    fail("Unsupported AIFF: " + std::to_string(comm.bits) + "-bit");
  }
  if (comm.channels < 1 || comm.channels > 64) fail("Unsupported AIFF: " + std::to_string(comm.channels) + " channels");
  if (!(comm.rate >= 8000 && comm.rate <= 384000)) {
    fail(std::isfinite(comm.rate) && std::fabs(comm.rate) < 1e12
             ? "Unsupported AIFF sample rate: " + std::to_string(std::llround(comm.rate)) + " Hz"
             : std::string("Unsupported AIFF sample rate"));
  }
  if (floating) return wav::Coding::float32be;
  if (littleEndian) return comm.bits == 16 ? wav::Coding::pcm16 : comm.bits == 24 ? wav::Coding::pcm24 : wav::Coding::pcm32;
  return comm.bits == 16 ? wav::Coding::pcm16be : comm.bits == 24 ? wav::Coding::pcm24be : wav::Coding::pcm32be;
}

Comm readComm(SequentialReader& reader, std::uint64_t size, bool aifc) {
  if (size < (aifc ? 22u : 18u) || size > kCommMaxBytes) fail("Invalid AIFF format");
  std::array<unsigned char, kCommMaxBytes> body{};
  if (!reader.read(body.data(), static_cast<std::size_t>(size))) fail("Truncated AIFF chunk");
  Comm comm;
  comm.channels = be16(&body[0]);
  comm.frames = be32(&body[2]);
  comm.bits = be16(&body[6]);
  comm.rate = extended80(&body[8]);
  if (aifc) std::memcpy(comm.compression.data(), &body[18], 4);
  return comm;
}

bool operator==(const Comm& a, const Comm& b) {
  return a.channels == b.channels && a.frames == b.frames && a.bits == b.bits && a.rate == b.rate &&
         a.compression == b.compression;
}

}  // namespace

DecodedAudio decodeAiffStream(SequentialReader& reader, const unsigned char* header, std::uint64_t fileSize,
                              std::uint64_t limit, DecodeControl& control) {
  const bool aifc = std::memcmp(header + 8, "AIFC", 4) == 0;
  DecodedAudio result;
  bool sawComm = false;
  Comm comm;
  bool sawSound = false;
  std::uint64_t soundOffset = 0;  // file offset of the first sample frame
  std::uint64_t soundBytes = 0;   // bytes from there to the chunk's end
  // As with WAV: converted while passing the sound data when "COMM" came first and stays.
  bool converted = false;
  Comm convertedWith;

  // The sample data a "COMM" asks for; throws its refusals in order, the limits last.
  const auto planned = [&](const Comm& c, wav::Coding& coding) {
    coding = codingOf(c);
    const std::uint64_t samples = std::uint64_t{c.frames} * c.channels;
    const std::uint64_t bytes = samples * wav::rawBytesPerSample(coding);
    if (bytes > limit) fail("AIFF exceeds preload limit");
    if (samples > limit / 4) fail("Decoded AIFF exceeds preload limit");
    return bytes;
  };

  std::uint64_t position = 12;
  while (position + 8 <= fileSize) {
    unsigned char chunk[8];
    if (!reader.read(chunk, sizeof chunk)) break;
    const std::uint64_t size = be32(chunk + 4);
    position += 8;
    if (size > fileSize - position) fail("Truncated AIFF chunk");
    std::uint64_t consumed = 0;

    if (std::memcmp(chunk, "COMM", 4) == 0) {
      comm = readComm(reader, size, aifc);
      sawComm = true;
      consumed = size;
    } else if (std::memcmp(chunk, "SSND", 4) == 0) {
      unsigned char offsets[8];
      if (size < 8) fail("Invalid AIFF sound data");
      if (!reader.read(offsets, sizeof offsets)) fail("Truncated AIFF chunk");
      // The offset skips to the first frame (block alignment); the block size says nothing more.
      const std::uint64_t offset = be32(offsets);
      if (offset > size - 8) fail("Invalid AIFF sound data");
      sawSound = true;
      soundOffset = position + 8 + offset;
      soundBytes = size - 8 - offset;
      reader.skip(offset);
      consumed = 8 + offset;
      converted = false;
      SampleVector().swap(result.samples);
      if (sawComm) {
        wav::Coding coding;
        const std::uint64_t bytes = planned(comm, coding);
        if (bytes <= soundBytes) {
          readAndConvert(reader, coding, bytes, result.samples, control, "Truncated AIFF chunk");
          consumed += bytes;
          converted = true;
          convertedWith = comm;
        }
      }
    }
    reader.skip(size - consumed);

    position += size;
    if (size & 1u) {
      reader.skip(1);
      position += 1;
    }
  }

  if (!sawComm) fail("Invalid AIFF: no COMM chunk");
  wav::Coding coding;
  const std::uint64_t bytes = planned(comm, coding);
  if (bytes > 0 && !sawSound) fail("Invalid AIFF: no SSND chunk");
  if (bytes > soundBytes) fail("Truncated AIFF sound data");
  if (!converted || !(convertedWith == comm)) {
    SampleVector().swap(result.samples);
    reader.seekTo(soundOffset);
    readAndConvert(reader, coding, bytes, result.samples, control, "Truncated AIFF chunk");
  }
  result.channelCount = comm.channels;
  result.sampleRate = static_cast<std::uint32_t>(std::llround(comm.rate));
  return result;
}

}  // namespace varnolith::plugins
