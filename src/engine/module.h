// Module: one of the eight module kinds (its buses, parameters, processing, player, recorder and
// state), knowing no plug-in format; each format's adapter puts its host's calls into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio_block.h"
#include "engine/audio_work.h"
#include "engine/bus_layout.h"
#include "engine/level_meters.h"
#include "params/module_kind.h"
#include "params/parameter_store.h"
#include "player/file_loader.h"
#include "player/player_engine.h"
#include "recorder/recorder_engine.h"

namespace varnolith::plugins {

using int32 = std::int32_t;

inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 384000.0;
// installedAtEdge when the last file was not installed while the module ran.
inline constexpr std::uint64_t kNoRunEdge = ~std::uint64_t{0};

// How a call into the module ended; each adapter names it in its format's terms.
enum class Outcome { Ok, Refused, InvalidArgument, NotInitialized, OutOfMemory };

// What finishFileLoad found of the PLAYER's file load.
struct FileLoadReport {
  enum class Outcome { Idle, Loading, Installed, Failed };
  Outcome outcome = Outcome::Idle;  // Idle: no load, or one that was cancelled
  std::u16string path;              // Installed, Failed: the file the load was for
  std::string error;                // Failed: why, in the decoder's words
};

// The host's state stream, as the state document reads and writes it.
struct StateInput {
  // [main-thread] Reads up to `size` bytes into `data`; `got` says how many came. False when the
  // stream failed.
  virtual bool read(void* data, int32 size, int32& got) = 0;

 protected:
  ~StateInput() = default;
};
struct StateOutput {
  // [main-thread] Writes all `size` bytes or fails.
  virtual bool write(const void* data, int32 size) = 0;

 protected:
  ~StateOutput() = default;
};

// Threads: the host's main thread makes the lifecycle, parameter, state and editor calls; one
// audio thread calls process; the recorder's disk writer is a thread of its own. Fields say which
// thread owns them; everything shared is atomic or owned by the engines' lock-free protocols.
class Module {
 public:
  // [main-thread] Sets the defaults of every field, the kind's buses among them.
  explicit Module(ModuleKind kind);
  // [main-thread] Stops a file load and the recorder and waits for its writer, then frees
  // everything.
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // --- Lifecycle ---
  // [main-thread] Checks rate and block size, then allocates the scratch storage and work buffers
  // for them. Refused while processing; on any failure the previous setup stays in force. Never
  // call on the audio thread.
  Outcome setupProcessing(double rate, int32 maxSamplesPerBlock);
  // [main-thread] Activation arms a RECORDER take (Refused when that fails); deactivation stops
  // player and recorder. Blocks while a recorder writer finishes; never call on the audio thread.
  Outcome setActive(bool state);
  // [main-thread] Starts or stops processing; stopping stops player and recorder capture.
  void setProcessing(bool state) noexcept;
  // [audio-thread] Processes one block sample-accurately, after its points were taken in
  // (pointIntake). Never allocates, frees, locks, waits or does I/O.
  Outcome process(AudioBlock& block) noexcept;

  // --- Buses ---
  // [main-thread] The channels of the buses on one side, as the host has chosen them; the
  // adapter checks them against channelLimit first. Only while not processing.
  void setBusChannels(BusSide side, const int32* channels, int32 count) noexcept;
  // [main-thread] Activates or deactivates a bus; false for a bus the kind lacks.
  bool setBusActive(BusSide side, int32 index, bool state) noexcept;
  const BusTable& buses(BusSide side) const noexcept { return side == BusSide::Input ? inputBuses : outputBuses; }

