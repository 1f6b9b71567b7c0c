// FADER BANK routing in a steady state: output bus l is input bus l times strip l's gain, and
// silence (zeros, flag set) where output bus l or input bus l is not active, or an input channel
// is missing, null or flagged silent. Float hosts on wide machines write a group of 16 strips all
// flat in one call; a group with a ramping strip, double hosts and the baseline loops go bus by
// bus. Every route must give the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "params/gain_law.h"
#include "params/parameter_ids.h"
#include "plugin/process_harness.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::kActiveStrips;
using plugins::kFaderGainBase;
using plugins::linearGain;

constexpr int32 kBuses = 64;
constexpr int32 kBlock = 96;

struct RoutingCase {
  const char* name;
  std::vector<int32> deadOutputs;  // output buses deactivated
  std::vector<int32> deadInputs;   // input buses deactivated, their outputs active
  int32 monoInput = -1;            // an input bus with one channel only
  int32 nullChannel = -1;          // an input bus whose channel 0 pointer is null
  int32 flaggedInput = -1;         // an input bus whose channel 1 is flagged silent (samples not zero)
  int32 rampingStrip = -1;         // a strip with a gain point inside the checked block
};

const RoutingCase kCases[] = {
    {"AllActive", {}, {}},
    // One in each group, the first, middle and last buses of a group among them.
    {"OutputsOff", {3, 17, 40, 63}, {}},
    {"InputsOff", {}, {5, 33}},
    {"MissingNullAndFlaggedChannels", {}, {}, 9, 22, 50},
    // Group 1 goes bus by bus, with its own dead buses and flagged channel; the others stay flat.
    {"OneStripRamping", {18, 44}, {27, 60}, -1, -1, 30, 20},
};

// Strip gains: every fifth at 0 dB (scaled in float by a float host), the others off it.
double stripNormalized(int32 l) { return l % 5 == 0 ? 15.0 / 17.0 : 0.3 + 0.6 * ((l * 37) % 64) / 64.0; }

// Never zero, different for every bus, channel and sample.
double inputSample(int32 b, int32 c, int32 k) { return (((k * 31 + c * 7 + b * 13) % 200) - 100.5) * 0.004; }

bool contains(const std::vector<int32>& list, int32 value) {
  for (int32 v : list) {
    if (v == value) return true;
  }
  return false;
}

class FaderRouting : public ::testing::TestWithParam<std::tuple<int, int32>> {};

