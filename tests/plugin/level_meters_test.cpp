// The level meters: each kind's meters hold the largest magnitude of what its channels carried,
// and nothing is measured while no view shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "params/parameter_ids.h"
#include "plugin/process_harness.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::DecodedAudio;
using plugins::kActiveStrips;
using plugins::kFaderGainBase;
using plugins::kFaderMuteBase;
using plugins::kFollowTransport;
using plugins::kGain;
using plugins::kPlayRecord;
using plugins::LevelMeters;

// Not a multiple of any vector: the loops' ends are measured too.
constexpr int32 kBlock = 250;

// Which samples a kind's meters read.
enum class Source { OutputChannels, OutputBuses, InputChannels };

struct MeterCase {
  ModuleKind kind;
  int32 inputBuses, inputChannels, outputBuses, outputChannels;
  Source source;
};

// Channel c of bus b: a signal whose largest magnitude is a negative sample, so a meter that
// drops the sign reads low.
double signal(int32 bus, int32 channel, int32 k) {
  const double amplitude = 0.05 + 0.07 * channel + 0.011 * bus;
  return amplitude * (((k * 37 + channel) % 101) - 60) / 60.0;
}

// A magnitude as the meters keep it: a float, a double rounded up to the next one.
float asPeak(double magnitude) {
  float narrowed = static_cast<float>(magnitude);
  if (static_cast<double>(narrowed) < magnitude) narrowed = std::nextafter(narrowed, HUGE_VALF);
  return narrowed;
}

double outputPeak(ProcessBlock& block, int32 bus, int32 channel) {
  double peak = 0.0;
  for (int32 k = 0; k < kBlock; ++k) peak = std::max(peak, std::fabs(block.out(bus, channel, k)));
  return peak;
}

std::vector<float> expectedPeaks(const MeterCase& c, ProcessBlock& block, int32 sampleSize) {
  std::vector<float> peaks(LevelMeters::kMeters, 0.0f);
  switch (c.source) {
    case Source::OutputChannels:
      for (int32 m = 0; m < c.outputChannels; ++m) peaks[m] = asPeak(outputPeak(block, 0, m));
      break;
    case Source::OutputBuses:
      for (int32 l = 0; l < c.outputBuses; ++l) {
        double peak = 0.0;
        for (int32 m = 0; m < c.outputChannels; ++m) peak = std::max(peak, outputPeak(block, l, m));
        peaks[l] = asPeak(peak);
      }
      break;
    case Source::InputChannels:
      for (int32 m = 0; m < c.inputChannels; ++m) {
        double peak = 0.0;
        for (int32 k = 0; k < kBlock; ++k) peak = std::max(peak, std::fabs(signal(0, m, k)));
        // What the host handed in: float hosts hold the signal as floats.
        // Float hosts hand floats in, and the RECORDER meters the floats it records.
        const bool floats = sampleSize == kSample32 || c.kind == ModuleKind::Recorder;
        peaks[m] = asPeak(floats ? static_cast<float>(peak) : peak);
      }
      break;
  }
  return peaks;
}

std::vector<float> takeAll(UtilityPlugin& plugin) {
  std::vector<float> peaks;
  for (std::size_t m = 0; m < LevelMeters::kMeters; ++m) peaks.push_back(plugin.meters.take(m));
  return peaks;
}

const std::vector<float> kSilent(LevelMeters::kMeters, 0.0f);

class LevelMeterKinds : public ::testing::TestWithParam<int32> {};

