#include "engine/module.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/smoothers.h"
#include "params/parameter_ids.h"
#include "recorder/take_naming.h"

namespace varnolith::plugins {

namespace {

// A failure's message, as far as memory allows: the failure itself must get through.
void keepMessage(std::string& out, const char* message) noexcept {
  try {
    out = message;
  } catch (...) {
    out.clear();
  }
}

}  // namespace

Module::Module(ModuleKind moduleKind) : kind(moduleKind) {
  inputBuses.reset(kind, BusSide::Input);
  outputBuses.reset(kind, BusSide::Output);
}

Module::~Module() {
  // A load the user started ends with the module: no worker may outlive it.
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

void Module::parameterRestored(std::uint32_t, double) noexcept {}

Outcome Module::setActive(bool state) {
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
    return Outcome::Ok;
  }
  if (kind == ModuleKind::Recorder && !modulePath.empty()) {
    try {
      armRecorderTake();
    } catch (...) {
      return Outcome::Refused;
    }
  }
  active = true;
  return Outcome::Ok;
}

void Module::armRecorderTake() {
  const int32 channels = inputBusChannelCount(0);
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  if (recorder.ready.load() && static_cast<std::int64_t>(recorder.channelCount) == channels &&
      recorder.sampleRate == rate) {
    return;
  }
  recorder.requestStop();
  recorder.finish();
  prepareTakeOf(modulePath);
}

void Module::prepareTakeOf(const std::u16string& destination) {
  // Takes are numbered from the chosen name, which stays the module's path: a take without a
  // frame is removed when it closes, so the name comes free again instead of piling up takes.
  std::u16string candidate = chooseTakePath(destination);
  recorder.prepareDestination(std::filesystem::path(candidate), static_cast<std::uint32_t>(inputBusChannelCount(0)),
                              static_cast<std::uint32_t>(sampleRate));
  armedPath = std::move(candidate);
}

Outcome Module::setupProcessing(double rate, int32 maxSamplesPerBlock) {
  if (static_cast<std::uint32_t>(maxSamplesPerBlock) - 1u > 65535u) return Outcome::InvalidArgument;
  if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate)) return Outcome::InvalidArgument;
  // The audio thread uses the scratch storage while processing runs; reallocating it then would
  // pull the memory from under it.
  if (processing.load()) return Outcome::Refused;
  const auto blockSize = static_cast<std::uint32_t>(maxSamplesPerBlock);
  try {
    // The work buffers first: if the scratch storage then fails, the old channel pointers still
    // point into it and larger work buffers do no harm.
    // A FADER BANK smooths its strips kStripLanes at a time, each with a curve of its own.
    audioWork.allocate(blockSize, kind == ModuleKind::FaderBank ? kStripLanes : 1);
    scratchStorage.resize(std::size_t{kMaxChannels} * blockSize);
  } catch (const std::bad_alloc&) {
    return Outcome::OutOfMemory;  // rate and block size stay the previous ones
  }
  sampleRate = rate;
  maxBlockSize = blockSize;
  audioWork.setRate(sampleRate, blockSize);
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
    scratchChannels[c] = scratchStorage.data() + std::size_t{c} * blockSize;
    captureChannels[c] = scratchChannels[c];
  }
  return Outcome::Ok;
}

void Module::setProcessing(bool state) noexcept {
  processing.store(state);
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
}

void Module::setBusChannels(BusSide side, const int32* channels, int32 count) noexcept {
  BusTable& table = side == BusSide::Input ? inputBuses : outputBuses;
  for (int32 i = 0; i < std::min(count, table.count); ++i) table.channels[i] = channels[i];
}

bool Module::setBusActive(BusSide side, int32 index, bool state) noexcept {
  return (side == BusSide::Input ? inputBuses : outputBuses).setActive(index, state);
}

bool Module::setModuleFile(const std::u16string& path, std::string& errorText) {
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

FileLoadReport Module::finishFileLoad(bool wait) {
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

void Module::cancelFileLoad() noexcept {
  fileLoader.cancel();
  loadingPath.clear();
}

void Module::installPlayerAudio(DecodedAudio audio) {
  player.installAudio(std::move(audio));
  // Installing stops playback; a module that runs starts the new file only at its next rising
  // edge, which the status line says meanwhile.
  const std::uint64_t edges = runEdges.load();
  installedAtEdge = (edges & 1) != 0 ? edges : kNoRunEdge;
}

void Module::endRun() noexcept {
  // Odd: the kernel's last edge was rising. A failed exchange means the audio thread moved on.
  std::uint64_t edges = runEdges.load();
  if ((edges & 1) != 0) runEdges.compare_exchange_strong(edges, edges + 1);
}

}  // namespace varnolith::plugins
