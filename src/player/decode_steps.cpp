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

// First touch of the fresh output memory is most of the decoding time where it comes in 4 KiB
// pages, one fault each inside the read. Faulting in a block's whole pages with one call before
// the read costs less; on memory backed by huge pages the call finds them present but for the
// first block of each. Only a hint: kernels before 5.14 refuse it, and then the read faults the
// pages in as before.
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

void readAndConvert(SequentialReader& reader, wav::Coding coding, std::uint64_t bytes, SampleVector& out,
                    DecodeControl& control, const char* truncated) {
  const std::size_t bytesPerSample = wav::rawBytesPerSample(coding);
  const auto total = static_cast<std::size_t>(bytes / bytesPerSample);
  control.begin(total * bytesPerSample);
  // One allocation of the final size, left unfilled: the blocks below write every sample.
  out.clear();
  out.resize(total);
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(kDecodeBlockSamples, total - done);
    float* block = out.data() + done;
    prefault(block, n);
    auto* raw = reinterpret_cast<unsigned char*>(block + n) - n * bytesPerSample;
    // The chunk-size test guarantees these bytes were in the file; a short read means it shrank.
    if (!reader.read(raw, n * bytesPerSample)) failDecode(truncated);
    wav::convertBlock(coding, block, n);
    done += n;
    control.advance(done * bytesPerSample);
  }
}

}  // namespace varnolith::plugins
