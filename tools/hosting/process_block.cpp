/*
 * Owns the sample storage behind a ProcessData. Each bus keeps a float copy and a double copy of
 * every channel at full capacity. data() points the AudioBusBuffers at the set the sample size
 * selects, then fills in counts, events, parameter changes and context. setIn and the fill methods
 * write both copies, so inputs read the same in either size. Pointers are rebuilt on each data()
 * call, so data() should be called again after adding a bus.
 */
#include "hosting/process_block.h"

namespace varnolith::hosting {

using namespace Steinberg;
using namespace Steinberg::Vst;

ProcessBlock::ProcessBlock(int32 sampleSize, int32 capacity) : sampleSize_(sampleSize), capacity_(capacity) {
  // Defaults give a 48 kHz context with only continuous time marked valid, until setTransport
  // changes it.
  context.sampleRate = 48000.0;
  context.state = ProcessContext::kContTimeValid;
}

ProcessBlock::Bus ProcessBlock::makeBus(int32 channels) const {
  Bus bus;
  for (int32 c = 0; c < channels; ++c) {
    // Both sizes are allocated and zeroed for every channel, so either sample size finds capacity
    // samples ready.
    bus.f32.emplace_back(static_cast<std::size_t>(capacity_), 0.0f);
    bus.f64.emplace_back(static_cast<std::size_t>(capacity_), 0.0);
  }
  return bus;
}

int32 ProcessBlock::addInput(int32 channels) {
  in_.push_back(makeBus(channels));
  inBuffers_.emplace_back();
  inBuffers_.back().numChannels = channels;
  return static_cast<int32>(in_.size()) - 1;
}

int32 ProcessBlock::addOutput(int32 channels) {
  out_.push_back(makeBus(channels));
  outBuffers_.emplace_back();
  outBuffers_.back().numChannels = channels;
  return static_cast<int32>(out_.size()) - 1;
}

double ProcessBlock::out(int32 bus, int32 channel, int32 i) const {
  const Bus& b = out_[static_cast<std::size_t>(bus)];
  // Nothing is bounds-checked: bus and channel must exist, and i must be below capacity.
  return sampleSize_ == kSample64 ? b.f64[channel][i] : static_cast<double>(b.f32[channel][i]);
}

void ProcessBlock::setIn(int32 bus, int32 channel, int32 i, double value) {
  Bus& b = in_[static_cast<std::size_t>(bus)];
  b.f64[channel][i] = value;
  b.f32[channel][i] = static_cast<float>(value);
}

void ProcessBlock::fillInputs(double value) {
  for (auto& bus : in_) {
    for (auto& ch : bus.f32) std::fill(ch.begin(), ch.end(), static_cast<float>(value));
    for (auto& ch : bus.f64) std::fill(ch.begin(), ch.end(), value);
  }
}

void ProcessBlock::fillOutputs(double value) {
  for (auto& bus : out_) {
    for (auto& ch : bus.f32) std::fill(ch.begin(), ch.end(), static_cast<float>(value));
    for (auto& ch : bus.f64) std::fill(ch.begin(), ch.end(), value);
  }
}

void ProcessBlock::setTransport(bool playing, std::int64_t continuousSamples) {
  // Setting this reattaches the context after clearContext.
  hasContext_ = true;
  // Replaces the whole state, so flags set directly on context.state earlier are dropped. Project
  // time is set equal to continuous time.
  context.state = ProcessContext::kContTimeValid | (playing ? ProcessContext::kPlaying : 0u);
  context.continousTimeSamples = continuousSamples;
  context.projectTimeSamples = continuousSamples;
}

void ProcessBlock::bind(Bus& bus, AudioBusBuffers& buffers) {
  bus.ptr32.clear();
  bus.ptr64.clear();
  for (auto& ch : bus.f32) bus.ptr32.push_back(ch.data());
  for (auto& ch : bus.f64) bus.ptr64.push_back(ch.data());
  if (sampleSize_ == kSample64) {
    // A bus with zero channels gets a null pointer rather than a pointer into an empty vector.
    buffers.channelBuffers64 = bus.ptr64.empty() ? nullptr : bus.ptr64.data();
  } else {
    buffers.channelBuffers32 = bus.ptr32.empty() ? nullptr : bus.ptr32.data();
  }
}

ProcessData& ProcessBlock::data(int32 numSamples) {
  for (std::size_t b = 0; b < in_.size(); ++b) bind(in_[b], inBuffers_[b]);
  for (std::size_t b = 0; b < out_.size(); ++b) bind(out_[b], outBuffers_[b]);
  data_.processMode = kRealtime;
  data_.symbolicSampleSize = sampleSize_;
  data_.numSamples = numSamples;
  data_.numInputs = static_cast<int32>(inBuffers_.size());
  data_.numOutputs = static_cast<int32>(outBuffers_.size());
  data_.inputs = inBuffers_.empty() ? nullptr : inBuffers_.data();
  data_.outputs = outBuffers_.empty() ? nullptr : outBuffers_.data();
  // Each optional part can be detached by its flag or by clearContext, so a plug-in can be driven
  // with null changes, events or context. Output parameter changes are always null.
  data_.inputParameterChanges = attachChanges ? changes.get() : nullptr;
  data_.outputParameterChanges = nullptr;
  data_.inputEvents = attachInputEvents ? inputEvents.get() : nullptr;
  data_.outputEvents = attachOutputEvents ? outputEvents.get() : nullptr;
  data_.processContext = hasContext_ ? &context : nullptr;
  return data_;
}

}  // namespace varnolith::hosting
