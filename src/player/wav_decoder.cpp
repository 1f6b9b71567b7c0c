// decodeWavFile: a RIFF/WAVE chunk walk that converts the data chunk to floats block by block.
#include "player/wav_decoder.h"

#include "player/wav_conversion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace varnolith::plugins {
namespace {

constexpr std::size_t kFmtMaxBytes = 4096;
constexpr std::size_t kReadBufferBytes = 64 * 1024;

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

// Reads the file front to back through a small buffer, so that the many 8-byte chunk headers of a
// hostile file cost no system call each; a skip inside the buffer is free, a longer one seeks, and a
// large read (the data chunk) goes straight from the file into the caller's memory.
class SequentialReader {
 public:
  explicit SequentialReader(const std::filesystem::path& path) : buffer_(new unsigned char[kReadBufferBytes]) {
    // Unbuffered stream: our own buffer sits on top, and bulk reads reach the OS in one call.
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    file_.open(path, std::ios::binary);
  }

  bool isOpen() const { return file_.is_open(); }

  // Reads exactly n bytes at the current position; false (with an unknown amount consumed) if the
  // file ends first.
  bool read(void* destination, std::size_t n) {
    auto* out = static_cast<unsigned char*>(destination);
    const std::size_t buffered = std::min(n, length_ - offset_);
    std::memcpy(out, buffer_.get() + offset_, buffered);
    offset_ += buffered;
    out += buffered;
    n -= buffered;
    if (n == 0) return true;
    // The buffer is empty now.
    if (n >= kReadBufferBytes) {
      const std::size_t got = readFile(out, n);
      bufferStart_ += length_ + got;
      length_ = offset_ = 0;
      return got == n;
    }
    bufferStart_ += length_;
    length_ = readFile(buffer_.get(), kReadBufferBytes);
    offset_ = 0;
    if (length_ < n) {
      offset_ = length_;
      return false;
    }
    std::memcpy(out, buffer_.get(), n);
    offset_ = n;
    return true;
  }

  // Moves forward by n bytes without reading them.
  void skip(std::uint64_t n) {
    if (n <= length_ - offset_) {
      offset_ += static_cast<std::size_t>(n);
      return;
    }
    seekTo(bufferStart_ + offset_ + n);
  }

  // Continues reading at the absolute file offset `target`.
  void seekTo(std::uint64_t target) {
    if (target >= bufferStart_ && target - bufferStart_ <= length_) {
      offset_ = static_cast<std::size_t>(target - bufferStart_);
      return;
    }
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(target), std::ios::beg);
    bufferStart_ = target;
    length_ = offset_ = 0;
  }

 private:
  std::size_t readFile(unsigned char* out, std::size_t n) {
    if (!file_.good()) return 0;
    file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(file_.gcount());
  }

  std::ifstream file_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t length_ = 0;         // valid bytes in buffer_
  std::size_t offset_ = 0;         // next unread byte in buffer_
};

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bits = 0;
};

[[noreturn]] void fail(const char* message) { throw WavError(message); }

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