  // --- State ---
  // [main-thread] Reads one length-prefixed document and applies all of it or nothing (a PLAYER
  // cancels a file load the editor started, then loads the document's file on this thread before
  // it returns), also while processing, without a lock on the audio path; never throws. With
  // `echoCheck` the bytes this module applied last (also a stream already read to its end) are
  // accepted without being applied again. Decodes a file or waits for a take to end; never call
  // on the audio thread.
  Outcome readState(StateInput& input, bool echoCheck);
  // [main-thread] Writes the length-prefixed document; changes nothing and never throws.
  // Allocates; never call on the audio thread.
  Outcome writeState(StateOutput& output);

  // --- Files ---
  // [main-thread] PLAYER: starts decoding the file on the loader's worker and returns at once
  // (true: the load runs); the file that plays keeps playing, and the audio and modulePath change
  // only when finishFileLoad installs the result. RECORDER: prepares the destination before it
  // returns. False with a user-facing message when refused. Never call on the audio thread.
  bool setModuleFile(const std::u16string& path, std::string& errorText);
  // [main-thread] PLAYER: once the load's worker has finished (with `wait`, after waiting for it),
  // installs the decoded file and makes its path modulePath; a failure leaves file and path as
  // they were. Without `wait` it never waits for the decode; with it, it blocks for the whole
  // decode (tools and tests, never the host's UI thread). Frees memory: never on the audio thread.
  FileLoadReport finishFileLoad(bool wait = false);
  // [main-thread] Stops the PLAYER's load, if any, and joins its worker; nothing is installed.
  // Blocks until the decoder notices.
  void cancelFileLoad() noexcept;
  // [main-thread] Channel count of audio input bus `index`; 0 for a bus the kind lacks.
  int32 inputBusChannelCount(int32 index) const noexcept { return inputBuses.channelsOf(index); }

  // --- Fields, in order ---
  const ModuleKind kind;                       // fixed at creation
  ParameterStore parameters;                   // any thread, atomic slots
  std::atomic<bool> processing{false};         // set by setProcessing
  bool previousRun = false;                    // audio thread while processing
  std::uint64_t sampleCounter = 0;             // audio thread while processing
  // Audio thread: the host's continuous time of the last block that had one, and whether the
  // module or the transport ran at that block. A host clock that stands still while running (an
  // offline export) is run on from sampleCounter instead.
  std::uint64_t lastHostClock = 0;
  bool hostClockSeen = false;
  bool lastTransportPlaying = false;
  PlayerEngine player;                         // own thread rules inside
  RecorderEngine recorder;                     // own thread rules inside
  std::u16string modulePath;                   // main thread; RECORDER: the destination the user chose
  FileLoader fileLoader;                       // main thread; PLAYER: decodes a chosen file off it
  std::u16string loadingPath;                  // main thread; PLAYER: the file fileLoader is loading
  // PLAYER: run edges the kernel has seen (audio thread at each edge; setProcessing and setActive
  // end a run); odd while the module runs.
  std::atomic<std::uint64_t> runEdges{0};
  // Main thread; PLAYER: runEdges when the file was installed while the module ran (that file then
  // waits for the next rising edge), else kNoRunEdge.
  std::uint64_t installedAtEdge = kNoRunEdge;
  bool active = false;                         // main thread; setActive succeeded with true
  std::u16string armedPath;                    // main thread; RECORDER: the take in effect (last prepared)
  bool playerFileMissing = false;              // main thread; PLAYER: modulePath names no file on disk
  std::string componentEcho;                   // main thread; the text readState applied last
  std::vector<float> scratchStorage;           // allocated by setupProcessing only
  float* scratchChannels[kMaxChannels] = {};   // channel c at scratchStorage + c * maxBlockSize
  float* captureChannels[kMaxChannels] = {};   // the same pointers, handed to the recorder
  double sampleRate = 48000.0;                 // from setupProcessing
  std::uint32_t maxBlockSize = 512;            // from setupProcessing
  double smoothedStripGains[kMaxChannels] = {};  // audio thread
  double smoothedMasterGain = 1.0;             // audio thread
  bool smoothingPrimed = false;                // audio thread; cleared by setProcessing(false)
  // PLAYER, audio thread: a sync start was sent and its stop is still due. Survives
  // setProcessing and setActive, so the first slice after them sends the stop.
  bool syncStartOpen = false;
  // Peaks for the editor's meters: measured by the audio thread while a view is attached, taken
  // by the editor.
  LevelMeters meters;
  // The host's choice of channels and activation; main thread, the activation read by the audio
  // thread.
  BusTable inputBuses;
  BusTable outputBuses;

