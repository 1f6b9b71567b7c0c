// A FADER BANK strip depends only on its own automation (and the master's, the strip count's):
// points on other strips, or on parameters no smoother follows, change none of its bits. And every
// smoothed value, however the block is cut, stays within 1e-12 of the one-pole recursion run
// sample by sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "params/parameter_ids.h"
#include "plugin/process_harness.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::activeStripCount;
using plugins::kActiveStrips;
using plugins::kFaderGainBase;
using plugins::kFaderMuteBase;
using plugins::kGain;
using plugins::linearGain;

struct Point {
  int32 offset;
  ParamID id;
  double value;
};

// Strip `strip`'s smoothed gain as the ideal recursion has it, in long double: the target a sample
// sees is the one its offset's points leave.
class Recursion {
 public:
  Recursion(double coefficient, double active, double gain, double mute)
      : coefficient_(coefficient), active_(active), gain_(gain), mute_(mute) {}

  void apply(const Point& p, int32 strip) {
    const double value = std::clamp(p.value, 0.0, 1.0);
    if (p.id == kActiveStrips) active_ = value;
    if (p.id == kFaderGainBase + static_cast<ParamID>(strip)) gain_ = value;
    if (p.id == kFaderMuteBase + static_cast<ParamID>(strip)) mute_ = value;
  }
  double target(int32 strip) const {
    return strip < activeStripCount(active_) && mute_ < 0.5 ? linearGain(gain_) : 0.0;
  }
  void prime(int32 strip) { value_ = target(strip); }
  long double step(int32 strip) {
    value_ += (static_cast<long double>(target(strip)) - value_) * coefficient_;
    return value_;
  }

 private:
  long double coefficient_;
  double active_, gain_, mute_;
  long double value_ = 0.0L;
};

struct Rig {
  Rig(int32 size, int32 maxBlock, double rate, int32 strips)
      : h(ModuleKind::FaderBank, size, maxBlock, rate) {
    h.activateAll(kInput);
    h.activateAll(kOutput);
    for (int32 b = 0; b < strips; ++b) {
      h.block.addInput(1);
      h.block.addOutput(1);
    }
  }
  ProcessHarness h;
};

std::uint64_t bitsOf(const Rig& rig, int32 strip, int32 k, int32 size) {
  const double value = rig.h.block.out(strip, 0, k);
  if (size == kSample32) return std::bit_cast<std::uint32_t>(static_cast<float>(value));
  return std::bit_cast<std::uint64_t>(value);
}

