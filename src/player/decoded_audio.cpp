// Sample memory: one block per file. On Linux a large block is aligned to, and asked to be backed
// by, 2 MiB pages: first touches of fresh memory were most of a large file's load, one page fault
// (and, on virtual machines, one more of the host's) per 4 KiB, and a huge page takes 512 at once.
// Taking huge pages may cost compaction on a busy machine; even then the load came out faster than
// on 4 KiB pages. Freeing them is cheaper too, so the main thread frees the previous file itself.
#include "player/decoded_audio.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varnolith::plugins {
namespace {

#if defined(__linux__)
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a file is small enough for the usual pages.
constexpr std::size_t kHugeFrom = std::size_t{8} << 20;

std::size_t hugeRounded(std::size_t bytes) noexcept { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
#endif

}  // namespace

void* allocateSampleMemory(std::size_t bytes) {
  void* memory = nullptr;
#if defined(__linux__)
  if (bytes >= kHugeFrom) {
    const std::size_t rounded = hugeRounded(bytes);
    memory = ::operator new(rounded, std::align_val_t{kHugePage});
    // Only a hint: where transparent huge pages are off the memory is used as it is.
    (void)::madvise(memory, rounded, MADV_HUGEPAGE);
  }
#endif
  if (memory == nullptr) memory = ::operator new(bytes);
#if !defined(NDEBUG)
  // Debug builds fill fresh samples with NaN: a decoder that left one unwritten yields a file
  // that is not all finite, which its tests see at once.
  std::memset(memory, 0xFF, bytes);
#endif
  return memory;
}

void freeSampleMemory(void* memory, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes >= kHugeFrom) {
    ::operator delete(memory, std::align_val_t{kHugePage});
    return;
  }
#endif
  ::operator delete(memory);
}

}  // namespace varnolith::plugins
