// The sample loops measuring as they write: the same samples and answer as without measuring, and
// a peak that is the largest magnitude of what was written, in every copy of the loops (the suite
// also runs capped to the baseline and AVX2 copies).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/sample_loops.h"

namespace varnolith::testing {
namespace {

using namespace varnolith::plugins::loops;
using int32 = std::int32_t;

// A peak as the meters keep it: a float's magnitude bits, a double's narrowed rounding up.
std::uint32_t peakOfWritten(const std::vector<float>& out) {
  std::uint32_t top = 0;
  for (float v : out) top = std::max(top, std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu);
  return top;
}
std::uint32_t peakOfWritten(const std::vector<double>& out) {
  double top = 0.0;
  for (double v : out) top = std::max(top, std::fabs(v));
  float narrowed = static_cast<float>(top);
  if (static_cast<double>(narrowed) < top) narrowed = std::nextafter(narrowed, HUGE_VALF);
  return std::bit_cast<std::uint32_t>(narrowed);
}

template <class Sample>
std::vector<std::uint64_t> bitsOf(const std::vector<Sample>& samples) {
  std::vector<std::uint64_t> bits;
  for (Sample v : samples) {
    if constexpr (sizeof(Sample) == 4) {
      bits.push_back(std::bit_cast<std::uint32_t>(v));
    } else {
      bits.push_back(std::bit_cast<std::uint64_t>(v));
    }
  }
  return bits;
}

// Channel c's input: the largest magnitude a negative sample at a place that moves with the
// length; `wild` adds products the loops must write as zero (one overflowing the gain, a NaN,
// an infinity), each larger than every finite sample written, in the vector part and the tail.
template <class Sample>
std::vector<Sample> source(int32 channel, int32 n, bool wild) {
  std::vector<Sample> in(static_cast<std::size_t>(n));
  for (int32 k = 0; k < n; ++k) in[k] = static_cast<Sample>(0.3 * std::sin(0.37 * k + channel) * (1 + channel));
  if (n > 0) in[(n * 5 + channel) / 7 % n] = static_cast<Sample>(-1.75 - channel);
  if (wild && n > 2) {
    in[1] = static_cast<Sample>(std::numeric_limits<Sample>::max());
    in[n - 1] = std::numeric_limits<Sample>::quiet_NaN();
    in[n / 2] = -std::numeric_limits<Sample>::infinity();
  }
  return in;
}

// One loop, run measuring or not: writes `out` (n samples) and answers whether one is not zero.
template <class Sample>
using Loop = std::function<bool(std::vector<Sample>& out, int32 n, std::uint32_t* peak)>;

template <class Sample>
struct LoopCase {
  std::string name;
  Loop<Sample> run;
};

template <class Sample>
void expectSameWritingAndPeak(const std::vector<LoopCase<Sample>>& cases) {
  for (const LoopCase<Sample>& c : cases) {
    for (int32 n : {0, 1, 7, 8, 16, 31, 64, 100, 250}) {
      SCOPED_TRACE(c.name + " n=" + std::to_string(n));
      std::vector<Sample> plain(static_cast<std::size_t>(n), Sample(9));
      std::vector<Sample> measured = plain;
      const bool plainHeard = c.run(plain, n, nullptr);
      std::uint32_t peak = 0;
      const bool measuredHeard = c.run(measured, n, &peak);
      EXPECT_EQ(bitsOf(measured), bitsOf(plain));
      EXPECT_EQ(measuredHeard, plainHeard);
      EXPECT_EQ(peak, peakOfWritten(plain));
      // The peak only rises: a larger one already held stays.
      std::uint32_t held = 0x7F000000u;
      c.run(measured, n, &held);
      EXPECT_EQ(held, std::max(0x7F000000u, peakOfWritten(plain)));
    }
  }
}

// Gains: one a float holds exactly, one it does not, a curve, and for the wild inputs a gain
// large enough that finite samples overflow.
struct Gains {
  std::vector<double> curve;
  Scaling exact, constant, curved, large;
  Gains() : curve(256) {
    for (std::size_t k = 0; k < curve.size(); ++k) curve[k] = 0.2 + 0.01 * static_cast<double>(k);
    exact = {true, true, 0.5, nullptr};
    constant = {true, false, 0.8123456789, nullptr};
    curved = {false, false, 0.0, curve.data()};
    large = {true, false, 1e300, nullptr};
  }
};

template <class Sample>
std::vector<LoopCase<Sample>> scalingCases(const Gains& g, bool wild) {
  std::vector<LoopCase<Sample>> cases;
  for (const auto& [label, scaling] : {std::pair{"exact", g.exact}, std::pair{"constant", g.constant},
                                       std::pair{"curve", g.curved}, std::pair{"large", g.large}}) {
    const Scaling s = scaling;
    const std::string name = std::string(label) + (wild ? " wild" : "");
    cases.push_back({"scaled " + name, [s, wild](std::vector<Sample>& out, int32 n, std::uint32_t* peak) {
                       const std::vector<Sample> in = source<Sample>(0, n, wild);
                       return peak ? writeScaled(out.data(), in.data(), s, n, *peak)
                                   : writeScaled(out.data(), in.data(), s, n);
                     }});
    // Channel m of a bus is channel m of the output, written a bus at a time: three channels
    // side by side in one buffer, the middle one's input absent.
    cases.push_back({"channels " + name, [s, wild](std::vector<Sample>& out, int32 n, std::uint32_t* peak) {
                       std::vector<Sample> wide(3 * static_cast<std::size_t>(n) + 3, Sample(5));
                       std::vector<Sample> ins[3] = {source<Sample>(0, n, wild), {}, source<Sample>(2, n, wild)};
                       Sample* outs[3] = {wide.data(), wide.data() + n + 1, wide.data() + 2 * n + 2};
                       Sample* inPointers[3] = {ins[0].data(), nullptr, ins[2].data()};
                       const BusChannels<Sample> bus{outs, 3, inPointers, 3, 0, 0};
                       std::uint32_t peaks[3] = {1, 1, 1};
                       const ChannelRun run = peak ? writeChannels(bus, s, n, peaks) : writeChannels(bus, s, n);
                       // The loops' answer for the bus, and its samples, as one channel's.
                       std::copy(outs[0], outs[0] + n, out.begin());
                       for (int32 k = 0; k < n; ++k) {
                         out[k] = std::fabs(outs[2][k]) > std::fabs(out[k]) ? outs[2][k] : out[k];
                       }
                       if (peak) {
                         EXPECT_EQ(peaks[1], 0u);
                         *peak = std::max({*peak, peaks[0], peaks[2]});
                       }
                       return run.heard != 0 && run.written == 7;
                     }});
    cases.push_back({"mix " + name, [s, wild](std::vector<Sample>& out, int32 n, std::uint32_t* peak) {
                       std::vector<std::vector<Sample>> ins;
                       std::vector<const Sample*> pointers;
                       for (int32 i = 0; i < 9; ++i) ins.push_back(source<Sample>(i, n, wild && i == 4));
                       for (const auto& in : ins) pointers.push_back(in.data());
                       std::vector<double> mix(static_cast<std::size_t>(n));
                       return peak ? writeMix(out.data(), pointers.data(), 9, mix.data(), s, n, *peak)
                                   : writeMix(out.data(), pointers.data(), 9, mix.data(), s, n);
                     }});
  }
  return cases;
}

TEST(MeasuringLoops, FloatsWriteTheSameAndMeasureWhatTheyWrote) {
  const Gains gains;
  for (bool wild : {false, true}) {
    std::vector<LoopCase<float>> cases = scalingCases<float>(gains, wild);
    cases.push_back({"rendered", [wild](std::vector<float>& out, int32 n, std::uint32_t* peak) {
                       const std::vector<float> in = source<float>(3, n, wild);
                       return peak ? writeRendered(out.data(), in.data(), n, *peak)
                                   : writeRendered(out.data(), in.data(), n);
                     }});
    expectSameWritingAndPeak(cases);
  }
}

TEST(MeasuringLoops, DoublesWriteTheSameAndMeasureWhatTheyWroteRoundedUp) {
  const Gains gains;
  for (bool wild : {false, true}) {
    std::vector<LoopCase<double>> cases = scalingCases<double>(gains, wild);
    cases.push_back({"rendered", [wild](std::vector<double>& out, int32 n, std::uint32_t* peak) {
                       const std::vector<float> in = source<float>(3, n, wild);
                       return peak ? writeRendered(out.data(), in.data(), n, *peak)
                                   : writeRendered(out.data(), in.data(), n);
                     }});
    expectSameWritingAndPeak(cases);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// SUMMING reading the host's buses itself: one of them with an overflowing sample.
TEST(MeasuringLoops, BusMixWritesTheSameAndMeasuresWhatItWrote) {
  const Gains gains;
  if (!plugins::kHasAvx2) GTEST_SKIP() << "only where the AVX2 or AVX-512 loops run";
  std::vector<LoopCase<float>> cases;
  for (const Scaling& s : {gains.exact, gains.constant, gains.curved, gains.large}) {
    cases.push_back({"bus mix", [s](std::vector<float>& out, int32 n, std::uint32_t* peak) {
                       std::vector<std::vector<float>> ins;
                       std::vector<float*> channels;
                       for (int32 i = 0; i < 5; ++i) ins.push_back(source<float>(i, n + 4, i == 2));
                       for (auto& in : ins) channels.push_back(in.data());
                       std::vector<varnolith::plugins::BusBuffers> buses(5);
                       for (int32 i = 0; i < 5; ++i) {
                         buses[i].numChannels = 1;
                         buses[i].samples32 = &channels[i];
                       }
                       const int32 mixed =
                           peak ? writeBusMix(out.data(), buses.data(), 5, 0, 4, s, n, *peak)
                                : writeBusMix(out.data(), buses.data(), 5, 0, 4, s, n);
                       EXPECT_GE(mixed, 0);
                       return mixed == 1;
                     }});
  }
  expectSameWritingAndPeak(cases);
}
#endif

}  // namespace
}  // namespace varnolith::testing
