#include "player/decode_steps.h"

#include <algorithm>
#include <cstdint>

#include "player/wav_decoder.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace varnolith::plugins {
namespace {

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

}  // namespace

void failDecode(const char* message) { throw WavError(message); }

void readAndConvert(SequentialReader& reader, wav::Coding coding, std::uint64_t bytes, std::vector<float>& out,
                    DecodeControl& control, const char* truncated) {
  const std::size_t bytesPerSample = wav::rawBytesPerSample(coding);
  const auto total = static_cast<std::size_t>(bytes / bytesPerSample);
  control.begin(total * bytesPerSample);
  out.clear();
  out.reserve(total);
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(kDecodeBlockSamples, total - done);
    prefault(out.data() + done, n);
    out.resize(done + n);
    float* block = out.data() + done;
    auto* raw = reinterpret_cast<unsigned char*>(block + n) - n * bytesPerSample;
    // The chunk-size test guarantees these bytes were in the file; a short read means it shrank.
    if (!reader.read(raw, n * bytesPerSample)) failDecode(truncated);
    wav::convertBlock(coding, block, n);
    done += n;
    control.advance(done * bytesPerSample);
  }
}

}  // namespace varnolith::plugins