  // Audio thread while processing; sized by setupProcessing. Points (filled by pointIntake before
  // process), resolved buses, silence bookkeeping, per-slice gain curve and mix, and the gain-law
  // memo.
  AudioWork audioWork;

 protected:
  // [main-thread] A restored state set parameter `id` to `value`: the adapter updates what its
  // host reads. Must not throw.
  virtual void parameterRestored(std::uint32_t id, double value) noexcept;

 private:
  // [main-thread] RECORDER: makes the restored path the destination in effect. A different path
  // ends the take in progress (waits for its writer) and, when active or armed, arms the restored
  // destination under its take name; then modulePath takes the path. Never throws.
  void restoreDestination(std::u16string& path) noexcept;
  // [main-thread] PLAYER: installs a decoded file and notes whether the module runs meanwhile;
  // throws as installAudio does, with nothing changed.
  void installPlayerAudio(DecodedAudio audio);
  // [main-thread] setProcessing or setActive ended the run: the kernel starts from not running.
  void endRun() noexcept;
  // [main-thread] Names and prepares a Recorder take of modulePath on activation; throws on failure.
  void armRecorderTake();
  // [main-thread] Prepares the first free take name of `destination` as the take in effect;
  // modulePath is left to the caller. Blocks; throws on failure.
  void prepareTakeOf(const std::u16string& destination);
  // [audio-thread] Takes the host's continuous time into sampleCounter unless it stands still
  // while the module or the transport runs. Never allocates, locks or waits.
  void takeHostClock(const Transport* transport) noexcept;
  // [audio-thread] Where the block's sample `offset` lies in the host's project: its project time
  // when it gives one (never below 0), else `ownCount`. Never allocates, locks or waits.
  static std::uint64_t projectSampleAt(const Transport* transport, int32 offset, std::uint64_t ownCount) noexcept;
  // [audio-thread] The kernels of the two sample formats for one slice. Never allocate, lock or
  // wait.
  void processSlice32(AudioBlock& block, int32 offset, int32 length) noexcept;
  void processSlice64(AudioBlock& block, int32 offset, int32 length) noexcept;
  // [audio-thread] Both kernels in one body; Sample is float or double.
  template <class Sample>
  void processSlice(AudioBlock& block, int32 offset, int32 length) noexcept;
  // [audio-thread] DISTRIBUTOR: raises the meters to the peaks of input bus 0's channels over one
  // slice, before the outputs are written. Out of line: the kernel keeps no more than a branch
  // for it. Never allocates, locks or waits.
  template <class Sample>
  [[gnu::noinline]] void measureInputs(const AudioBlock& block, int32 offset, int32 n) noexcept;
  // [audio-thread] PLAYER: sends the sync stop for an open sync start once playing has ended,
  // at the file's end when that lies in the slice, else at the slice's start. Never allocates,
  // locks or waits.
  void closeSyncStart(AudioBlock& block, int32 offset, int32 length) noexcept;
  // [audio-thread] Orders the collected points by offset (stable); returns the ordered array.
  const BlockPoint* sortPoints(int32 numSamples) noexcept;
  // [audio-thread] Applies one point at the current sampleCounter; `smoothed` when the block's gain
  // smoothers take it too.
  void applyPoint(const BlockPoint& point, bool smoothed) noexcept;
  // [audio-thread] Which of the block's input and output buses are present and active.
  void resolveBuses(const AudioBlock& block) noexcept;
};

}  // namespace varnolith::plugins
