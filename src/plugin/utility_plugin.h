// UtilityPlugin: the one plug-in class of all eight module kinds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "params/module_kind.h"
#include "params/parameter_store.h"
#include "plugin/audio_work.h"
#include "plugin/level_meters.h"
#include "player/file_loader.h"
#include "player/player_engine.h"
#include "recorder/recorder_engine.h"
#include "vst3/single_component_effect.h"

namespace varnolith::plugins {

using Steinberg::FIDString;
using Steinberg::FUnknown;
using Steinberg::IBStream;
using Steinberg::IPlugView;
using Steinberg::int32;
using Steinberg::TBool;
using Steinberg::tresult;
using Steinberg::uint32;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;
using Steinberg::Vst::ProcessData;
using Steinberg::Vst::ProcessSetup;
using Steinberg::Vst::SpeakerArrangement;

inline constexpr std::uint32_t kMaxBuses = 64;
inline constexpr std::uint32_t kMaxChannels = 64;
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 384000.0;
// installedAtEdge when the last file was not installed while the module ran.
inline constexpr std::uint64_t kNoRunEdge = ~std::uint64_t{0};

// What finishFileLoad found of the PLAYER's file load.
struct FileLoadReport {
  enum class Outcome { Idle, Loading, Installed, Failed };
  Outcome outcome = Outcome::Idle;  // Idle: no load, or one that was cancelled
  std::u16string path;              // Installed, Failed: the file the load was for
  std::string error;                // Failed: why, in the decoder's words
};

// Threads: the host's main thread makes the lifecycle, controller, state and editor calls; one
// audio thread calls process; the recorder's disk writer is a thread of its own. Fields say which
// thread owns them; everything shared is atomic or owned by the engines' lock-free protocols.
class UtilityPlugin : public Steinberg::Vst::SingleComponentEffect {
 public:
  // [main-thread] Sets the defaults of every field; only the factory creates plug-ins.
  explicit UtilityPlugin(ModuleKind kind);
  // [main-thread] Stops the recorder and waits for its writer, then frees everything.
  ~UtilityPlugin() override;

  // IPluginBase
  // [main-thread] Base initialize, then the kind's buses, then its parameters.
  tresult PLUGIN_API initialize(FUnknown* context) override;

  // IComponent
  // [main-thread] Activation arms a Recorder take; deactivation stops player and recorder. Blocks
  // while a recorder writer finishes; never call on the audio thread.
  tresult PLUGIN_API setActive(TBool state) override;