TEST(StripIndependence, OtherStripsPointsChangeNoBitAndEveryValueFollowsTheRecursion) {
  std::mt19937 random(20261213u);
  const auto uniform = [&](int32 lo, int32 hi) { return std::uniform_int_distribution<int32>(lo, hi)(random); };
  const auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  const double rates[] = {8000.0, 44100.0, 48000.0, 96000.0, 384000.0};
  long double worst = 0.0L;
  std::int64_t compared = 0;

  for (int run = 0; run < 120; ++run) {
    const int32 size = uniform(0, 2) == 0 ? kSample32 : kSample64;
    const int32 maxBlock = uniform(0, 3) == 0 ? uniform(1, 64) : uniform(64, 2048);
    const double rate = rates[uniform(0, 4)];
    // Twenty buses or more reach into the second group of strips smoothed together.
    const int32 strips = uniform(0, 2) == 0 ? uniform(17, 64) : uniform(1, 16);
    const int32 strip = uniform(0, strips - 1);
    SCOPED_TRACE(::testing::Message() << "run " << run << " size " << size << " maxBlock " << maxBlock << " rate "
                                      << rate << " strips " << strips << " strip " << strip);
    Rig with(size, maxBlock, rate, strips);
    Rig without(size, maxBlock, rate, strips);
    ASSERT_TRUE(with.h.ok && without.h.ok);

    // The same starting store: strip count, gains and mutes, some strips muted.
    const double active = uniform(0, 3) == 0 ? uniform(0, 63) / 63.0 : 1.0;
    std::vector<Point> start{{0, kActiveStrips, active}};
    for (int32 s = 0; s < strips; ++s) {
      start.push_back({0, kFaderGainBase + static_cast<ParamID>(s), real(0.0, 1.0)});
      start.push_back({0, kFaderMuteBase + static_cast<ParamID>(s), uniform(0, 4) == 0 ? 1.0 : 0.0});
    }
    for (Rig* rig : {&with, &without}) {
      for (const Point& p : start) rig->h.plugin->setParamNormalized(p.id, p.value);
    }
    Recursion ideal(smoothingCoefficient(rate), active, with.h.stored(kFaderGainBase + strip),
                    with.h.stored(kFaderMuteBase + strip));
    ideal.prime(strip);

    for (int block = 0; block < 12; ++block) {
      const int32 n = uniform(1, maxBlock);
      // The strip's own points, the master's and the strip count's go to both; the other strips'
      // points and points on a parameter no smoother follows only to one.
      std::vector<Point> shared;
      std::vector<Point> foreign;
      const int32 offsetsUsed = uniform(1, 12);
      std::vector<int32> offsets;
      for (int32 i = 0; i < offsetsUsed; ++i) offsets.push_back(uniform(0, n - 1));
      const auto offset = [&] { return offsets[static_cast<std::size_t>(uniform(0, offsetsUsed - 1))]; };
      const int32 own = block == 0 ? 0 : uniform(0, 3);
      for (int32 i = 0; i < own; ++i) {
        const bool mute = uniform(0, 4) == 0;
        shared.push_back({offset(), (mute ? kFaderMuteBase : kFaderGainBase) + static_cast<ParamID>(strip),
                          mute ? static_cast<double>(uniform(0, 1)) : real(-0.05, 1.05)});
      }
      if (block > 0 && uniform(0, 5) == 0) shared.push_back({offset(), kGain, real(0.0, 1.0)});
      if (block > 0 && uniform(0, 7) == 0) shared.push_back({offset(), kActiveStrips, uniform(0, 63) / 63.0});
      const int32 others = uniform(0, 40);
      for (int32 i = 0; strips > 1 && i < others; ++i) {
        int32 s = uniform(0, strips - 2);
        if (s >= strip) ++s;
        const bool mute = uniform(0, 4) == 0;
        foreign.push_back({offset(), (mute ? kFaderMuteBase : kFaderGainBase) + static_cast<ParamID>(s),
                           mute ? static_cast<double>(uniform(0, 1)) : real(0.0, 1.0)});
      }
      if (uniform(0, 2) == 0) foreign.push_back({offset(), 7, real(0.0, 1.0)});
      // One queue per parameter, its points in offset order, one point per offset.
      const auto queue = [](Rig& rig, std::vector<Point> points) {
        std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
          return a.id != b.id ? a.id < b.id : a.offset < b.offset;
        });
        for (std::size_t i = 0; i < points.size(); ++i) {
          const bool overwritten = i + 1 < points.size() && points[i + 1].id == points[i].id &&
                                   points[i + 1].offset == points[i].offset;
          if (overwritten) continue;
          rig.h.block.changes->add(points[i].id, points[i].offset, points[i].value);
        }
      };
      std::vector<Point> all = shared;
      all.insert(all.end(), foreign.begin(), foreign.end());
      with.h.block.changes->clear();
      without.h.block.changes->clear();
      queue(with, all);
      queue(without, shared);
      for (Rig* rig : {&with, &without}) {
        rig->h.block.fillInputs(1.0);
        rig->h.block.fillOutputs(-2.0);
        ASSERT_EQ(rig->h.run(n), kResultOk);
      }

      // The ideal recursion takes the shared points (last one of an offset wins, as in a queue).
      std::vector<Point> ordered = shared;
      std::stable_sort(ordered.begin(), ordered.end(),
                       [](const Point& a, const Point& b) { return a.offset < b.offset; });
      std::size_t next = 0;
      for (int32 k = 0; k < n; ++k) {
        while (next < ordered.size() && ordered[next].offset <= k) ideal.apply(ordered[next++], strip);
        const long double want = ideal.step(strip);
        ASSERT_EQ(bitsOf(with, strip, k, size), bitsOf(without, strip, k, size))
            << "block " << block << " sample " << k;
        if (size == kSample64) {
          const long double got = with.h.block.out(strip, 0, k);
          const long double error = std::fabs(got - want);
          ASSERT_LE(error, 1e-12L * std::fabs(want) + 1e-300L) << "block " << block << " sample " << k << " want "
                                                                << static_cast<double>(want) << " got "
                                                                << static_cast<double>(got);
          if (want != 0.0L) worst = std::max(worst, error / std::fabs(want));
          ++compared;
        }
      }
    }
  }
  std::printf("largest relative difference from the recursion: %.3Le over %lld samples\n", worst,
              static_cast<long long>(compared));
}

}  // namespace
}  // namespace varnolith::testing
