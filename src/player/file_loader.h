// FileLoader: decodes a chosen audio file on a worker thread of its own, so that the thread that
// asked (the host's UI thread) never waits for the disk or the decoder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player/audio_file_decoder.h"
#include "player/decoded_audio.h"

namespace varnolith::plugins {

// What decodes a file: decodeAudioFile, or a stand-in a test controls. Must honour
// progress->cancelRequested within reasonable time, since cancel() waits for it.
using DecodeFunction =
    std::function<DecodedAudio(const std::filesystem::path& path, std::uint64_t limit, DecodeProgress* progress)>;

// The end of one load, handed over once.
struct FileLoadResult {
  enum class Outcome { Loaded, Failed, Cancelled };
  Outcome outcome = Outcome::Failed;
  DecodedAudio audio;  // Loaded: the decoded file
  std::string error;   // Failed: the decoder's message
};

// One current load at a time; a newer one replaces it. Loads that were replaced or cancelled run
// on until their decoder notices, and their results are dropped. Every operation below belongs to
// one control thread (the plug-in's main thread); only the workers run elsewhere. Nothing here is
// touched by the audio thread.
class FileLoader {
 public:
  // [main-thread] No worker runs until start.
  explicit FileLoader(DecodeFunction decode = decodeAudioFile);
  // [main-thread] cancel(): asks every worker to stop and joins it. Blocks until they have.
  ~FileLoader();
  FileLoader(const FileLoader&) = delete;
  FileLoader& operator=(const FileLoader&) = delete;

  // [main-thread] Replaces the decode function for the loads started from now on (tests).
  void setDecodeFunction(DecodeFunction decode);
  // [main-thread] Starts decoding `path` within `limit` bytes on a new worker and returns without
  // waiting for it. A load still running is asked to stop and its result will never be handed
  // over. Throws (a thread or memory that cannot be had) with nothing changed.
  void start(const std::filesystem::path& path, std::uint64_t limit);
  // [main-thread] Runs the decode function on the calling thread, as a worker would; throws what
  // it throws. For loads that must be done before the caller returns (a state restore).
  DecodedAudio decodeHere(const std::filesystem::path& path, std::uint64_t limit) const;

  // [main-thread] A load is current: started and its result not yet taken. Never blocks.
  bool loading() const noexcept { return current_ != nullptr; }
  // [main-thread] The current load's worker has ended; its result waits for takeFinished. Never
  // blocks.
  bool finished() const noexcept;
  // [main-thread] Whole percent of the current load, 0..100 (0 when none). Never blocks.
  int percent() const noexcept;
  // [main-thread] The current load's result once its worker has finished, else nothing; joins
  // that worker (which has nothing left to do) and the replaced ones that have ended. Never waits
  // for a decode.
  std::optional<FileLoadResult> takeFinished();
  // [main-thread] Waits for the current load to end and hands its result over; nothing when no
  // load is current. Blocks for as long as the decode takes: tools and tests, never the host's
  // UI thread.
  std::optional<FileLoadResult> waitFinished();
  // [main-thread] Asks every worker to stop, joins them and drops their results. Blocks until each
  // decoder has noticed.
  void cancel() noexcept;
  // [main-thread] Worker threads started and not yet joined (the current one and replaced ones).
  std::size_t workerCount() const noexcept;

 private:
  struct Job;
  static void run(Job& job, const DecodeFunction& decode, std::uint64_t limit) noexcept;
  static FileLoadResult finish(std::unique_ptr<Job> job);
  void reapReplaced() noexcept;

  DecodeFunction decode_;
  std::unique_ptr<Job> current_;
  std::vector<std::unique_ptr<Job>> replaced_;  // asked to stop, their workers not yet joined
};

}  // namespace varnolith::plugins
