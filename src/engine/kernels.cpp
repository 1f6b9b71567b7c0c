// The signal kernels: targets, smoothers, run step, engine calls and per-kind routing of one slice.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "params/gain_law.h"
#include "engine/sample_loops.h"
#include "engine/smoothers.h"
#include "engine/module.h"
#include "engine/sync_messages.h"

namespace varnolith::plugins {

using loops::BusChannels;
using loops::ChannelRun;
using loops::Scaling;
using loops::scalingOf;
using loops::writeChannels;
using loops::writeMix;
using loops::writeScaled;

namespace {

void sendSync(AudioBlock& data, const std::uint8_t* message, int32 offset) noexcept {
  if (data.syncOutput) data.syncOutput->send(message, offset);
}

template <class Sample>
void writeZeros(Sample* out, int32 n) noexcept {
  std::fill(out, out + n, Sample(0));
}

template <class Sample>
Sample* const* channelsOf(const BusBuffers& bus) noexcept;
template <>
float* const* channelsOf<float>(const BusBuffers& bus) noexcept {
  return bus.samples32;
}
template <>
double* const* channelsOf<double>(const BusBuffers& bus) noexcept {
  return bus.samples64;
}

// DISTRIBUTOR: channel m of a branch carries input channel min(m, last) of `from` scaled by the
// master; a branch not live or beyond the strip count carries silence. Every branch carries the
// same samples, so the first one written for a channel (the last bus: in-place hosts share bus 0's
// buffers with the input) is copied to the others. One pass over the buses with the sources looked
// up once: at 64 samples a branch's bookkeeping cost more than its copy.
template <class Sample>
void writeBranches(const AudioBlock& data, AudioWork& work, const BusBuffers* from, int32 active,
                   const Scaling& scaling, int32 offset, int32 n) noexcept {
  Sample* const* ins = from ? channelsOf<Sample>(*from) : nullptr;
  const int32 inCount = ins ? from->numChannels : 0;
  const int32 last = std::max(inCount - 1, 0);
  // Channel m's source and first branch, looked up as the buses reach m: a pass over every bus
  // for the widest one would read each bus twice.
  const Sample* sources[kMaxChannels];
  const Sample* first[kMaxChannels];
  bool firstHeard[kMaxChannels];
  int32 prepared = 0;
  const std::size_t bytes = sizeof(Sample) * static_cast<std::size_t>(n);
  for (int32 l = data.numOutputs - 1; l >= 0; --l) {
    const BusBuffers& bus = data.outputs[l];
    Sample* const* outs = channelsOf<Sample>(bus);
    if (!outs || bus.numChannels <= 0) continue;
    for (; prepared < bus.numChannels; ++prepared) {
      const int32 c = std::min(prepared, last);
      sources[prepared] = c < inCount && (from->silenceFlags >> c & 1u) == 0 && ins[c] ? ins[c] + offset : nullptr;
      first[prepared] = nullptr;
    }
    const bool carries = (work.outputsLive >> l & 1u) != 0 && l < active;
    std::uint64_t written = 0;
    std::uint64_t heard = 0;
    for (int32 m = bus.numChannels - 1; m >= 0; --m) {
      Sample* out = outs[m];
      if (!out) continue;
      out += offset;
      written |= std::uint64_t{1} << m;
      const Sample* in = carries ? sources[m] : nullptr;
      bool nonZero = false;
      if (!in) {
        std::fill(out, out + n, Sample(0));
      } else if (first[m]) {
        if (first[m] != out) std::memmove(out, first[m], bytes);
        nonZero = firstHeard[m];
      } else {
        nonZero = writeScaled(out, in, scaling, n);
        first[m] = out;
        firstHeard[m] = nonZero;
      }
      if (nonZero) heard |= std::uint64_t{1} << m;
    }
    work.written[l] |= written;
    work.heard[l] |= heard;
  }
}

}  // namespace

void Module::processSlice32(AudioBlock& data, int32 offset, int32 length) noexcept {
  processSlice<float>(data, offset, length);
}

void Module::processSlice64(AudioBlock& data, int32 offset, int32 length) noexcept {
  processSlice<double>(data, offset, length);
}

template <class Sample>
void Module::processSlice(AudioBlock& data, int32 offset, int32 length) noexcept {
  AudioWork& work = audioWork;
  const int32 n = length;
  // The strip count is read once per slice: the block is cut wherever a point changes it.
  const int32 active = activeStripCount(parameters.readParameter(kActiveStrips));

  // in(b, c) from the slice's first sample; null reads as silence.
  const auto input = [&](int32 bus, int32 channel) -> const Sample* {
    if (bus >= data.numInputs || (work.inputsLive >> bus & 1u) == 0) return nullptr;
    const BusBuffers& buffers = data.inputs[bus];
    if (channel >= buffers.numChannels || (buffers.silenceFlags >> channel & 1u) != 0) return nullptr;
    Sample* const* channels = channelsOf<Sample>(buffers);
    const Sample* samples = channels ? channels[channel] : nullptr;
    return samples ? samples + offset : nullptr;
  };

  // Run step.
  const Transport* transport = data.transport;
  // Before the transport reaches project time 0 (a pre-roll) a module following it does not run
  // yet; the block is cut where it does.
  const bool running = parameters.readParameter(kFollowTransport) > 0.5
                           ? transport && transport->playing && offset >= work.transportStart
                           : parameters.readParameter(kPlayRecord) > 0.5;
  if (kind == ModuleKind::Player) {
    // Playing may have ended outside any slice (setProcessing or setActive off, a new file
    // installed while the transport started): the open start gets its stop here, first thing.
    closeSyncStart(data, offset, n);
  }
  if (running && !previousRun) {
    if (kind == ModuleKind::Player) {
      runEdges.fetch_add(1, std::memory_order_relaxed);
      player.startAt(sampleCounter, 0);
      sendSync(data, kSyncStartMessage, offset);
      syncStartOpen = true;
      closeSyncStart(data, offset, n);  // a file without frames ends where it starts
    } else if (kind == ModuleKind::Recorder) {
      recorder.startCapture(sampleCounter, projectSampleAt(transport, offset, sampleCounter));
    }
  } else if (!running && previousRun) {
    player.stop();
    if (kind == ModuleKind::Player) {
      runEdges.fetch_add(1, std::memory_order_relaxed);
      closeSyncStart(data, offset, n);
    } else if (kind == ModuleKind::Recorder) {
      recorder.beginTail(sampleCounter, std::max(10.0 * parameters.readParameter(kTailSilenceTime), 0.01),
                         std::max(3600.0 * parameters.readParameter(kMaximumTail), 0.01), -80.0);
    }
  }
  previousRun = running;

  // Engines.
  if (kind == ModuleKind::Player) {
    const auto rendered = static_cast<std::uint32_t>(data.numOutputs > 0 ? data.outputs[0].numChannels : 0);
    player.render(scratchChannels, rendered, static_cast<std::uint32_t>(n), sampleRate, sampleCounter);
    closeSyncStart(data, offset, n);  // at the file's end when it ends in this slice
  } else if (kind == ModuleKind::Recorder) {
    const int32 channels = std::min<int32>(data.numInputs > 0 ? data.inputs[0].numChannels : 0, kMaxChannels);
    for (int32 c = 0; c < channels; ++c) {
      float* copy = scratchChannels[c];
      if (const Sample* in = input(0, c)) {
        if (work.metering) {
          // Its meters read the floats it records, measured as they are copied.
          std::uint32_t top = 0;
          for (int32 k = 0; k < n; ++k) {
            const float value = static_cast<float>(in[k]);
            copy[k] = value;
            top = std::max(top, std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFu);
          }
          meters.raise(static_cast<std::size_t>(c), top);
        } else {
          for (int32 k = 0; k < n; ++k) copy[k] = static_cast<float>(in[k]);
        }
      } else {
        std::fill(copy, copy + n, 0.0f);
      }
    }
    recorder.capture(captureChannels, static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(n),
                     sampleCounter);
  }

  // Before the outputs: an in-place host's outputs share the input's buffers.
  if (work.metering && kind == ModuleKind::Distributor) measureInputs<Sample>(data, offset, n);
  // The meters of the kinds that show what they write are raised by the sample loops as they
  // write it: INPUT, OUTPUT, SUMMING and PLAYER per channel of bus 0, BREAKOUT and FADER BANK per
  // bus (a strip: post-fader, a muted one silence).
  const bool perBus = kind == ModuleKind::Breakout || kind == ModuleKind::FaderBank;
  const bool metersOutputs = work.metering && kind != ModuleKind::Distributor && kind != ModuleKind::Recorder;
  const auto raiseBus = [&](int32 l, const std::uint32_t* peaks, int32 count) {
    if (!perBus) {
      meters.raiseEach(0, peaks, static_cast<std::size_t>(count));
      return;
    }
    std::uint32_t top = 0;
    for (int32 m = 0; m < count; ++m) top = std::max(top, peaks[m]);
    meters.raise(static_cast<std::size_t>(l), top);
  };

  // Outputs.
  const bool usesMaster = kind != ModuleKind::Player && kind != ModuleKind::FaderBank;
  const bool prime = !smoothingPrimed;
  double* curves = work.gainCurve.data();
  Curve master;
  const SmootherWalk masterWalk{
      0, &smoothedMasterGain, active, offset, offset + n, prime, usesMaster ? curves : nullptr};
  walkMaster(work, masterWalk, &master);
  // FADER BANK strips, kStripLanes at a time, walked when the first bus of their group is written; the
  // groups no bus needs only advance their states.
  Curve strips[kStripLanes];
  int32 stripGroup = -1;
  unsigned groupsWalked = 0;
  const auto walkGroup = [&](int32 group, double* groupCurves) {
    const auto first = static_cast<std::size_t>(group) * kStripLanes;
    const SmootherWalk stripWalk{
        1 + first, smoothedStripGains + first, active, offset, offset + n, prime, groupCurves};
    walkStrips(work, stripWalk, strips);
    stripGroup = group;
    groupsWalked |= 1u << group;
  };

  // Hosts may process in place: output bus l channel m then shares its buffer with input bus l
  // channel m. Writing buses and channels from the last to the first means an output that reads
  // another input channel (Summing and Distributor from a mono input, Distributor and Breakout
  // branches) always reads it before the output sharing that buffer overwrites it.
  // Output channel m reads input channel m of one bus: FADER BANK its own bus, INPUT, OUTPUT and
  // RECORDER bus 0. Those buses are written a bus per call.
  const bool direct = kind == ModuleKind::FaderBank || kind == ModuleKind::Input || kind == ModuleKind::Output ||
                      kind == ModuleKind::Recorder;
  // SUMMING's sources: channel m of each of the first `active` input buses that are live (its last
  // channel when it has fewer), unless absent or flagged silent. When all of those buses are live,
  // the mix reads them straight from the host's buses and checks them itself as it goes, at no
  // cost beside its additions; it hands back an output channel it cannot do so, gathered here.
  const int32 summedBuses = kind == ModuleKind::Summing ? std::max(std::min(data.numInputs, active), 0) : 0;
  const std::uint64_t summedMask = summedBuses >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << summedBuses) - 1;
  const bool summedLive = (work.inputsLive & summedMask) == summedMask;
  const auto liveInput = [&](int32 b) -> const BusBuffers* {
    return b < data.numInputs && (work.inputsLive >> b & 1u) != 0 ? &data.inputs[b] : nullptr;
  };
  const BusBuffers* const firstInput = liveInput(0);
  const Scaling masterScaling = scalingOf(master, curves);
  // Output channel m of SUMMING; measuring, `peak` is raised to what it writes.
  const auto writeSummed = [&](Sample* out, int32 m, std::uint32_t* peak) -> bool {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (std::is_same_v<Sample, float>) {
      if (summedLive && kHasAvx2) {
        const int32 mixed = peak ? loops::writeBusMix(out, data.inputs, summedBuses, m, offset, masterScaling, n, *peak)
                                 : loops::writeBusMix(out, data.inputs, summedBuses, m, offset, masterScaling, n);
        if (mixed >= 0) return mixed != 0;
      }
    }
#endif
    const Sample* sources[kMaxBuses];
    int32 count = 0;
    for (int32 b = 0; b < summedBuses; ++b) {
      const BusBuffers& from = data.inputs[b];
      Sample* const* ins = channelsOf<Sample>(from);
      if ((work.inputsLive >> b & 1u) == 0 || from.numChannels <= 0 || !ins) continue;
      const int32 c = std::min(m, from.numChannels - 1);
      if (ins[c] && (from.silenceFlags >> c & 1u) == 0) sources[count++] = ins[c] + offset;
    }
    if (peak) return writeMix(out, sources, count, work.mix.data(), masterScaling, n, *peak);
    return writeMix(out, sources, count, work.mix.data(), masterScaling, n);
  };
  if (kind == ModuleKind::Distributor) writeBranches<Sample>(data, work, firstInput, active, masterScaling, offset, n);
  // Output bus l, by the general route.
  const auto writeBus = [&](int32 l) {
    const BusBuffers& bus = data.outputs[l];
    Sample* const* channels = channelsOf<Sample>(bus);
    if (!channels || bus.numChannels <= 0) return;
    const bool live = (work.outputsLive >> l) & 1u;
    Curve gain = master;
    const double* curve = curves;
    if (live && kind == ModuleKind::FaderBank) {
      if (l / kStripLanes != stripGroup) walkGroup(l / kStripLanes, curves);
      gain = strips[l % kStripLanes];
      curve = curves + static_cast<std::size_t>(l % kStripLanes) * work.curveStride;
    }
    if (direct) {
      // A bus not live reads silence.
      const BusBuffers* fromBus = !live ? nullptr : kind == ModuleKind::FaderBank ? liveInput(l) : firstInput;
      const BusChannels<Sample> pairs{channels,
                                      bus.numChannels,
                                      fromBus ? channelsOf<Sample>(*fromBus) : nullptr,
                                      fromBus ? fromBus->numChannels : 0,
                                      fromBus ? fromBus->silenceFlags : 0,
                                      offset};
      const Scaling scaling = kind == ModuleKind::FaderBank ? scalingOf(gain, curve) : masterScaling;
      if (metersOutputs && (perBus || l == 0)) {
        std::uint32_t peaks[kMaxChannels];
        const ChannelRun run = writeChannels(pairs, scaling, n, peaks);
        work.written[l] |= run.written;
        work.heard[l] |= run.heard;
        raiseBus(l, peaks, bus.numChannels);
        return;
      }
      const ChannelRun run = writeChannels(pairs, scaling, n);
      work.written[l] |= run.written;
      work.heard[l] |= run.heard;
      return;
    }
    // The general route's peaks, when its meters show this bus.
    std::uint32_t peaks[kMaxChannels];
    std::uint32_t* const measured = metersOutputs && (perBus || l == 0) ? peaks : nullptr;
    for (int32 m = bus.numChannels - 1; m >= 0; --m) {
      Sample* out = channels[m];
      if (!out) continue;
      out += offset;
      bool nonZero = false;
      const Sample* source = nullptr;
      bool summing = false;
      if (live) {
        switch (kind) {
          case ModuleKind::Summing: summing = true; break;
          case ModuleKind::Breakout:
            if (l < active) source = input(0, l);
            break;
          default: break;  // Player
        }
      }
      std::uint32_t* const peak = measured ? measured + m : nullptr;
      if (peak) *peak = 0;
      if (live && kind == ModuleKind::Player && l == 0) {
        const auto* rendered = static_cast<const float*>(scratchChannels[m]);
        nonZero = peak ? loops::writeRendered(out, rendered, n, *peak) : loops::writeRendered(out, rendered, n);
      } else if (summing) {
        nonZero = writeSummed(out, m, peak);
      } else if (source) {
        nonZero = peak ? writeScaled(out, source, scalingOf(gain, curve), n, *peak)
                       : writeScaled(out, source, scalingOf(gain, curve), n);
      } else {
        writeZeros(out, n);
      }
      work.written[l] |= std::uint64_t{1} << m;
      if (nonZero) work.heard[l] |= std::uint64_t{1} << m;
    }
    if (measured) {
      // Absent channels were not written: they read nothing.
      for (int32 m = 0; m < bus.numChannels; ++m) {
        if (!channels[m]) peaks[m] = 0;
      }
      raiseBus(l, peaks, bus.numChannels);
    }
  };
  if (kind == ModuleKind::FaderBank) {
    // With float samples on AVX2 or AVX-512 a group of strips is written in one flattened call, with
    // nothing per bus but its pointers and scaling; at 64 samples, and in the short slices of a
    // block cut by points, the general route's per-bus bookkeeping cost more than the samples.
    // Buses only read their own input bus, so the order of the groups is free; the last comes first.
    for (int32 group = (data.numOutputs - 1) / kStripLanes; data.numOutputs > 0 && group >= 0; --group) {
      const int32 first = group * kStripLanes;
      const int32 last = std::min(first + kStripLanes, data.numOutputs) - 1;
      const std::uint64_t buses = ((std::uint64_t{1} << (last - first + 1)) - 1) << first;
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (std::is_same_v<Sample, float>) {
        if (kHasAvx2 && (work.outputsLive & buses) != 0) {
          walkGroup(group, curves);
          Scaling scalings[kStripLanes];
          for (int32 i = 0; i < kStripLanes; ++i) {
            scalings[i] = scalingOf(strips[i], curves + static_cast<std::size_t>(i) * work.curveStride);
          }
          if (metersOutputs) {
            std::uint32_t peaks[kStripLanes];
            loops::writeStripGroup(data, work.inputsLive, work.outputsLive, first, last, scalings, offset, n,
                                   work.written, work.heard, peaks);
            meters.raiseEach(static_cast<std::size_t>(first), peaks, static_cast<std::size_t>(last - first + 1));
            continue;
          }
          loops::writeStripGroup(data, work.inputsLive, work.outputsLive, first, last, scalings, offset, n,
                                 work.written, work.heard);
          continue;
        }
      }
#endif
      for (int32 l = last; l >= first; --l) writeBus(l);
    }
  } else {
    for (int32 l = kind == ModuleKind::Distributor ? -1 : data.numOutputs - 1; l >= 0; --l) writeBus(l);
  }
  constexpr int32 kGroups = static_cast<int32>(kMaxStrips) / kStripLanes;
  for (int32 group = 0; kind == ModuleKind::FaderBank && group < kGroups; ++group) {
    if ((groupsWalked >> group & 1u) == 0) walkGroup(group, nullptr);
  }
  smoothingPrimed = true;
}