  // IAudioProcessor
  // [main-thread] Accepts arrangements within the kind's limits; refused while processing.
  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) override;
  // [main-thread] The arrangement of one audio bus.
  tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, int32 index,
                                       SpeakerArrangement& arr) override;
  // [main-thread] 32-bit and 64-bit float samples.
  tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
  // [main-thread] Checks and stores rate and block size and allocates the scratch storage; only
  // while not processing.
  tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override;
  // [main-thread] Starts or stops processing; stopping stops player and recorder capture.
  tresult PLUGIN_API setProcessing(TBool state) override;
  // [audio-thread] Processes one block sample-accurately. Never allocates, frees, locks, waits
  // or does I/O.
  tresult PLUGIN_API process(ProcessData& data) override;

  // IEditController
  // [main-thread] Reads the state document as IComponent::setState does, except that the bytes
  // setState has just applied (also an unrewound stream at its end) are accepted without being
  // applied again. Never call on the audio thread.
  tresult PLUGIN_API setComponentState(IBStream* state) override;
  // [main-thread] The parameter store's value (0.0 for IDs of 512 or more).
  ParamValue PLUGIN_API getParamNormalized(ParamID id) override;
  // [main-thread] Stores the value, then updates the registered parameter object.
  tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override;
  // [main-thread] The editor view for "editor", else null.
  IPlugView* PLUGIN_API createView(FIDString name) override;

  // [main-thread] One complete user edit: beginEdit, store, parameter object, performEdit, endEdit.
  void editParameter(ParamID id, ParamValue value);
  // [main-thread] The parts of editParameter for a gesture that spans several events: the host's
  // beginEdit; store, parameter object and performEdit; the host's endEdit.
  void beginUserEdit(ParamID id);
  void performUserEdit(ParamID id, ParamValue value);
  void endUserEdit(ParamID id);
  // [main-thread] The file interface. PLAYER: starts decoding the file on the loader's worker and
  // returns at once (true: the load runs); the file that plays keeps playing, and the audio and
  // modulePath change only when finishFileLoad installs the result. RECORDER: prepares the
  // destination before it returns. False with a user-facing message when refused. Never call on
  // the audio thread.
  bool setModuleFile(const std::u16string& path, std::string& errorText);
  // [main-thread] PLAYER: once the load's worker has finished (with `wait`, after waiting for it),
  // installs the decoded file (installAudio) and makes its path modulePath; a failure leaves file
  // and path as they were. Without `wait` it never waits for the decode; with it, it blocks for the
  // whole decode (tools and tests, never the host's UI thread). Frees memory: never on the audio
  // thread.
  FileLoadReport finishFileLoad(bool wait = false);
  // [main-thread] Stops the PLAYER's load, if any, and joins its worker; nothing is installed.
  // Blocks until the decoder notices.
  void cancelFileLoad() noexcept;
  // [main-thread] Channel count of audio input bus `index` through getBusInfo; 0 when it fails.
  int32 inputBusChannelCount(int32 index);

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
  std::string componentEcho;                   // main thread; the text setState applied last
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

 protected:
  // [main-thread] IComponent::setState: reads one length-prefixed document and applies all of it
  // or nothing (a Player cancels a file load the editor started, then loads the document's file on
  // this thread before it returns), also while processing, without a lock on the audio path; never
  // throws. Decodes a WAV file or waits for a take to end; never call on the audio thread.
  tresult readState(IBStream* state) override;
  // [main-thread] IComponent::getState: writes the length-prefixed document; changes nothing and
  // never throws. Allocates; never call on the audio thread.
  tresult writeState(IBStream* state) override;

 private:
  void createBuses();
  // [main-thread] setState (controllerSide false) and setComponentState (true).
  tresult readDocument(IBStream* state, bool controllerSide);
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
  void takeHostClock(const Steinberg::Vst::ProcessContext* context) noexcept;
  // [audio-thread] Where the block's sample `offset` lies in the host's project: its project time
  // when it gives one (never below 0), else `ownCount`. Never allocates, locks or waits.
  static std::uint64_t projectSampleAt(const Steinberg::Vst::ProcessContext* context, Steinberg::int32 offset,
                                       std::uint64_t ownCount) noexcept;
  // [audio-thread] The kernels of the two sample formats for one slice. Never allocate, lock or
  // wait.
  void processSlice32(ProcessData& data, int32 offset, int32 length) noexcept;
  void processSlice64(ProcessData& data, int32 offset, int32 length) noexcept;
  // [audio-thread] Both kernels in one body; Sample is float or double.
  template <class Sample>
  void processSlice(ProcessData& data, int32 offset, int32 length) noexcept;
  // [audio-thread] DISTRIBUTOR: raises the meters to the peaks of input bus 0's channels over one
  // slice, before the outputs are written. Out of line: the kernel keeps no more than a branch
  // for it. Never allocates, locks or waits.
  template <class Sample>
  [[gnu::noinline]] void measureInputs(const ProcessData& data, int32 offset, int32 n) noexcept;
  // [audio-thread] PLAYER: sends the sync stop for an open sync start once playing has ended,
  // at the file's end when that lies in the slice, else at the slice's start. Never allocates,
  // locks or waits.
  void closeSyncStart(ProcessData& data, int32 offset, int32 length) noexcept;
  // [audio-thread] Takes the block's parameter changes (and a Recorder's sync messages) into
  // audioWork.points.
  void collectPoints(ProcessData& data) noexcept;
  // [audio-thread] Orders the collected points by offset (stable); returns the ordered array.
  const BlockPoint* sortPoints(int32 numSamples) noexcept;
  // [audio-thread] Applies one point at the current sampleCounter; `smoothed` when the block's gain
  // smoothers take it too.
  void applyPoint(const BlockPoint& point, bool smoothed) noexcept;
  // [audio-thread] Which of the block's input and output buses are present and active.
  void resolveBuses(ProcessData& data) noexcept;

  // Audio thread while processing; sized by setupProcessing. Points, resolved buses, silence
  // bookkeeping, per-slice gain curve and mix, and the gain-law memo.
  AudioWork audioWork;
};

}  // namespace varnolith::plugins
