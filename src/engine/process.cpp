// The process entry: validation, host clock, ordering and slicing of one block.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/module.h"
#include "engine/point_intake.h"
#include "engine/point_sort.h"
#include "engine/smoothers.h"
#include "params/parameter_ids.h"

namespace varnolith::plugins {

namespace {

// Whether a point ends the slice before it: what it changes is read once per slice.
bool cutsSlice(ModuleKind kind, const BlockPoint& point) noexcept {
  switch (kind) {
    case ModuleKind::Player:
    case ModuleKind::Recorder: return true;  // the run state and the engines
    case ModuleKind::Input:
    case ModuleKind::Output: return false;   // only the master gain
    default: return !point.sync && point.id == kActiveStrips;
  }
}

// Where in a block of numSamples the project time of a playing transport reaches 0: a pre-roll or
// count-in before the session's start does not run a module that follows the transport. Only
// PLAYER and RECORDER have a run state to hold back; 0 for the others, for no context and for a
// transport that is not playing.
int32 transportStartIn(ModuleKind kind, const Transport* transport, int32 numSamples) noexcept {
  if (kind != ModuleKind::Player && kind != ModuleKind::Recorder) return 0;
  if (!transport || !transport->playing || transport->projectSample >= 0) return 0;
  // Negated as unsigned: no overflow for the most negative time.
  const std::uint64_t before = 0u - static_cast<std::uint64_t>(transport->projectSample);
  return before < static_cast<std::uint64_t>(numSamples) ? static_cast<int32>(before) : numSamples;
}

}  // namespace

Outcome Module::process(AudioBlock& data) noexcept {
  if (data.numSamples < 0 || static_cast<std::uint32_t>(data.numSamples) > maxBlockSize) return Outcome::InvalidArgument;
  if (data.numInputs < 0 || data.numOutputs < 0) return Outcome::InvalidArgument;
  if (data.numInputs > static_cast<int32>(kMaxBuses) || data.numOutputs > static_cast<int32>(kMaxBuses)) {
    return Outcome::InvalidArgument;
  }
  if ((data.numInputs > 0 && !data.inputs) || (data.numOutputs > 0 && !data.outputs)) return Outcome::InvalidArgument;
  for (int32 b = 0; b < data.numInputs; ++b) {
    if (static_cast<std::uint32_t>(data.inputs[b].numChannels) > kMaxChannels) return Outcome::InvalidArgument;
  }
  for (int32 b = 0; b < data.numOutputs; ++b) {
    if (static_cast<std::uint32_t>(data.outputs[b].numChannels) > kMaxChannels) return Outcome::InvalidArgument;
  }
  // A host that skipped setupProcessing would have the kernels write into storage that does not
  // exist yet.
  if (scratchStorage.size() < std::size_t{kMaxChannels} * maxBlockSize ||
      audioWork.curveStride < maxBlockSize) {
    return Outcome::NotInitialized;
  }

  takeHostClock(data.transport);
  audioWork.transportStart = transportStartIn(kind, data.transport, data.numSamples);
  audioWork.syncTransport = data.transport;

  if (data.points) {
    data.points->takePoints(IntakeTarget{audioWork, kind, data.numSamples});
  } else {
    audioWork.pointCount = 0;
  }
  const BlockPoint* points = sortPoints(data.numSamples);
  const std::uint32_t count = audioWork.pointCount;
  const int32 numSamples = data.numSamples;

  // A block of 0 samples only applies its points at offset 0; so does a block of an unknown sample
  // size before it is refused.
  const bool known = data.sampleSize == SampleSize::Float32 || data.sampleSize == SampleSize::Float64;
  if (numSamples == 0 || !known) {
    for (std::uint32_t i = 0; i < count && points[i].offset == 0; ++i) applyPoint(points[i], false);
    if (numSamples > 0) return Outcome::InvalidArgument;
    for (int32 b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;  // nothing written
    return Outcome::Ok;
  }

  beginSmoothers(audioWork, parameters, kind == ModuleKind::FaderBank);
  audioWork.metering = meters.measuring();
  resolveBuses(data);
  const int32 outputCount = data.numOutputs;
  for (int32 b = 0; b < outputCount; ++b) {
    audioWork.written[b] = 0;
    audioWork.heard[b] = 0;
  }

  // The block is cut only where a point changes more than a gain (the smoothers follow their own
  // points inside a slice): the strip count, and for PLAYER and RECORDER every point. A point
  // takes effect at its offset either way.
  std::uint32_t next = 0;
  for (int32 start = 0; start < numSamples;) {
    // The points at the slice's start, then every one before the next that cuts (none at
    // numSamples: those take effect only in a block of 0 samples).
    while (next < count && points[next].offset == start) applyPoint(points[next++], true);
    while (next < count && points[next].offset < numSamples && !cutsSlice(kind, points[next])) {
      applyPoint(points[next++], true);
    }
    int32 end = next < count ? std::min(points[next].offset, numSamples) : numSamples;
    if (start < audioWork.transportStart) end = std::min(end, audioWork.transportStart);
    if (data.sampleSize == SampleSize::Float32) {
      processSlice32(data, start, end - start);
    } else {
      processSlice64(data, start, end - start);
    }
    sampleCounter += static_cast<std::uint64_t>(end - start);
    start = end;
  }

  for (int32 b = 0; b < outputCount; ++b) {
    data.outputs[b].silenceFlags = audioWork.written[b] & ~audioWork.heard[b];
  }
  return Outcome::Ok;
}

std::uint64_t Module::projectSampleAt(const Transport* transport, int32 offset, std::uint64_t ownCount) noexcept {
  if (!transport) return ownCount;
  const auto at = static_cast<std::uint64_t>(offset > 0 ? offset : 0);
  if (transport->projectSample >= 0) return static_cast<std::uint64_t>(transport->projectSample) + at;
  // Negated as unsigned: no overflow for the most negative time. A pre-roll counts as the start.
  const std::uint64_t before = 0u - static_cast<std::uint64_t>(transport->projectSample);
  return at > before ? at - before : 0;
}

void Module::takeHostClock(const Transport* transport) noexcept {
  // Whether anything ran at the end of the previous block: the module, its engines (a file still
  // playing, a tail still recording) or the host's transport.
  const bool running = previousRun || lastTransportPlaying || player.playing.load(std::memory_order_relaxed) ||
                       recorder.recording.load(std::memory_order_relaxed);
  lastTransportPlaying = transport && transport->playing;
  if (!transport || !transport->continuousValid || transport->continuousSample < 0) {
    return;  // no host clock: run on
  }
  const auto host = static_cast<std::uint64_t>(transport->continuousSample);
  // Some hosts hand the same continuous time block after block while they render offline; taken
  // as it is, playback would restart at every block. Any other value is the host's to set,
  // a relocation included.
  const bool standsStill = running && hostClockSeen && host == lastHostClock;
  if (!standsStill) sampleCounter = host;
  lastHostClock = host;
  hostClockSeen = true;
}

// Offsets lie in 0..numSamples, so a counting sort orders 4096 points in two passes; it also keeps
// the intake order among points of one offset.
const BlockPoint* Module::sortPoints(int32 numSamples) noexcept {
  AudioWork& work = audioWork;
  if (work.pointCount == 0) return work.sorted;
  std::uint32_t* starts = work.offsetStarts.data();
  const auto buckets = static_cast<std::size_t>(numSamples) + 2;
  std::fill(starts, starts + buckets, 0u);
  const auto byOffset = [](const BlockPoint& point) { return static_cast<std::size_t>(point.offset); };
  countPointKeys(work.points, work.pointCount, starts, byOffset);
  std::uint32_t total = 0;
  for (std::size_t b = 1; b < buckets; ++b) {
    total += starts[b];
    starts[b] = total;
  }
  placePointsByKey(work.points, work.pointCount, starts, work.sorted, buckets, byOffset);
  return work.sorted;
}

void Module::applyPoint(const BlockPoint& point, bool smoothed) noexcept {
  if (!point.sync) {
    // Ignores IDs of 512 or more. A point the smoothers take from the block is not counted, so
    // the next block need not read the strips back from the store.
    if (smoothed) {
      parameters.storePoint(point.id, point.value);
    } else {
      parameters.storeParameter(point.id, point.value);
    }
    return;
  }
  if (point.id == kSyncStartPoint) {
    parameters.storeParameter(kFollowTransport, 0.0);
    parameters.storeParameter(kPlayRecord, 1.0);
    previousRun = true;
    recorder.startCapture(sampleCounter,
                          projectSampleAt(audioWork.syncTransport, point.offset,
                                          sampleCounter));
  } else if (point.id == kSyncStopPoint) {
    parameters.storeParameter(kFollowTransport, 0.0);
    parameters.storeParameter(kPlayRecord, 0.0);
    previousRun = false;
    recorder.beginTail(sampleCounter, std::max(10.0 * parameters.readParameter(kTailSilenceTime), 0.01),
                       std::max(3600.0 * parameters.readParameter(kMaximumTail), 0.01), -80.0);
  }
}

void Module::resolveBuses(const AudioBlock& data) noexcept {
  // Only the host's bus indices count; buses the module lacks have no bit.
  const auto below = [](int32 count) { return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; };
  audioWork.inputsLive = inputBuses.live() & below(data.numInputs);
  audioWork.outputsLive = outputBuses.live() & below(data.numOutputs);
}

}  // namespace varnolith::plugins
