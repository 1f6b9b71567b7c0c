// The fixed workloads of the process benchmark and of the instruction counts: the same layouts,
// parameters, input samples and point sets in both, so a count and a timing speak of one thing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "support/process_block.h"

namespace varnolith::bench {

using Steinberg::int32;
using Steinberg::IPtr;
using Steinberg::Vst::ParamID;
using varnolith::plugins::ModuleKind;
using varnolith::plugins::UtilityPlugin;

struct Layout {
  ModuleKind kind;
  int32 inputBuses;
  int32 inputChannels;
  int32 outputBuses;
  int32 outputChannels;
  double stripGain = -1.0;  // normalized; below 0 the strips stay at 0 dB
  const char* key = "";     // short name of the workload in the counts
};

// FADER BANK 64 stereo strips, SUMMING 64 stereo inputs, DISTRIBUTOR 64 stereo outputs, INPUT 64
// channels, and the FADER BANK again with every strip off 0 dB (at 0 dB a float host's samples
// are scaled in float arithmetic, which gives the same bits for less work).
inline constexpr Layout kLayouts[] = {
    {ModuleKind::FaderBank, 64, 2, 64, 2, -1.0, "fader-bank-0dB"},
    {ModuleKind::Summing, 64, 2, 1, 2, -1.0, "summing"},
    {ModuleKind::Distributor, 1, 2, 64, 2, -1.0, "distributor"},
    {ModuleKind::Input, 1, 64, 1, 64, -1.0, "input"},
    {ModuleKind::FaderBank, 64, 2, 64, 2, 0.8, "fader-bank-8.4dB"},
};

// The layouts the sliced workload runs on, and its block: kSlicedPoints points over 64 or 512
// distinct offsets of a kSlicedBlock-sample block.
inline constexpr int kSlicedLayouts[] = {0, 3, 4};
inline constexpr int32 kSlicedBlock = 512;
inline constexpr int32 kSlicedPoints = 4096;

// A processing plug-in with every bus active, all strips in use and a ramp-free steady state.
struct Rig {
  IPtr<UtilityPlugin> plugin;
  testing::ProcessBlock block;
  Layout layout;
  std::vector<float> aligned;  // alignChannels' storage

  Rig(const Layout& l, int32 blockSize) : block(Steinberg::Vst::kSample32, blockSize), layout(l) {
    using namespace Steinberg::Vst;
    plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(l.kind));
    plugin->initialize(testing::makeHostObject<testing::HostApplication>().get());
    ProcessSetup setup{kRealtime, kSample32, blockSize, 48000.0};
    plugin->setupProcessing(setup);
    for (BusDirection dir : {kInput, kOutput}) {
      for (int32 i = 0; i < plugin->getBusCount(kAudio, dir); ++i) plugin->activateBus(kAudio, dir, i, true);
    }
    plugin->setParamNormalized(plugins::kActiveStrips, 1.0);
    plugin->setParamNormalized(plugins::kGain, 0.8);
    for (ParamID i = 0; l.stripGain >= 0.0 && i < 64; ++i) {
      plugin->setParamNormalized(plugins::kFaderGainBase + i, l.stripGain);
    }
    plugin->setActive(true);
    plugin->setProcessing(true);
    for (int32 b = 0; b < l.inputBuses; ++b) block.addInput(l.inputChannels);
    for (int32 b = 0; b < l.outputBuses; ++b) block.addOutput(l.outputChannels);
    for (int32 b = 0; b < l.inputBuses; ++b) {
      for (int32 c = 0; c < l.inputChannels; ++c) {
        for (int32 k = 0; k < blockSize; ++k) block.setIn(b, c, k, ((k * 31 + c * 7 + b) % 200 - 100) * 0.004);
      }
    }
  }
  ~Rig() {
    plugin->setProcessing(false);
    plugin->setActive(false);
    plugin->terminate();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Channels read plus channels written: the benchmark's memcpy moves as many bytes.
  std::size_t channels() const {
    return static_cast<std::size_t>(layout.inputBuses * layout.inputChannels +
                                    layout.outputBuses * layout.outputChannels);
  }
  std::size_t bytesPerBlock(int32 n) const { return channels() * static_cast<std::size_t>(n) * sizeof(float); }

  // Moves every channel of `data` into storage of our own whose channels start on 64-byte
  // boundaries (a host's buffers need not), keeping the input samples.
  void alignChannels(Steinberg::Vst::ProcessData& data, int32 n) {
    const std::size_t stride = (static_cast<std::size_t>(n) * sizeof(float) + 63) / 64 * 64;
    aligned.assign(channels() * stride / sizeof(float) + 64 / sizeof(float), 0.0f);
    auto at = reinterpret_cast<std::uintptr_t>(aligned.data());
    at = (at + 63) / 64 * 64;
    for (auto [buses, count] : {std::pair{data.inputs, data.numInputs}, std::pair{data.outputs, data.numOutputs}}) {
      for (int32 b = 0; b < count; ++b) {
        for (int32 c = 0; c < buses[b].numChannels; ++c) {
          auto* channel = reinterpret_cast<float*>(at);
          std::memcpy(channel, buses[b].channelBuffers32[c], static_cast<std::size_t>(n) * sizeof(float));
          buses[b].channelBuffers32[c] = channel;
          at += stride;
        }
      }
    }
  }

  // The floor of the block's work in its own buffers: one memcpy per channel written from the
  // channel it is made from (a SUMMING output takes each of its inputs in turn, so every input is
  // read once), as many calls as the kind has (input, output) channel pairs.
  static void copyFloor(const Steinberg::Vst::ProcessData& data) {
    const int32 pairs = std::max(data.numInputs, data.numOutputs);
    const std::size_t bytes = static_cast<std::size_t>(data.numSamples) * sizeof(float);
    for (int32 p = 0; p < pairs; ++p) {
      const auto& in = data.inputs[std::min(p, data.numInputs - 1)];
      const auto& out = data.outputs[std::min(p, data.numOutputs - 1)];
      for (int32 c = 0; c < out.numChannels; ++c) {
        std::memcpy(out.channelBuffers32[c], in.channelBuffers32[std::min(c, in.numChannels - 1)], bytes);
      }
    }
  }

  // kSlicedPoints points over `offsets` distinct offsets of the block, moving the master gain and,
  // on a FADER BANK, the strip gains, each to a value different from the one before.
  void addSlicedPoints(int32 offsets) {
    for (int32 i = 0; i < kSlicedPoints; ++i) {
      const ParamID id = layout.kind == ModuleKind::FaderBank ? plugins::kFaderGainBase + static_cast<ParamID>(i % 64)
                                                              : plugins::kGain;
      block.changes->add(id, (i % offsets) * (kSlicedBlock / offsets), 0.7 + 0.2 * ((i * 37) % 101) / 100.0);
    }
  }
};

}  // namespace varnolith::bench