// First touch of the fresh output memory was most of the decoding time, one page fault per 4 KiB
// page. Faulting in a block's whole pages with one call before its zero fill costs less, and they
// are still in cache when the block is filled. Only a hint: kernels before 5.14 refuse it, and
// then the zero fill faults the pages in as before. (Huge pages would mean fewer faults, but
// taking them can stall: compaction, or hypervisors backing reclaimed memory again.)
void prefault([[maybe_unused]] float* first, [[maybe_unused]] std::size_t count) noexcept {
#if defined(__linux__)
#if defined(MADV_POPULATE_WRITE)
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;  // older C library headers lack the name
#endif
  static const auto kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages only: the partial ones at the ends may belong to other allocations.
  const auto begin = (reinterpret_cast<std::uintptr_t>(first) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(first + count) & ~(kPage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
#endif
}

// Reads `dataSize` bytes of an acceptable `format` at the reader's position and appends the
// converted samples to `out` (emptied first). Block by block, each block's raw bytes are read
// straight into the end of its floats' memory and converted there: no second buffer, and the
// vector's zero fill, the read and the conversion all meet the block while it is in cache.
void readAndConvert(SequentialReader& reader, const Format& format, std::uint64_t dataSize, std::vector<float>& out) {
  const wav::Coding coding = codingOf(format);
  const std::size_t bytesPerSample = wav::rawBytesPerSample(coding);
  const auto total = static_cast<std::size_t>(dataSize / bytesPerSample);
  out.clear();
  out.reserve(total);
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(kDecodeBlockSamples, total - done);
    prefault(out.data() + done, n);
    out.resize(done + n);
    float* block = out.data() + done;
    auto* raw = reinterpret_cast<unsigned char*>(block + n) - n * bytesPerSample;
    // The chunk-size test guarantees these bytes were in the file; a short read means it shrank.
    if (!reader.read(raw, n * bytesPerSample)) fail("Truncated WAV chunk");
    wav::convertBlock(coding, block, n);
    done += n;
  }
}

}  // namespace

DecodedAudio decodeWavFile(const std::filesystem::path& path, std::uint64_t limit) {
  SequentialReader reader(path);
  if (!reader.isOpen()) fail("Cannot open WAV file");

  unsigned char riff[12];
  if (!reader.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    fail("Only RIFF WAV supported");
  }

  DecodedAudio result;
  std::error_code sizeError;
  const std::uint64_t fileSize = std::filesystem::file_size(path, sizeError);
  if (sizeError) throw std::filesystem::filesystem_error("file_size", path, sizeError);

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
      unsigned char header[8];
      if (!reader.read(header, sizeof header)) break;
      const std::uint32_t size = le32(header + 4);
      position += 8;
      if (size > fileSize - position) fail("Truncated WAV chunk");

      if (std::memcmp(header, "fmt ", 4) == 0) {
        if (size < 16 || size > kFmtMaxBytes) fail("Invalid WAV format");
        std::array<unsigned char, kFmtMaxBytes> fmt{};
        if (!reader.read(fmt.data(), size)) fail("Truncated WAV chunk");
        format.tag = le16(&fmt[0]);
        format.channels = le16(&fmt[2]);
        format.rate = le32(&fmt[4]);
        format.blockAlign = le16(&fmt[12]);
        format.bits = le16(&fmt[14]);
        if (format.tag == kTagExtensible) {
          if (size < 40) fail("Invalid extensible WAV");
          format.tag = le16(&fmt[24]);  // first two bytes of the sub-format GUID
        }
      } else if (std::memcmp(header, "data", 4) == 0) {
        if (size > limit) fail("WAV exceeds preload limit");
        dataSize = size;
        dataOffset = position;
        // Release an earlier chunk's samples before taking on this one.
        converted = false;
        std::vector<float>().swap(result.samples);
        // Convert now only if this chunk would pass every later test with the format known so far,
        // the decoded limit included, so nothing beyond the limits is ever allocated.
        if (acceptable(format, size) && size / (format.bits / 8u) <= limit / 4) {
          readAndConvert(reader, format, size, result.samples);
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

  if (!acceptable(format, dataSize)) fail("Unsupported WAV encoding/layout");
  const std::uint64_t sampleCount = dataSize / (format.bits / 8u);
  if (sampleCount > limit / 4) fail("Decoded WAV exceeds preload limit");

  if (!converted || !(convertedWith == format)) {
    // "fmt " came after the data or changed it: go back for the data chunk once.
    std::vector<float>().swap(result.samples);
    reader.seekTo(dataOffset);
    readAndConvert(reader, format, dataSize, result.samples);
  }

  result.channelCount = format.channels;
  result.sampleRate = format.rate;
  return result;
}

}  // namespace varnolith::plugins
