#include "plugin/utility_plugin.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "params/parameter_catalogue.h"
#include "plugin/smoothers.h"
#include "plugin/editor_factory.h"
#include "recorder/take_naming.h"
#include "vst3/string16.h"

namespace varnolith::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

int32 audioInputCount(ModuleKind kind) {
  if (kind == ModuleKind::Player) return 0;
  return kind == ModuleKind::Summing || kind == ModuleKind::FaderBank ? 64 : 1;
}

int32 audioOutputCount(ModuleKind kind) {
  return kind == ModuleKind::Breakout || kind == ModuleKind::FaderBank || kind == ModuleKind::Distributor ? 64 : 1;
}

int32 inputChannelLimit(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Input:
    case ModuleKind::Output:
    case ModuleKind::Breakout:
    case ModuleKind::Recorder: return 64;
    default: return 2;
  }
}

int32 outputChannelLimit(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Breakout: return 1;
    case ModuleKind::Input:
    case ModuleKind::Output:
    case ModuleKind::Player:
    case ModuleKind::Recorder: return 64;
    default: return 2;
  }
}

void widenBusName(const char* prefix, int32 number, String128 out) {
  widenInto(std::string(prefix) + std::to_string(number), out, 128);
}

// A failure's message, as far as memory allows: the failure itself must get through.
void keepMessage(std::string& out, const char* message) noexcept {
  try {
    out = message;
  } catch (...) {
    out.clear();
  }
}

}  // namespace

UtilityPlugin::UtilityPlugin(ModuleKind moduleKind) : kind(moduleKind) {
  processContextRequirements |=
      IProcessContextRequirements::kNeedContinousTimeSamples | IProcessContextRequirements::kNeedTransportState;
}

UtilityPlugin::~UtilityPlugin() {
  // A load the user started ends with the plug-in: no worker may outlive it.
  fileLoader.cancel();
  recorder.requestStop();
  try {
    recorder.finish();
  } catch (...) {
    // The writer could not be joined; the engine's own destructor tries again.
  }
  scratchStorage.clear();
  scratchStorage.shrink_to_fit();
  modulePath.clear();
}

tresult PLUGIN_API UtilityPlugin::initialize(FUnknown* context) {
  const tresult result = SingleComponentEffect::initialize(context);
  if (result != kResultOk) return result;
  try {
    createBuses();
    registerParameters(static_cast<int32>(kind), controllerParameters);
  } catch (const std::bad_alloc&) {
    SingleComponentEffect::terminate();
    return kOutOfMemory;
  }
  return kResultOk;
}

void UtilityPlugin::createBuses() {
  const int32 inputs = audioInputCount(kind);
  const int32 outputs = audioOutputCount(kind);
  String128 name{};
  for (int32 i = 0; i < inputs; ++i) {
    widenBusName("Input ", i + 1, name);
    addAudioInput(name, SpeakerArr::kStereo, i == 0 ? kMain : kAux, i == 0 ? int32{BusInfo::kDefaultActive} : 0);
  }
  const SpeakerArrangement outputArrangement = kind == ModuleKind::Breakout ? SpeakerArr::kMono : SpeakerArr::kStereo;
  for (int32 i = 0; i < outputs; ++i) {
    widenBusName("Output ", i + 1, name);
    addAudioOutput(name, outputArrangement, i == 0 ? kMain : kAux, i == 0 ? int32{BusInfo::kDefaultActive} : 0);
  }
  if (kind == ModuleKind::Player) {
    widenInto("Player Sync", name, 128);
    addEventOutput(name, 1, kMain, BusInfo::kDefaultActive);
  } else if (kind == ModuleKind::Recorder) {
    widenInto("Recorder Sync", name, 128);
    addEventInput(name, 1, kMain, BusInfo::kDefaultActive);
  }
}

tresult PLUGIN_API UtilityPlugin::setActive(TBool state) {
  if (!state) {
    processing.store(false);
    player.stop();
    recorder.requestStop();
    try {
      recorder.finish();
    } catch (...) {
      // Joining failed; the take stays open until the next attempt.
    }
    parameters.storeParameter(kPlayRecord, 0.0);
    previousRun = false;
    endRun();
    hostClockSeen = false;
    lastTransportPlaying = false;
    active = false;
    return kResultOk;
  }
  if (kind == ModuleKind::Recorder && !modulePath.empty()) {
    try {
      armRecorderTake();
    } catch (...) {
      return kResultFalse;
    }
  }
  active = true;
  return kResultOk;
}

void UtilityPlugin::armRecorderTake() {
  const int32 channels = inputBusChannelCount(0);
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  if (recorder.ready.load() && static_cast<int64>(recorder.channelCount) == channels && recorder.sampleRate == rate) {
    return;
  }
  recorder.requestStop();
  recorder.finish();
  prepareTakeOf(modulePath);
}

