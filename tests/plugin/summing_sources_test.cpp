// SUMMING from 32-bit buses: however the sources are laid out (a mono bus, a channel flagged
// silent, absent pointers, an output starting inside or before a source, in place), every output
// sample is the plain sum in bus order of the inputs as they were before the block, times the
// master gain, to the bit. Odd layouts must leave the mix that reads straight from the host's
// buses for the gathered one without a trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "params/parameter_ids.h"
#include "plugin/process_harness.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::kActiveStrips;
using plugins::kGain;

enum class Layout {
  Plain,               // every summed bus stereo, separate buffers
  MonoBus,             // bus 2 mono: its channel 0 feeds both outputs (a second pointer past it)
  FlaggedChannel,      // bus 2 channel 1 flagged silent, holding large samples
  NullChannel,         // bus 2 channel 1 pointer null
  NullBus,             // bus 2 channelBuffers32 null
  OutputInsideInput,   // output channel 0 starts 3 samples into bus 2 channel 0
  OutputBeforeInput,   // bus 2 channel 0 starts 3 samples into output channel 0
  InPlace,             // output channel m is input bus 0 channel m
  NullOutputChannel,   // output channel 1 pointer null: channel 0 is still written
};

struct Row {
  const char* name;
  Layout layout;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {"Plain", Layout::Plain},
    {"MonoBus", Layout::MonoBus},
    {"FlaggedChannel", Layout::FlaggedChannel},
    {"NullChannel", Layout::NullChannel},
    {"NullBus", Layout::NullBus},
    {"OutputInsideInput", Layout::OutputInsideInput},
    {"OutputBeforeInput", Layout::OutputBeforeInput},
    {"InPlace", Layout::InPlace},
    {"NullOutputChannel", Layout::NullOutputChannel},
};

constexpr int32 kBuses = 6;     // the last one beyond the strip count: never summed
constexpr int32 kActive = 5;
constexpr int32 kOddBus = 2;    // in the middle, so the buses before it have been read already
constexpr float kLoud = 1e30f;  // in every sample that must not be heard
constexpr int32 kSizes[] = {1, 7, 16, 64, 100, 200, 33, 129};
constexpr int32 kQuietSize = 7;  // a block of silent inputs, for the output silence flags

// Master gain points of block i: none, or two moving the gain off its resting value.
std::vector<std::pair<int32, double>> gainPoints(bool automated, int32 i, int32 n) {
  if (!automated) return {};
  std::vector<std::pair<int32, double>> points{{0, 0.70 + 0.02 * i}};
  if (n / 2 > 0) points.emplace_back(n / 2, 0.92 - 0.03 * i);
  return points;
}

void setUp(ProcessHarness& h) {
  h.activateAll(kInput);
  h.activateAll(kOutput);
  h.plugin->setParamNormalized(kActiveStrips, (kActive - 1) / 63.0);
  h.plugin->setParamNormalized(kGain, 0.8);  // -8.4 dB
}

// The master gain of every sample, from a 64-bit instance summing a single bus of 1.0: the same
// points on the same blocks give the same curve, and 1.0 × g is g exactly.
std::vector<std::vector<double>> masterGains(bool automated) {
  ProcessHarness h(ModuleKind::Summing, kSample64);
  EXPECT_TRUE(h.ok);
  setUp(h);
  h.block.addInput(1);
  h.block.addOutput(1);
  std::vector<std::vector<double>> gains;
  for (int32 i = 0; i < static_cast<int32>(std::size(kSizes)); ++i) {
    const int32 n = kSizes[i];
    for (int32 k = 0; k < n; ++k) h.block.setIn(0, 0, k, 1.0);
    h.block.changes->clear();
    for (const auto& [offset, value] : gainPoints(automated, i, n)) h.block.changes->add(kGain, offset, value);
    EXPECT_EQ(h.run(n), kResultOk);
    auto& g = gains.emplace_back();
    for (int32 k = 0; k < n; ++k) g.push_back(h.block.out(0, 0, k));
  }
  return gains;
}

class SummingSources : public ::testing::TestWithParam<std::tuple<Row, bool>> {};