template <class Sample>
void Module::measureInputs(const AudioBlock& data, int32 offset, int32 n) noexcept {
  if (data.numInputs <= 0 || (audioWork.inputsLive & 1u) == 0) return;
  const BusBuffers& bus = data.inputs[0];
  const int32 channels = std::min<int32>(bus.numChannels, kMaxChannels);
  Sample* const* ins = channelsOf<Sample>(bus);
  for (int32 c = 0; ins && c < channels; ++c) {
    if (ins[c] && (bus.silenceFlags >> c & 1u) == 0) {
      meters.raise(static_cast<std::size_t>(c), loops::peakBits(ins[c] + offset, n));
    }
  }
}

template void Module::measureInputs<float>(const AudioBlock&, int32, int32) noexcept;
template void Module::measureInputs<double>(const AudioBlock&, int32, int32) noexcept;

void Module::closeSyncStart(AudioBlock& data, int32 offset, int32 length) noexcept {
  if (!syncStartOpen || player.playing.load()) return;
  syncStartOpen = false;
  const std::uint64_t end = player.endSample.load();
  int32 at = offset;
  if (sampleCounter <= end && end < sampleCounter + static_cast<std::uint64_t>(length)) {
    at = offset + static_cast<int32>(end - sampleCounter);
  }
  sendSync(data, kSyncStopMessage, at);
}

template void Module::processSlice<float>(AudioBlock&, int32, int32) noexcept;
template void Module::processSlice<double>(AudioBlock&, int32, int32) noexcept;

}  // namespace varnolith::plugins