void UtilityPlugin::prepareTakeOf(const std::u16string& destination) {
  // Takes are numbered from the chosen name, which stays the module's path: a take without a
  // frame is removed when it closes, so the name comes free again instead of piling up takes.
  std::u16string candidate = chooseTakePath(destination);
  recorder.prepareDestination(std::filesystem::path(candidate), static_cast<std::uint32_t>(inputBusChannelCount(0)),
                              static_cast<std::uint32_t>(sampleRate));
  armedPath = std::move(candidate);
}

tresult PLUGIN_API UtilityPlugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                    SpeakerArrangement* outputs, int32 numOuts) {
  if (processing.load()) return kResultFalse;
  if (numIns < 0 || numOuts < 0) return kResultFalse;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kResultFalse;
  if (numIns != audioInputs.size() || numOuts != audioOutputs.size()) return kResultFalse;
  const int32 inLimit = inputChannelLimit(kind);
  const int32 outLimit = outputChannelLimit(kind);
  for (int32 i = 0; i < numIns; ++i) {
    if (inputs[i] == 0 || SpeakerArr::getChannelCount(inputs[i]) > inLimit) return kResultFalse;
  }
  for (int32 i = 0; i < numOuts; ++i) {
    if (outputs[i] == 0 || SpeakerArr::getChannelCount(outputs[i]) > outLimit) return kResultFalse;
  }
  if (kind == ModuleKind::FaderBank) {
    for (int32 i = 0; i < numIns; ++i) {
      if (outputs[i] != inputs[i]) return kResultFalse;
    }
  }
  return SingleComponentEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API UtilityPlugin::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (static_cast<uint32>(dir) > 1u) return kInvalidArgument;
  if (index < 0 || index >= audioBuses(dir).size()) return kInvalidArgument;
  return SingleComponentEffect::getBusArrangement(dir, index, arr);
}

tresult PLUGIN_API UtilityPlugin::canProcessSampleSize(int32 symbolicSampleSize) {
  return static_cast<uint32>(symbolicSampleSize) <= 1u ? kResultOk : kResultFalse;
}

tresult PLUGIN_API UtilityPlugin::setupProcessing(ProcessSetup& setup) {
  if (static_cast<uint32>(setup.maxSamplesPerBlock) - 1u > 65535u) return kInvalidArgument;
  if (!(setup.sampleRate >= kMinSampleRate && setup.sampleRate <= kMaxSampleRate)) return kInvalidArgument;
  if (static_cast<uint32>(setup.symbolicSampleSize) > 1u) return kInvalidArgument;
  // The audio thread uses the scratch storage while processing runs; reallocating it then would
  // pull the memory from under it.
  if (processing.load()) return kResultFalse;
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultOk) return kResultFalse;
  const auto blockSize = static_cast<std::uint32_t>(setup.maxSamplesPerBlock);
  try {
    // The work buffers first: if the scratch storage then fails, the old channel pointers still
    // point into it and larger work buffers do no harm.
    // A FADER BANK smooths its strips kStripLanes at a time, each with a curve of its own.
    audioWork.allocate(blockSize, kind == ModuleKind::FaderBank ? kStripLanes : 1);
    scratchStorage.resize(std::size_t{kMaxChannels} * blockSize);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;  // the stored setup, rate and block size stay the previous ones
  }
  const tresult result = SingleComponentEffect::setupProcessing(setup);
  if (result != kResultOk) return result;
  sampleRate = setup.sampleRate;
  maxBlockSize = blockSize;
  audioWork.setRate(sampleRate, blockSize);
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
    scratchChannels[c] = scratchStorage.data() + std::size_t{c} * blockSize;
    captureChannels[c] = scratchChannels[c];
  }
  return kResultOk;
}

tresult PLUGIN_API UtilityPlugin::setProcessing(TBool state) {
  processing.store(state != 0);
  if (!state) {
    player.stop();
    recorder.requestStop();
    parameters.storeParameter(kPlayRecord, 0.0);
    previousRun = false;
    endRun();
    hostClockSeen = false;
    lastTransportPlaying = false;
    smoothingPrimed = false;
  }
  return kResultOk;
}

ParamValue PLUGIN_API UtilityPlugin::getParamNormalized(ParamID id) { return parameters.readParameter(id); }

tresult PLUGIN_API UtilityPlugin::setParamNormalized(ParamID id, ParamValue value) {
  parameters.storeParameter(id, value);
  Parameter* parameter = getParameterObject(id);
  if (!parameter) return kResultFalse;
  if (std::isfinite(value)) parameter->setNormalized(value);
  return kResultTrue;
}

IPlugView* PLUGIN_API UtilityPlugin::createView(FIDString name) {
  if (!name || std::strcmp(name, kEditor) != 0) return nullptr;
  try {
    return createEditorView(*this);
  } catch (...) {
    return nullptr;
  }
}

