// The VST 3 process call in the module's terms: buses, transport, points and sync messages.
#include <algorithm>
#include <cstddef>

#include "engine/point_intake.h"
#include "engine/sync_messages.h"
#include "plugin/utility_plugin.h"

namespace varnolith::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The PLAYER's sync messages as SysEx events of the host's output list.
class EventSync final : public SyncOutput {
 public:
  explicit EventSync(IEventList* events) : events_(events) {}
  void send(const std::uint8_t* message, std::int32_t offset) noexcept override {
    Event event{};
    event.busIndex = 0;
    event.sampleOffset = offset;
    event.ppqPosition = 0.0;
    event.flags = 0;
    event.type = Event::kDataEvent;
    // Each sync message goes out as a 7-byte SysEx. The event carries the message pointer, not a
    // copy of its bytes.
    event.data.size = 7;
    event.data.type = DataEvent::kMidiSysEx;
    event.data.bytes = message;
    events_->addEvent(event);
  }

 private:
  IEventList* events_;
};

// The block's parameter queues, and a RECORDER's sync messages.
class HostPoints final : public PointSource {
 public:
  HostPoints(const ProcessData& data, bool listens) : data_(data), listens_(listens) {}
  void takePoints(const IntakeTarget& target) noexcept override {
    PointIntake intake(target);
    if (IParameterChanges* changes = data_.inputParameterChanges) {
      // Each size is asked once: a host's call is part of what a point costs.
      const int32 queues = std::min<int32>(changes->getParameterCount(), kParameterSlots);
      // Queues are capped at kParameterSlots, and points per queue at kMaxBlockPoints. The walk
      // ends as soon as the intake is full, and a null queue is skipped.
      for (int32 q = 0; q < queues && !intake.full(); ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue) continue;
        intake.beginQueue(queue->getParameterId());
        const int32 pointCount = std::min<int32>(queue->getPointCount(), kMaxBlockPoints);
        // A point past the limit is not even asked for.
        for (int32 i = 0; i < pointCount && !intake.full(); ++i) {
          int32 offset = 0;
          ParamValue value = 0.0;
          // A point the host fails to return is skipped on its own; the rest of the queue is still
          // read.
          if (queue->getPoint(i, offset, value) != kResultOk) continue;
          intake.add(offset, value);
        }
      }
    }
    // Only listening kinds read the input event list, and they read it after all parameter points.
    IEventList* events = listens_ ? data_.inputEvents : nullptr;
    if (!events) return;
    const int32 eventCount = std::min<int32>(events->getEventCount(), kMaxBlockPoints);
    for (int32 i = 0; i < eventCount && !intake.full(); ++i) {
      Event event{};
      if (events->getEvent(i, event) != kResultOk) continue;
      if (event.type != Event::kDataEvent || event.data.type != DataEvent::kMidiSysEx) continue;
      // Only SysEx data events inside the block count. In a 512-sample block, for example, an
      // event at offset 512 is dropped.
      if (event.sampleOffset < 0 || event.sampleOffset >= data_.numSamples) continue;
      // syncCommandOf returns 0 for bytes that are not a sync message, and those are ignored.
      const int command = syncCommandOf(event.data.bytes, event.data.size);
      if (command != 0) intake.addSync(event.sampleOffset, command);
    }
  }

 private:
  const ProcessData& data_;
  const bool listens_;
};

// The module reads and writes the host's bus records in place: they have its records' layout.
static_assert(sizeof(BusBuffers) == sizeof(AudioBusBuffers) && alignof(BusBuffers) == alignof(AudioBusBuffers));
static_assert(offsetof(BusBuffers, numChannels) == offsetof(AudioBusBuffers, numChannels));
static_assert(offsetof(BusBuffers, silenceFlags) == offsetof(AudioBusBuffers, silenceFlags));
static_assert(offsetof(BusBuffers, samples32) == offsetof(AudioBusBuffers, channelBuffers32));
static_assert(offsetof(BusBuffers, samples64) == offsetof(AudioBusBuffers, channelBuffers64));

}  // namespace

tresult PLUGIN_API UtilityPlugin::process(ProcessData& data) {
  // All checks run before anything is built. Negative counts, more buses than kMaxBuses, or a null
  // array with a non-zero count all give kInvalidArgument.
  if (data.numInputs < 0 || data.numOutputs < 0) return kInvalidArgument;
  if (data.numInputs > static_cast<int32>(kMaxBuses) || data.numOutputs > static_cast<int32>(kMaxBuses)) {
    return kInvalidArgument;
  }
  if ((data.numInputs > 0 && !data.inputs) || (data.numOutputs > 0 && !data.outputs)) return kInvalidArgument;

  AudioBlock block;
  block.numSamples = data.numSamples;
  // The host's sample size is cast without a check here; the module judges it.
  block.sampleSize = static_cast<SampleSize>(data.symbolicSampleSize);
  block.numInputs = data.numInputs;
  block.numOutputs = data.numOutputs;
  // The cast relies on the layout checks above: the module reads and writes the host's bus records
  // in place.
  block.inputs = reinterpret_cast<BusBuffers*>(data.inputs);
  block.outputs = reinterpret_cast<BusBuffers*>(data.outputs);
  Transport transport;
  // Transport is attached only when the host supplies a process context.
  if (const ProcessContext* context = data.processContext) {
    transport.playing = (context->state & ProcessContext::kPlaying) != 0;
    transport.projectSample = context->projectTimeSamples;
    transport.continuousValid = (context->state & ProcessContext::kContTimeValid) != 0;
    transport.continuousSample = context->continousTimeSamples;
    block.transport = &transport;
  }
  EventSync sync(data.outputEvents);
  // The sync sink is attached only when the host gives an output list. Both adapters live on the
  // stack for this call only.
  if (data.outputEvents) block.syncOutput = &sync;
  HostPoints points(data, syncPortOf(kind) == SyncPort::Listens);
  block.points = &points;

  // Refused, InvalidArgument and OutOfMemory all reach the host as kInvalidArgument.
  switch (Module::process(block)) {
    case Outcome::Ok: return kResultOk;
    case Outcome::NotInitialized: return kNotInitialized;
    default: return kInvalidArgument;
  }
}

}  // namespace varnolith::plugins
