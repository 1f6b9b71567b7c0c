// decodeAudioFile: reads one audio file of any accepted format completely into memory, reporting
// its progress and stopping early when asked.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>

#include "player/decoded_audio.h"
#include "player/wav_decoder.h"

namespace varnolith::plugins {

// Shared between the thread that decodes and the one that watches it. Every field is one atomic
// word; nothing here locks.
struct DecodeProgress {
  std::atomic<std::uint64_t> bytesDone{0};   // decoder: bytes of audio read so far
  std::atomic<std::uint64_t> bytesTotal{0};  // decoder: bytes of audio the file holds (0: not known yet)
  std::atomic<bool> cancelRequested{false};  // watcher: asks the decode to stop at its next block

  // [any-thread] Whole percent done, 0..100; 0 while the total is unknown. Never blocks.
  int percent() const noexcept {
    const std::uint64_t total = bytesTotal.load(std::memory_order_relaxed);
    const std::uint64_t done = bytesDone.load(std::memory_order_relaxed);
    if (total == 0) return 0;
    return static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
  }
};

// Thrown by a decode that saw `cancelRequested`; what() is "Loading cancelled".
class DecodeCancelled : public WavError {
 public:
  DecodeCancelled() : WavError("Loading cancelled") {}
};

// [main-thread] or a loader thread of ours. Decodes the whole file within `limit` bytes; throws
// WavError (DecodeCancelled when `progress` asked it to stop), a file-system or an allocation
// error. `progress` may be null. Never call on the audio thread: it reads the disk and allocates.
DecodedAudio decodeAudioFile(const std::filesystem::path& path, std::uint64_t limit,
                             DecodeProgress* progress = nullptr);

}  // namespace varnolith::plugins