TEST_P(SummingSources, EveryLayoutGivesThePlainSumsBits) {
  const auto [row, automated] = GetParam();
  const std::vector<std::vector<double>> gains = masterGains(automated);
  // The curve path runs only when the gain moves inside a block; otherwise it is the resting gain.
  if (automated) {
    ASSERT_NE(gains.back().front(), gains.back().back());
  } else {
    for (const auto& block : gains) {
      for (double g : block) ASSERT_EQ(g, plugins::linearGain(0.8));
    }
  }
  ProcessHarness h(ModuleKind::Summing, kSample32);
  ASSERT_TRUE(h.ok);
  setUp(h);
  for (int32 b = 0; b < kBuses; ++b) h.block.addInput(row.layout == Layout::MonoBus && b == kOddBus ? 1 : 2);
  h.block.addOutput(2);
  std::mt19937 random(77u);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> loud(512, kLoud);

  for (int32 i = 0; i < static_cast<int32>(std::size(kSizes)); ++i) {
    const int32 n = kSizes[i];
    ProcessData& data = h.block.data(n);
    // The host's pointers as this layout hands them over.
    std::array<std::array<float*, 2>, kBuses> ins{};
    for (int32 b = 0; b < kBuses; ++b) {
      for (int32 c = 0; c < data.inputs[b].numChannels; ++c) ins[b][c] = h.block.in32(b, c);
    }
    std::array<float*, 2> outs{h.block.out32(0, 0), h.block.out32(0, 1)};
    float* const odd = h.block.in32(kOddBus, 0);
    switch (row.layout) {
      // The host's array may go on past the bus's channels: nothing there may be read.
      case Layout::MonoBus: ins[kOddBus][1] = loud.data(); break;
      case Layout::FlaggedChannel: data.inputs[kOddBus].silenceFlags = 1u << 1; break;
      case Layout::NullChannel: ins[kOddBus][1] = nullptr; break;
      case Layout::OutputInsideInput: outs[0] = odd + 3; break;
      case Layout::OutputBeforeInput:
        outs[0] = odd;
        ins[kOddBus][0] = odd + 3;
        break;
      case Layout::InPlace: outs = ins[0]; break;
      case Layout::NullOutputChannel: outs[1] = nullptr; break;
      default: break;
    }
    for (int32 b = 0; b < kBuses; ++b) data.inputs[b].channelBuffers32 = ins[b].data();
    if (row.layout == Layout::NullBus) data.inputs[kOddBus].channelBuffers32 = nullptr;
    data.outputs[0].channelBuffers32 = outs.data();

    // Markers first: where an output shares storage with an input, the input's samples win.
    for (float* out : outs) {
      if (out) std::fill(out, out + n, 9.0f);
    }
    for (int32 b = 0; b < kBuses; ++b) {
      for (int32 c = 0; c < data.inputs[b].numChannels; ++c) {
        if (!ins[b][c]) continue;
        const bool unheard = b >= kActive || (data.inputs[b].silenceFlags >> c & 1u) != 0;
        for (int32 k = 0; k < n; ++k) ins[b][c][k] = unheard ? kLoud : n == kQuietSize ? 0.0f : sample(random);
      }
    }
    // What each output channel sums, copied before the block: an output overlapping a source
    // must not change what the sum reads.
    std::array<std::vector<std::vector<float>>, 2> sources;
    for (int32 m = 0; m < 2; ++m) {
      for (int32 b = 0; b < kActive; ++b) {
        const AudioBusBuffers& bus = data.inputs[b];
        if (!bus.channelBuffers32 || bus.numChannels <= 0) continue;
        const int32 c = std::min(m, bus.numChannels - 1);
        const float* from = bus.channelBuffers32[c];
        if (from && (bus.silenceFlags >> c & 1u) == 0) sources[m].emplace_back(from, from + n);
      }
    }
    h.block.changes->clear();
    for (const auto& [offset, value] : gainPoints(automated, i, n)) h.block.changes->add(kGain, offset, value);
    ASSERT_EQ(h.plugin->process(data), kResultOk);

    std::uint64_t silent = 0;
    std::uint64_t present = 0;  // the channels with a buffer, whose flags say something
    int mismatches = 0;
    for (int32 m = 0; m < 2; ++m) {
      if (!outs[m]) continue;
      present |= std::uint64_t{1} << m;
      bool heard = false;
      for (int32 k = 0; k < n; ++k) {
        double sum = 0.0;
        for (const std::vector<float>& source : sources[m]) sum += static_cast<double>(source[k]);
        const auto expected = static_cast<float>(asWritten(sum * gains[i][k], kSample32));
        const float got = outs[m][k];
        heard |= expected != 0.0f;
        if (std::memcmp(&expected, &got, sizeof got) != 0 && mismatches++ < 5) {
          ADD_FAILURE() << "block of " << n << ", channel " << m << ", sample " << k << ": " << got << " instead of "
                        << expected;
        }
      }
      if (!heard) silent |= std::uint64_t{1} << m;
    }
    ASSERT_EQ(mismatches, 0) << "block of " << n << " samples";
    EXPECT_EQ(data.outputs[0].silenceFlags & present, silent) << "block of " << n << " samples";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SummingSources, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "_Automated" : "_Constant");
                         });

}  // namespace
}  // namespace varnolith::testing
