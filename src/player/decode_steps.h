// The pieces every decoder shares: its progress and cancel checks, the fixed refusals and the
// block-wise read and conversion of raw sample data.
#pragma once

#include <cstdint>
#include <vector>

#include "player/audio_file_decoder.h"
#include "player/sequential_reader.h"
#include "player/wav_conversion.h"

namespace varnolith::plugins {

[[noreturn]] void failDecode(const char* message);

// Reports a decode's progress to an optional DecodeProgress and stops it when asked. One
// decode, one thread (the decoding one); the watcher only reads the counters and sets the flag.
class DecodeControl {
 public:
  explicit DecodeControl(DecodeProgress* progress) noexcept : progress_(progress) {}

  // Throws DecodeCancelled once the watcher asked to stop.
  void checkCancel() const {
    if (progress_ != nullptr && progress_->cancelRequested.load(std::memory_order_relaxed)) throw DecodeCancelled();
  }
  // A new amount of work starts: `total` bytes, none done yet.
  void begin(std::uint64_t total) noexcept {
    if (progress_ == nullptr) return;
    progress_->bytesDone.store(0, std::memory_order_relaxed);
    progress_->bytesTotal.store(total, std::memory_order_relaxed);
  }
  // `done` of the total are done; then the cancel check.
  void advance(std::uint64_t done) const {
    if (progress_ != nullptr) progress_->bytesDone.store(done, std::memory_order_relaxed);
    checkCancel();
  }
  DecodeProgress* progress() const noexcept { return progress_; }
  // All done: the counters meet.
  void finish() noexcept {
    if (progress_ == nullptr) return;
    progress_->bytesDone.store(progress_->bytesTotal.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }

 private:
  DecodeProgress* progress_;
};

// Reads `bytes` of raw samples in `coding` at the reader's position and replaces `out`'s content by
// their floats. The output is allocated once at its final size and never zero-filled; block by
// block, each block's raw bytes are read straight into the end of its floats' memory and converted
// there: no second buffer, and the read and the conversion meet the block while it is in cache.
// Progress counts the raw bytes, and a cancel is seen between blocks. A short read gives `truncated` as the refusal.
void readAndConvert(SequentialReader& reader, wav::Coding coding, std::uint64_t bytes, SampleVector& out,
                    DecodeControl& control, const char* truncated);

// The decoders behind decodeAudioFile. Each starts with the reader just past the 12 bytes of the
// file's header, which `header` holds, and takes the file's size as the file system gives it.
DecodedAudio decodeWavStream(SequentialReader& reader, const unsigned char* header, std::uint64_t fileSize,
                             std::uint64_t limit, DecodeControl& control);
DecodedAudio decodeAiffStream(SequentialReader& reader, const unsigned char* header, std::uint64_t fileSize,
                              std::uint64_t limit, DecodeControl& control);
// The FLAC decoder starts at the reader's position, the stream's "fLaC" marker (or an ID3v2 tag
// before it, which libFLAC skips).
DecodedAudio decodeFlacStream(SequentialReader& reader, std::uint64_t fileSize, std::uint64_t limit,
                              DecodeControl& control);

}  // namespace varnolith::plugins