TEST_P(LevelMeterKinds, PeaksAreTheLargestMagnitudeOfWhatEachMeterReads) {
  const MeterCase cases[] = {
      {ModuleKind::Input, 1, 4, 1, 4, Source::OutputChannels},
      {ModuleKind::Output, 1, 3, 1, 3, Source::OutputChannels},
      {ModuleKind::Summing, 3, 2, 1, 2, Source::OutputChannels},
      {ModuleKind::Player, 0, 0, 1, 2, Source::OutputChannels},
      {ModuleKind::Breakout, 1, 4, 4, 1, Source::OutputBuses},
      {ModuleKind::FaderBank, 4, 2, 4, 2, Source::OutputBuses},
      {ModuleKind::Distributor, 1, 2, 3, 2, Source::InputChannels},
      {ModuleKind::Recorder, 1, 3, 1, 3, Source::InputChannels},
  };
  for (const MeterCase& c : cases) {
    SCOPED_TRACE(kindName(c.kind));
    ProcessHarness h(c.kind, GetParam());
    ASSERT_TRUE(h.ok);
    h.activateAll(kInput);
    h.activateAll(kOutput);
    for (int32 b = 0; b < c.inputBuses; ++b) h.block.addInput(c.inputChannels);
    for (int32 b = 0; b < c.outputBuses; ++b) h.block.addOutput(c.outputChannels);
    for (int32 b = 0; b < c.inputBuses; ++b) {
      for (int32 ch = 0; ch < c.inputChannels; ++ch) {
        for (int32 k = 0; k < kBlock; ++k) h.block.setIn(b, ch, k, signal(b, ch, k));
      }
    }
    h.plugin->parameters.storeParameter(kActiveStrips, 1.0);
    h.plugin->parameters.storeParameter(kGain, 0.8);  // -8.4 dB: the inputs' meters read before it
    // FADER BANK: strip 1 muted (its meter reads silence), strip 2 pulled down.
    h.plugin->parameters.storeParameter(kFaderMuteBase + 1, 1.0);
    h.plugin->parameters.storeParameter(kFaderGainBase + 2, 0.7);
    DecodedAudio audio;
    audio.channelCount = 2;
    audio.sampleRate = 48000;
    for (int32 k = 0; k < 4 * kBlock; ++k) audio.samples.push_back(static_cast<float>(signal(0, k % 2, k / 2)));
    if (c.kind == ModuleKind::Player) {
      h.plugin->player.installAudio(std::move(audio));
      h.block.changes->add(kFollowTransport, 0, 0.0).add(kPlayRecord, 0, 1.0);
    }

    // No view: nothing measured.
    ASSERT_EQ(h.run(kBlock), kResultOk);
    EXPECT_EQ(takeAll(*h.plugin), kSilent);

    h.plugin->meters.attachView();
    h.block.changes->clear();
    ASSERT_EQ(h.run(kBlock), kResultOk);
    const std::vector<float> expected = expectedPeaks(c, h.block, h.sampleSize());
    EXPECT_EQ(takeAll(*h.plugin), expected);
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0.0f);
    if (c.kind == ModuleKind::FaderBank) {
      EXPECT_EQ(expected[1], 0.0f);
    }
    // Taken: the next take starts from nothing.
    EXPECT_EQ(takeAll(*h.plugin), kSilent);

    // Gains moving inside the block (the loops of a gain curve), the block cut where the kind
    // cuts it, and a NaN on input channel 0: written as silence by the kinds that scale it, read
    // as the top (the clip light) by the kinds that meter their input.
    h.block.changes->clear();
    h.block.changes->add(kGain, 0, 0.5).add(kGain, 120, 0.9).add(kFaderGainBase, 60, 0.5);
    h.block.changes->add(kActiveStrips, 0, 1.0).add(kActiveStrips, 130, 1.0);
    if (c.inputBuses > 0) h.block.setIn(0, 0, 77, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(h.run(kBlock), kResultOk);
    std::vector<float> moved = expectedPeaks(c, h.block, h.sampleSize());
    if (c.source == Source::InputChannels) moved[0] = HUGE_VALF;
    EXPECT_EQ(takeAll(*h.plugin), moved);
    if (c.inputBuses > 0) h.block.setIn(0, 0, 77, signal(0, 0, 77));

    h.plugin->meters.detachView();
    ASSERT_EQ(h.run(kBlock), kResultOk);
    EXPECT_EQ(takeAll(*h.plugin), kSilent);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, LevelMeterKinds, ::testing::Values(kSample32, kSample64),
                         [](const ::testing::TestParamInfo<int32>& param) { return formatName(param.param); });

TEST(LevelMeters, PeaksRiseOnlyAndNonFiniteReadsAsTheTop) {
  LevelMeters meters;
  meters.raise(3, std::bit_cast<std::uint32_t>(0.5f));
  meters.raise(3, std::bit_cast<std::uint32_t>(0.25f));
  EXPECT_EQ(meters.take(3), 0.5f);
  meters.raise(4, 0x7FC00001u);  // a NaN's bits
  EXPECT_EQ(meters.take(4), HUGE_VALF);
  // Two views: measuring until both have gone; a stray detach never wraps the count.
  meters.attachView();
  meters.attachView();
  meters.detachView();
  EXPECT_TRUE(meters.measuring());
  meters.detachView();
  meters.detachView();
  EXPECT_FALSE(meters.measuring());
}

}  // namespace
}  // namespace varnolith::testing
