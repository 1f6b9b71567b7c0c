// DecodedAudio: a WAV file decoded completely into interleaved 32-bit floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace varnolith::plugins {

// [main-thread] or a loader thread of ours. Memory for `bytes` of samples, for SampleAllocator;
// throws std::bad_alloc. Large blocks are asked to be backed by huge pages where the system offers
// them. Never on the audio thread: it allocates.
void* allocateSampleMemory(std::size_t bytes);
// [main-thread] or a loader thread of ours. Frees what allocateSampleMemory(bytes) gave. Never on
// the audio thread: it frees.
void freeSampleMemory(void* memory, std::size_t bytes) noexcept;

// The decoders write every sample they keep, so growing the vector leaves new samples
// uninitialised instead of zeroing memory that is written right after: for a file of hundreds of
// MiB that zero fill was the first touch of every fresh page, as dear as the read itself.
template <class T>
struct SampleAllocator {
  using value_type = T;

  SampleAllocator() noexcept = default;
  template <class U>
  SampleAllocator(const SampleAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocateSampleMemory(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { freeSampleMemory(p, n * sizeof(T)); }

  // Default-initialised, not value-initialised: resize(n) leaves floats as they are.
  template <class U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const SampleAllocator<U>&) const noexcept {
    return true;
  }
};

using SampleVector = std::vector<float, SampleAllocator<float>>;

struct DecodedAudio {
  std::uint32_t channelCount = 0;  // 1..64 after a successful decode
  std::uint32_t sampleRate = 0;    // 8000..384000 after a successful decode
  SampleVector samples;            // frame after frame, channels interleaved, all finite

  // [any-thread] Number of whole frames; 0 when there are no channels.
  std::uint64_t frameCount() const noexcept { return channelCount ? samples.size() / channelCount : 0; }
};

}  // namespace varnolith::plugins