TEST_P(FaderRouting, EveryOutputIsItsInputTimesItsStripOrSilence) {
  const RoutingCase& c = kCases[std::get<0>(GetParam())];
  const int32 size = std::get<1>(GetParam());
  ProcessHarness h(ModuleKind::FaderBank, size, kBlock);
  ASSERT_TRUE(h.ok);
  ASSERT_EQ(h.plugin->getBusCount(kAudio, kInput), kBuses);
  ASSERT_EQ(h.plugin->getBusCount(kAudio, kOutput), kBuses);

  // Buses change while the plug-in is off, as a host does it.
  h.plugin->setProcessing(false);
  h.plugin->setActive(false);
  h.activateAll(kInput);
  h.activateAll(kOutput);
  for (int32 l : c.deadOutputs) ASSERT_EQ(h.plugin->activateBus(kAudio, kOutput, l, false), kResultTrue);
  for (int32 l : c.deadInputs) ASSERT_EQ(h.plugin->activateBus(kAudio, kInput, l, false), kResultTrue);
  h.plugin->setParamNormalized(kActiveStrips, 1.0);
  for (int32 l = 0; l < kBuses; ++l) h.plugin->setParamNormalized(kFaderGainBase + l, stripNormalized(l));
  ASSERT_EQ(h.plugin->setActive(true), kResultOk);
  ASSERT_EQ(h.plugin->setProcessing(true), kResultOk);

  for (int32 b = 0; b < kBuses; ++b) {
    h.block.addInput(b == c.monoInput ? 1 : 2);
    h.block.addOutput(2);
  }
  // The settled gains. Both ways of scaling a float host's samples are taken: some gains are
  // floats, most are not.
  std::vector<double> gains(kBuses);
  for (int32 l = 0; l < kBuses; ++l) {
    const double g = gains[static_cast<std::size_t>(l)] = linearGain(h.stored(kFaderGainBase + l));
    ASSERT_EQ(static_cast<double>(static_cast<float>(g)) == g, l % 5 == 0) << "strip " << l << " gain " << g;
  }

  const auto fillInputs = [&](int32 salt) {
    for (int32 b = 0; b < kBuses; ++b) {
      for (int32 ch = 0; ch < (b == c.monoInput ? 1 : 2); ++ch) {
        for (int32 k = 0; k < kBlock; ++k) h.block.setIn(b, ch, k, inputSample(b + salt, ch, k));
      }
    }
  };
  // A few blocks first: every smoother primed and settled before the block checked.
  for (int32 salt = 1; salt <= 3; ++salt) {
    fillInputs(salt);
    ASSERT_EQ(h.run(kBlock), kResultOk);
  }

  fillInputs(0);
  h.block.fillOutputs(9.0);
  h.block.changes->clear();
  const int32 rampAt = kBlock / 3;
  if (c.rampingStrip >= 0) h.block.changes->add(kFaderGainBase + c.rampingStrip, rampAt, 0.2);
  ProcessData& data = h.block.data(kBlock);
  for (int32 b = 0; b < kBuses; ++b) data.inputs[b].silenceFlags = b == c.flaggedInput ? 2u : 0u;
  if (c.nullChannel >= 0) {
    if (size == kSample64) {
      data.inputs[c.nullChannel].channelBuffers64[0] = nullptr;
    } else {
      data.inputs[c.nullChannel].channelBuffers32[0] = nullptr;
    }
  }
  ASSERT_EQ(h.plugin->process(data), kResultOk);

  // An input sample as the plug-in reads it.
  const auto in = [&](int32 b, int32 ch, int32 k) {
    return size == kSample32 ? static_cast<double>(h.block.in32(b, ch)[k]) : h.block.in64(b, ch)[k];
  };
  int mismatches = 0;
  for (int32 l = 0; l < kBuses; ++l) {
    const double gain = gains[static_cast<std::size_t>(l)];
    std::uint64_t silent = 0;
    for (int32 m = 0; m < 2; ++m) {
      const bool heard = !contains(c.deadOutputs, l) && !contains(c.deadInputs, l) &&
                         !(l == c.monoInput && m == 1) && !(l == c.nullChannel && m == 0) &&
                         !(l == c.flaggedInput && m == 1);
      if (!heard) silent |= std::uint64_t{1} << m;
      if (l == c.rampingStrip) {
        // Only that it ramps from its settled gain: finite, not zero, off the old gain by the end.
        for (int32 k = 0; k < kBlock; ++k) {
          const double got = h.block.out(l, m, k);
          ASSERT_TRUE(std::isfinite(got) && got != 0.0) << "ramping bus " << l << " channel " << m << " sample " << k;
        }
        EXPECT_NE(h.block.out(l, m, kBlock - 1), asWritten(in(l, m, kBlock - 1) * gain, size))
            << "strip " << l << " did not ramp";
        continue;
      }
      for (int32 k = 0; k < kBlock; ++k) {
        const double expected = heard ? asWritten(in(l, m, k) * gain, size) : 0.0;
        const double got = h.block.out(l, m, k);
        if (std::memcmp(&expected, &got, sizeof got) != 0 && mismatches++ < 8) {
          ADD_FAILURE() << "bus " << l << " channel " << m << " sample " << k << ": " << got << " instead of "
                        << expected;
        }
      }
    }
    EXPECT_EQ(h.block.outputBus(l).silenceFlags, silent) << "bus " << l;
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaderRouting,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kCases))),
                                            ::testing::Values(kSample32, kSample64)),
                         [](const auto& param) {
                           return std::string(kCases[std::get<0>(param.param)].name) + "_" +
                                  formatName(std::get<1>(param.param));
                         });

}  // namespace
}  // namespace varnolith::testing
