// RecorderEngine: the recording destination, its disk-writer thread and the audio thread's capture.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "recorder/recorder_file.h"
#include "recorder/take_header.h"

namespace varnolith::plugins {

inline constexpr std::uint64_t kRingSamples = 1048576;  // 0x100000, the smallest ring
inline constexpr std::uint64_t kNoTailStart = ~std::uint64_t{0};
// How often the writer rewrites the header sizes of a running take, so a take cut off by a killed
// host opens with all but its last moments.
inline constexpr int kHeaderRefreshMs = 1000;

// Knobs that only tests and benchmarks turn. The defaults are the production behaviour.
struct RecorderTestSeams {
  // Largest RIFF size the take may state before it turns RF64; lets a test reach the switch with
  // a tiny file.
  std::uint64_t riffLimit = kRiffSizeLimit;
  // While this flag is set the writer thread waits before its next write batch (capture is never
  // held up by it). Owned by the test; must outlive the engine's writer.
  const std::atomic<bool>* stallWriter = nullptr;
  // How often the writer rewrites the header sizes of a running take.
  int headerRefreshMs = kHeaderRefreshMs;
  // Asked before every file operation of the writer; a test fails chosen calls through it.
  RecorderFileFaults* fileFaults = nullptr;
  // Called by requestStop between its two stores, so a test can put a start exactly there.
  void (*insideRequestStop)(void* context) = nullptr;
  void* insideRequestStopContext = nullptr;
};

// [any-thread] Ring size for a format: at least one second of audio and at least kRingSamples,
// rounded up to a power of two so positions map to indices by a mask.
std::uint64_t ringSamplesFor(std::uint32_t channelCount, std::uint32_t sampleRate) noexcept;

class RecorderEngine {
 public:
  // [main-thread] Idle, without a ring (arming allocates it); never construct on the audio thread.
  RecorderEngine();
  // [main-thread] Same, with test knobs; never construct on the audio thread.
  explicit RecorderEngine(const RecorderTestSeams& seams);
  // [main-thread] Stops capture and joins the writer, which finalizes the file first. Blocks.
  ~RecorderEngine();
  RecorderEngine(const RecorderEngine&) = delete;
  RecorderEngine& operator=(const RecorderEngine&) = delete;

  // [main-thread] Refuses existing paths, sizes the ring for the format (allocates), starts the
  // writer and waits until the new file has its header (armed) or creation failed; throws
  // std::runtime_error / filesystem_error / bad_alloc. Blocks; never call on the audio thread.
  void prepareDestination(const std::filesystem::path& path, std::uint32_t channelCount, std::uint32_t sampleRate);
  // [any-thread] Ends capture now, without a tail; never waits.
  void requestStop() noexcept;
  // [main-thread] Ends capture and joins the writer, which finalizes the file. Blocks; never call
  // on the audio thread.
  void finish();

  // [audio-thread] Starts recording at host sample H when armed; `projectSample` is where H lies
  // in the host's project, stamped into the take for its first frame. Never allocates, locks or
  // waits.
  void startCapture(std::uint64_t hostSample, std::uint64_t projectSample) noexcept;
  // [audio-thread] Same, for a caller without a project time: H is the take's position.
  void startCapture(std::uint64_t hostSample) noexcept { startCapture(hostSample, hostSample); }
  // [audio-thread] Stores the tail settings and starts tail detection at H. Never allocates, locks
  // or waits.
  void beginTail(std::uint64_t hostSample, double silenceSeconds, double maximumTailSeconds,
                 double thresholdDb) noexcept;
  // [audio-thread] Copies one slice of input frames into the ring; drops whole frames when full.
  // Never allocates, locks, waits or touches the disk.
  void capture(const float* const* inputs, std::uint32_t inputCount, std::uint32_t sampleCount,
               std::uint64_t sliceStart) noexcept;

  // [any-thread] Samples the ring holds (0 before the first arming); changes only while no
  // recording runs.
  std::uint64_t ringCapacity() const noexcept { return ringSamples_; }

  // Shared state; each field says who writes it.
  std::unique_ptr<float[]> ring;                        // capture writes, writer reads; sized by arming
  std::thread writerThread;                             // control side
  std::atomic<std::uint64_t> readPosition{0};           // writer
  std::atomic<std::uint64_t> writePosition{0};          // capture
  std::atomic<std::uint64_t> framesWritten{0};          // writer
  std::atomic<std::uint64_t> droppedFrames{0};          // capture
  std::atomic<std::uint64_t> startSample{0};            // startCapture
  std::atomic<std::uint64_t> tailStartSample{kNoTailStart};  // beginTail
  std::atomic<bool> ready{false};                       // writer: armed
  std::atomic<bool> recording{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> finalized{true};
  std::atomic<bool> failed{false};
  std::atomic<bool> captureBusy{false};
  std::atomic<bool> fileCreated{false};
  // Writer: the last take closed without a single frame and was removed again, so loading,
  // arming and closing a session leaves no empty file behind. Cleared by prepareDestination.
  std::atomic<bool> takeRemoved{false};
  // Writer, before it sets `failed`: why the take failed. The errno-style value (ENOSPC, EIO…),
  // the platform's own code for its message (0 where errno says it all), and whether it was the
  // creation of the file that failed. Cleared by prepareDestination.
  std::atomic<int> failError{0};
  std::atomic<std::uint32_t> failSystemCode{0};
  std::atomic<bool> createFailed{false};
  // Capture, before the take's first frame enters the ring: the project sample of that frame.
  std::atomic<std::uint64_t> takeProjectStart{0};
  // Control side: the destination last prepared, named by the status when it cannot be created.
  std::filesystem::path destination;
  std::uint32_t channelCount = 0;                       // prepareDestination
  std::uint32_t sampleRate = 0;                         // prepareDestination
  std::uint64_t silentRun = 0;                          // capture only
  std::atomic<std::uint64_t> silenceSamples{24000};
  std::atomic<std::uint64_t> maxTailSamples{1440000};
  std::atomic<float> thresholdLinear{0.0001f};

 private:
  friend void runDiskWriter(RecorderEngine& engine, std::filesystem::path path);

  // beginTail may run on the audio thread while the control side prepares a new destination, so
  // it reads the prepared rate from this atomic copy instead of the plain field.
  std::atomic<std::uint32_t> tailRate_{0};
  // Ring size and index mask; set by prepareDestination while no capture can use the ring.
  std::uint64_t ringSamples_ = 0;
  std::uint64_t ringMask_ = 0;
  RecorderTestSeams seams_;
};

// [writer-thread] Body of the disk-writer thread: creates the new file, drains the ring until the
// end of the recording and finalizes the file; a take that got no frame is removed instead. Never
// raises; errors show only through `failed`.
void runDiskWriter(RecorderEngine& engine, std::filesystem::path path);

}  // namespace varnolith::plugins