void UtilityPlugin::editParameter(ParamID id, ParamValue value) {
  beginUserEdit(id);
  performUserEdit(id, value);
  endUserEdit(id);
}

void UtilityPlugin::beginUserEdit(ParamID id) {
  if (IComponentHandler* handler = getComponentHandler()) handler->beginEdit(id);
}

void UtilityPlugin::performUserEdit(ParamID id, ParamValue value) {
  parameters.storeParameter(id, value);
  if (Parameter* parameter = getParameterObject(id); parameter && std::isfinite(value)) {
    parameter->setNormalized(value);
  }
  if (IComponentHandler* handler = getComponentHandler()) handler->performEdit(id, value);
}

void UtilityPlugin::endUserEdit(ParamID id) {
  if (IComponentHandler* handler = getComponentHandler()) handler->endEdit(id);
}

bool UtilityPlugin::setModuleFile(const std::u16string& path, std::string& errorText) {
  try {
    // Copied first: once the load runs or the file is armed, storing its path must not fail.
    std::u16string newPath(path);
    if (kind == ModuleKind::Player) {
      if (player.playing.load()) {
        throw std::runtime_error(
            "Stop file playback before replacing WAV; the DAW audio engine can stay running");
      }
      // Decoded off this thread, which is the host's UI thread when the editor asks.
      fileLoader.start(std::filesystem::path(path), kPreloadLimitBytes);
      loadingPath.swap(newPath);
    } else if (kind == ModuleKind::Recorder) {
      if (recorder.recording.load()) throw std::runtime_error("Stop recording first");
      std::u16string newArmedPath(path);
      const int32 channels = inputBusChannelCount(0);
      recorder.prepareDestination(std::filesystem::path(path), static_cast<std::uint32_t>(channels),
                                  static_cast<std::uint32_t>(sampleRate));
      armedPath.swap(newArmedPath);
      modulePath.swap(newPath);
    } else {
      throw std::runtime_error("Module has no file interface");
    }
    return true;
  } catch (const std::exception& error) {
    errorText = error.what();
  } catch (...) {
    errorText = "Unknown error";
  }
  return false;
}

FileLoadReport UtilityPlugin::finishFileLoad(bool wait) {
  using Outcome = FileLoadReport::Outcome;
  FileLoadReport report;
  if (!fileLoader.loading()) return report;
  std::optional<FileLoadResult> result;
  try {
    result = wait ? fileLoader.waitFinished() : fileLoader.takeFinished();
  } catch (...) {
    // A worker that cannot be joined: give the load up rather than leave it half taken.
    fileLoader.cancel();
    result.reset();
    loadingPath.clear();
    return report;
  }
  if (!result) {
    report.outcome = Outcome::Loading;
    return report;
  }
  // The path leaves loadingPath here, whatever the outcome.
  report.path.swap(loadingPath);
  try {
    switch (result->outcome) {
      case FileLoadResult::Outcome::Cancelled:
        report.path.clear();
        return report;
      case FileLoadResult::Outcome::Failed:
        report.outcome = Outcome::Failed;
        report.error = result->error.empty() ? std::string("Unknown error") : std::move(result->error);
        return report;
      case FileLoadResult::Outcome::Loaded:
        break;
    }
    // Copied while nothing has changed yet: the report still names the file.
    std::u16string installed(report.path);
    installPlayerAudio(std::move(result->audio));
    modulePath.swap(installed);
    playerFileMissing = false;
    report.outcome = Outcome::Installed;
  } catch (const std::exception& error) {
    report.outcome = Outcome::Failed;
    keepMessage(report.error, error.what());
  } catch (...) {
    report.outcome = Outcome::Failed;
    keepMessage(report.error, "Unknown error");
  }
  return report;
}

void UtilityPlugin::cancelFileLoad() noexcept {
  fileLoader.cancel();
  loadingPath.clear();
}

void UtilityPlugin::installPlayerAudio(DecodedAudio audio) {
  player.installAudio(std::move(audio));
  // Installing stops playback; a module that runs starts the new file only at its next rising
  // edge, which the status line says meanwhile.
  const std::uint64_t edges = runEdges.load();
  installedAtEdge = (edges & 1) != 0 ? edges : kNoRunEdge;
}

void UtilityPlugin::endRun() noexcept {
  // Odd: the kernel's last edge was rising. A failed exchange means the audio thread moved on.
  std::uint64_t edges = runEdges.load();
  if ((edges & 1) != 0) runEdges.compare_exchange_strong(edges, edges + 1);
}

int32 UtilityPlugin::inputBusChannelCount(int32 index) {
  BusInfo info{};
  if (getBusInfo(kAudio, kInput, index, info) != kResultOk) return 0;
  return info.channelCount;
}

}  // namespace varnolith::plugins
