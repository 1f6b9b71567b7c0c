// The process entry: validation, host clock, point intake, ordering and slicing of one block.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "params/parameter_ids.h"
#include "plugin/point_sort.h"
#include "plugin/smoothers.h"
#include "plugin/utility_plugin.h"

namespace varnolith::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr std::uint8_t kSyncPrefix[5] = {0xF0, 0x7D, 0x56, 0x53, 0x53};
// Above every offset: a queue's latest offset once its points stop rising.
constexpr int32 kUnordered = INT32_MAX;

// The command (1 start, 2 stop) of an exact sync message, else 0.
int syncCommand(const Event& event, int32 numSamples) noexcept {
  if (event.type != Event::kDataEvent || event.data.type != DataEvent::kMidiSysEx) return 0;
  if (event.sampleOffset < 0 || event.sampleOffset >= numSamples) return 0;
  if (!event.data.bytes || event.data.size != 7) return 0;
  const std::uint8_t* bytes = event.data.bytes;
  if (std::memcmp(bytes, kSyncPrefix, sizeof kSyncPrefix) != 0 || bytes[6] != 0xF7) return 0;
  return bytes[5] == 1 || bytes[5] == 2 ? bytes[5] : 0;
}

// The gain smoother a parameter moves in a kind, or AudioWork::kTargetSlots for none.
std::uint8_t smootherOf(ModuleKind kind, std::uint32_t id) noexcept {
  if (id == kGain) return 0;
  if (kind != ModuleKind::FaderBank) return AudioWork::kTargetSlots;
  if (id - kFaderGainBase < kMaxStrips) return static_cast<std::uint8_t>(1 + id - kFaderGainBase);
  if (id - kFaderMuteBase < kMaxStrips) return static_cast<std::uint8_t>(1 + id - kFaderMuteBase);
  return AudioWork::kTargetSlots;
}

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
int32 transportStartIn(ModuleKind kind, const ProcessContext* context, int32 numSamples) noexcept {
  if (kind != ModuleKind::Player && kind != ModuleKind::Recorder) return 0;
  if (!context || (context->state & ProcessContext::kPlaying) == 0 || context->projectTimeSamples >= 0) return 0;
  // Negated as unsigned: no overflow for the most negative time.
  const std::uint64_t before = 0u - static_cast<std::uint64_t>(context->projectTimeSamples);
  return before < static_cast<std::uint64_t>(numSamples) ? static_cast<int32>(before) : numSamples;
}

}  // namespace

