// SlowDecode: a decode function for FileLoader that blocks until the test lets it finish, reports
// the progress the test sets and stops when the loader asks it to, as the real decoders do at
// their next block. Tests wait on its conditions with a deadline; nothing sleeps to synchronise.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "player/audio_file_decoder.h"
#include "player/file_loader.h"

namespace varnolith::testing {

class SlowDecode {
 public:
  // One call of the decode function.
  struct Call {
    std::string path;
    std::thread::id thread;
    plugins::DecodeProgress* progress = nullptr;  // set while the call runs
    bool sawCancel = false;
    bool returned = false;  // returned or threw
  };

  // The function to hand to FileLoader; `this` must outlive every loader that holds it.
  plugins::DecodeFunction function() {
    return [this](const std::filesystem::path& path, std::uint64_t, plugins::DecodeProgress* progress) {
      return decode(path, progress);
    };
  }

  // The decode of `path` returns `audio` (also when it starts later).
  void release(const std::filesystem::path& path, plugins::DecodedAudio audio) {
    settle(path, Outcome{std::move(audio), {}});
  }
  // The decode of `path` throws WavError(reason) (also when it starts later).
  void fail(const std::filesystem::path& path, std::string reason) { settle(path, Outcome{{}, std::move(reason)}); }

  // Sets the running decode of `path` to `percent` of its work; false when none runs.
  bool setPercent(const std::filesystem::path& path, int percent) {
    std::lock_guard lock(mutex_);
    for (Call& call : calls_) {
      if (call.path == path.string() && call.progress) {
        call.progress->bytesDone.store(static_cast<std::uint64_t>(percent));
        return true;
      }
    }
    return false;
  }

  // Waits until `count` decodes of `path` have started (10 s at most).
  bool waitStarted(const std::filesystem::path& path, int count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return started(path) >= count; });
  }
  // Waits until every decode that started has returned (10 s at most).
  bool waitIdle() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return runningLocked() == 0; });
  }

  // A copy of the calls so far, in the order they started.
  std::list<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int running() {
    std::lock_guard lock(mutex_);
    return runningLocked();
  }

 private:
  struct Outcome {
    plugins::DecodedAudio audio;
    std::string failure;  // non-empty: thrown as WavError
  };
  static constexpr std::chrono::seconds kDeadline{10};

  plugins::DecodedAudio decode(const std::filesystem::path& path, plugins::DecodeProgress* progress) {
    std::unique_lock lock(mutex_);
    Call& call = calls_.emplace_back();
    call.path = path.string();
    call.thread = std::this_thread::get_id();
    call.progress = progress;
    if (progress) progress->bytesTotal.store(100);
    changed_.notify_all();
    std::optional<Outcome> outcome;
    // Held back for good (a caller that waits for the decode it holds back) ends as a failure,
    // rather than as a test that never ends.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    bool heldTooLong = false;
    for (;;) {
      if (auto found = outcomes_.find(call.path); found != outcomes_.end()) {
        outcome = std::move(found->second);
        outcomes_.erase(found);
        break;
      }
      // The loader raises the flag without telling us: looked at every millisecond, as a decoder
      // looks at it every block.
      if (progress && progress->cancelRequested.load()) {
        call.sawCancel = true;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        heldTooLong = true;
        break;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    call.progress = nullptr;
    call.returned = true;
    changed_.notify_all();
    if (heldTooLong) throw plugins::WavError("SlowDecode: never released");
    if (!outcome) throw plugins::DecodeCancelled();
    if (!outcome->failure.empty()) throw plugins::WavError(outcome->failure);
    return std::move(outcome->audio);
  }

  void settle(const std::filesystem::path& path, Outcome outcome) {
    std::lock_guard lock(mutex_);
    outcomes_[path.string()] = std::move(outcome);
    changed_.notify_all();
  }
  int started(const std::filesystem::path& path) const {
    int count = 0;
    for (const Call& call : calls_) count += call.path == path.string() ? 1 : 0;
    return count;
  }
  int runningLocked() const {
    int count = 0;
    for (const Call& call : calls_) count += call.returned ? 0 : 1;
    return count;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Call> calls_;
  std::map<std::string, Outcome> outcomes_;
};

// `frames` frames of one channel at 48 kHz, every sample `value`.
inline plugins::DecodedAudio constantAudio(std::uint64_t frames, float value) {
  plugins::DecodedAudio audio;
  audio.channelCount = 1;
  audio.sampleRate = 48000;
  audio.samples.assign(frames, value);
  return audio;
}

}  // namespace varnolith::testing