tresult PLUGIN_API UtilityPlugin::process(ProcessData& data) {
  if (data.numSamples < 0 || static_cast<std::uint32_t>(data.numSamples) > maxBlockSize) return kInvalidArgument;
  if (data.numInputs < 0 || data.numOutputs < 0) return kInvalidArgument;
  if (data.numInputs > static_cast<int32>(kMaxBuses) || data.numOutputs > static_cast<int32>(kMaxBuses)) {
    return kInvalidArgument;
  }
  if ((data.numInputs > 0 && !data.inputs) || (data.numOutputs > 0 && !data.outputs)) return kInvalidArgument;
  for (int32 b = 0; b < data.numInputs; ++b) {
    if (static_cast<uint32>(data.inputs[b].numChannels) > kMaxChannels) return kInvalidArgument;
  }
  for (int32 b = 0; b < data.numOutputs; ++b) {
    if (static_cast<uint32>(data.outputs[b].numChannels) > kMaxChannels) return kInvalidArgument;
  }
  // A host that skipped setupProcessing would have the kernels write into storage that does not
  // exist yet.
  if (scratchStorage.size() < std::size_t{kMaxChannels} * maxBlockSize ||
      audioWork.curveStride < maxBlockSize) {
    return kNotInitialized;
  }

  takeHostClock(data.processContext);
  audioWork.transportStart = transportStartIn(kind, data.processContext, data.numSamples);

  collectPoints(data);
  const BlockPoint* points = sortPoints(data.numSamples);
  const std::uint32_t count = audioWork.pointCount;
  const int32 numSamples = data.numSamples;

  // A block of 0 samples only applies its points at offset 0; so does a block of an unknown sample
  // size before it is refused.
  const bool known = data.symbolicSampleSize == kSample32 || data.symbolicSampleSize == kSample64;
  if (numSamples == 0 || !known) {
    for (std::uint32_t i = 0; i < count && points[i].offset == 0; ++i) applyPoint(points[i], false);
    if (numSamples > 0) return kInvalidArgument;
    for (int32 b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;  // nothing written
    return kResultOk;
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
    if (data.symbolicSampleSize == kSample32) {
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
  return kResultOk;
}

std::uint64_t UtilityPlugin::projectSampleAt(const ProcessContext* context, int32 offset,
                                             std::uint64_t ownCount) noexcept {
  if (!context) return ownCount;
  const auto at = static_cast<std::uint64_t>(offset > 0 ? offset : 0);
  if (context->projectTimeSamples >= 0) return static_cast<std::uint64_t>(context->projectTimeSamples) + at;
  // Negated as unsigned: no overflow for the most negative time. A pre-roll counts as the start.
  const std::uint64_t before = 0u - static_cast<std::uint64_t>(context->projectTimeSamples);
  return at > before ? at - before : 0;
}

void UtilityPlugin::takeHostClock(const ProcessContext* context) noexcept {
  // Whether anything ran at the end of the previous block: the module, its engines (a file still
  // playing, a tail still recording) or the host's transport.
  const bool running = previousRun || lastTransportPlaying || player.playing.load(std::memory_order_relaxed) ||
                       recorder.recording.load(std::memory_order_relaxed);
  lastTransportPlaying = context && (context->state & ProcessContext::kPlaying) != 0;
  if (!context || (context->state & ProcessContext::kContTimeValid) == 0 || context->continousTimeSamples < 0) {
    return;  // no host clock: run on
  }
  const auto host = static_cast<std::uint64_t>(context->continousTimeSamples);
  // Some hosts hand the same continuous time block after block while they render offline; taken
  // as it is, playback would restart at every block. Any other value is the host's to set,
  // a relocation included.
  const bool standsStill = running && hostClockSeen && host == lastHostClock;
  if (!standsStill) sampleCounter = host;
  lastHostClock = host;
  hostClockSeen = true;
}

void UtilityPlugin::collectPoints(ProcessData& data) noexcept {
  AudioWork& work = audioWork;
  const int32 numSamples = data.numSamples;
  // Every point taken counts against the limit; points of one queue at one offset share a record,
  // which keeps the last value: sorted by offset, they would stand together in intake order anyway,
  // and only the last of such a run is what the store and the smoother are left with.
  std::uint32_t taken = 0;
  std::uint32_t held = 0;

  if (IParameterChanges* changes = data.inputParameterChanges) {
    std::uint32_t* marks = work.offsetMarks.data();
    std::uint32_t* places = work.offsetPlaces.data();
    // Each size is asked once: a host's call is part of what a point costs.
    const int32 queues = std::min<int32>(changes->getParameterCount(), kParameterSlots);
    for (int32 q = 0; q < queues; ++q) {
      if (taken >= kMaxBlockPoints) break;
      IParamValueQueue* queue = changes->getParameterData(q);
      if (!queue) continue;
      const ParamID id = queue->getParameterId();
      const std::uint8_t target = smootherOf(kind, id);
      const int32 pointCount = std::min<int32>(queue->getPointCount(), kMaxBlockPoints);
      // Hosts send a queue's points in offset order: while its offsets rise, a point at the offset
      // of the queue's latest record merges into it and any later one is new, with no table to
      // consult. A queue that falls back has its records marked once, and the marks decide from
      // then on (latest becomes unreachable).
      const std::uint32_t first = held;
      int32 latest = -1;
      std::uint32_t mark = 0;
      for (int32 i = 0; i < pointCount; ++i) {
        if (taken >= kMaxBlockPoints) break;
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(i, offset, value) != kResultOk) continue;
        if (offset < 0 || offset > numSamples || !std::isfinite(value)) continue;
        ++taken;
        if (offset == latest) {
          work.points[held - 1].value = value;
          continue;
        }
        if (offset > latest) {
          latest = offset;
          work.points[held++] = {offset, id, value, target, false};
          continue;
        }
        const auto at = static_cast<std::size_t>(offset);
        if (latest != kUnordered) {
          mark = work.nextQueueMark();
          for (std::uint32_t r = first; r < held; ++r) {
            const auto placed = static_cast<std::size_t>(work.points[r].offset);
            marks[placed] = mark;
            places[placed] = r;
          }
          latest = kUnordered;
        }
        if (marks[at] == mark) {
          work.points[places[at]].value = value;
          continue;
        }
        marks[at] = mark;
        places[at] = held;
        work.points[held++] = {offset, id, value, target, false};
      }
    }
  }

  if (kind == ModuleKind::Recorder) {
    work.syncContext = data.processContext;
    if (IEventList* events = data.inputEvents) {
      const int32 eventCount = std::min<int32>(events->getEventCount(), kMaxBlockPoints);
      for (int32 i = 0; i < eventCount; ++i) {
        if (taken >= kMaxBlockPoints) break;
        Event event{};
        if (events->getEvent(i, event) != kResultOk) continue;
        const int command = syncCommand(event, numSamples);
        if (command == 0) continue;
        ++taken;
        work.points[held++] = {event.sampleOffset, 600u + static_cast<std::uint32_t>(command), 0.0,
                               AudioWork::kTargetSlots, true};
      }
    }
  }
  work.pointCount = held;
}

// Offsets lie in 0..numSamples, so a counting sort orders 4096 points in two passes; it also keeps
// the intake order among points of one offset.
const BlockPoint* UtilityPlugin::sortPoints(int32 numSamples) noexcept {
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

void UtilityPlugin::applyPoint(const BlockPoint& point, bool smoothed) noexcept {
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
                          projectSampleAt(static_cast<const ProcessContext*>(audioWork.syncContext), point.offset,
                                          sampleCounter));
  } else if (point.id == kSyncStopPoint) {
    parameters.storeParameter(kFollowTransport, 0.0);
    parameters.storeParameter(kPlayRecord, 0.0);
    previousRun = false;
    recorder.beginTail(sampleCounter, std::max(10.0 * parameters.readParameter(kTailSilenceTime), 0.01),
                       std::max(3600.0 * parameters.readParameter(kMaximumTail), 0.01), -80.0);
  }
}

void UtilityPlugin::resolveBuses(ProcessData& data) noexcept {
  // Only the host's bus indices count; buses the module lacks have no bit.
  const auto below = [](int32 count) { return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; };
  audioWork.inputsLive = audioBuses(kInput).activeMask() & below(data.numInputs);
  audioWork.outputsLive = audioBuses(kOutput).activeMask() & below(data.numOutputs);
}

}  // namespace varnolith::plugins
