// Dense automation against a literal model of the kernel: every smoother stepping per sample and
// restarting from its closed-form state only at its own points (a strip also at the master's) and
// where the block is cut into slices. The plug-in may organise its work as it likes,
// but every output sample and silence flag must be the model's, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
using plugins::kParameterSlots;
using plugins::linearGain;

struct Layout {
  ModuleKind kind;
  std::vector<int32> inputs;   // channels per input bus
  std::vector<int32> outputs;  // channels per output bus
};

const Layout kLayouts[] = {
    {ModuleKind::Input, {3}, {3}},
    {ModuleKind::Output, {2}, {2}},
    {ModuleKind::Recorder, {2}, {2}},
    // Thirteen inputs: the mix adds them eight, four and one at a time.
    {ModuleKind::Summing, {2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {2}},
    {ModuleKind::Breakout, {4}, {1, 1, 1, 1, 1}},
    {ModuleKind::Distributor, {1}, {2, 2, 2, 2}},
    // Strips are smoothed in groups of several: twenty buses reach into the second group.
    {ModuleKind::FaderBank, {2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2},
     {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
};

struct Point {
  int32 offset;
  ParamID id;
  double value;
};

// The kernel as a plain per-sample loop over a copy of the parameter store.
class Model {
 public:
  Model(const Layout& layout, const UtilityPlugin& plugin, double rate)
      : layout_(layout), coefficient_(smoothingCoefficient(rate)), decay_(513) {
    portable::decayPowers(coefficient_, decay_.data(), decay_.size());
    for (std::uint32_t id = 0; id < kParameterSlots; ++id) store_[id] = plugin.parameters.readParameter(id);
  }

  // in(b, c, k) as the kernel reads it (0.0 for a flagged channel); out[l][m][k] as it writes.
  template <class In, class Out>
  void process(std::vector<Point> points, int32 n, In in, Out write, std::vector<std::uint64_t>& flags) {
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.offset < b.offset; });
    // Per sample, the master's gain (slot 0) and the strips' (1 + i).
    std::vector<std::array<double, 65>> gains(static_cast<std::size_t>(n));
    std::vector<int32> actives(static_cast<std::size_t>(n));
    std::array<int32, 65> anchorAt{};
    std::size_t next = 0;
    for (int32 k = 0; k < n; ++k) {
      // Which smoothers restart here: at their own points, a strip also at the master's, and all
      // where the block is cut into slices.
      std::array<bool, 65> restart{};
      for (std::size_t i = next; i < points.size() && points[i].offset == k; ++i) {
        const ParamID id = points[i].id;
        if (cutsSlice(id) || id == kGain) restart.fill(true);
        if (layout_.kind == ModuleKind::FaderBank && id - kFaderGainBase < 64) restart[1 + id - kFaderGainBase] = true;
        if (layout_.kind == ModuleKind::FaderBank && id - kFaderMuteBase < 64) restart[1 + id - kFaderMuteBase] = true;
      }
      if (layout_.kind != ModuleKind::FaderBank) std::fill(restart.begin() + 1, restart.end(), false);
      // Each block starts from the states the previous one left.
      if (k == 0) running_ = state_;
      const std::array<double, 65> before = targets();
      for (std::size_t s = 0; s < 65; ++s) {
        if (k == 0 || !restart[s]) continue;
        state_[s] = before[s] + (state_[s] - before[s]) * decay(k - anchorAt[s]);
        anchorAt[s] = k;
        running_[s] = state_[s];
      }
      while (next < points.size() && points[next].offset == k) {
        if (points[next].id < kParameterSlots) store_[points[next].id] = std::clamp(points[next].value, 0.0, 1.0);
        ++next;
      }
      const std::array<double, 65> now = targets();
      if (!primed_) {
        state_ = running_ = now;
        primed_ = true;
      }
      for (std::size_t s = 0; s < 65; ++s) {
        running_[s] += (now[s] - running_[s]) * coefficient_;
        gains[static_cast<std::size_t>(k)][s] = running_[s];
      }
      actives[static_cast<std::size_t>(k)] = activeStripCount(store_[kActiveStrips]);
    }
    if (n > 0) {
      const std::array<double, 65> now = targets();
      for (std::size_t s = 0; s < 65; ++s) state_[s] = now[s] + (state_[s] - now[s]) * decay(n - anchorAt[s]);
    }
    while (next < points.size()) {  // at the block's end: taken only by a block of 0 samples
      if (n == 0 && points[next].id < kParameterSlots) {
        store_[points[next].id] = std::clamp(points[next].value, 0.0, 1.0);
      }
      ++next;
    }

    std::vector<std::uint64_t> written(layout_.outputs.size()), heard(layout_.outputs.size());
    const auto lastChannel = [&](int32 b) { return std::max(layout_.inputs[b] - 1, 0); };
    const auto inputs = static_cast<int32>(layout_.inputs.size());
    for (int32 l = 0; n > 0 && l < static_cast<int32>(layout_.outputs.size()); ++l) {
      for (int32 m = 0; m < layout_.outputs[l]; ++m) {
        bool nonZero = false;
        for (int32 k = 0; k < n; ++k) {
          const double master = gains[static_cast<std::size_t>(k)][0];
          const double strip = l < 64 ? gains[static_cast<std::size_t>(k)][1 + static_cast<std::size_t>(l)] : 0.0;
          const int32 active = actives[static_cast<std::size_t>(k)];
          double value = 0.0;
          switch (layout_.kind) {
            case ModuleKind::Summing: {
              double sum = 0.0;
              for (int32 b = 0; b < std::min(inputs, active); ++b) sum += in(b, std::min(m, lastChannel(b)), k);
              value = master * sum;
              break;
            }
            case ModuleKind::Breakout: value = l < active ? in(0, l, k) * master : 0.0; break;
            case ModuleKind::Distributor:
              value = l < active ? in(0, std::min(m, lastChannel(0)), k) * master : 0.0;
              break;
            case ModuleKind::FaderBank: value = in(l, m, k) * strip; break;
            default: value = in(0, m, k) * master; break;
          }
          nonZero |= write(l, m, k, value);
        }
        written[l] |= std::uint64_t{1} << m;
        if (nonZero) heard[l] |= std::uint64_t{1} << m;
      }
    }
    flags.resize(written.size());
    for (std::size_t l = 0; l < written.size(); ++l) flags[l] = written[l] & ~heard[l];
  }

 private:
  // Whether a point cuts the block into slices: the strip count, and for PLAYER and RECORDER
  // every point.
  bool cutsSlice(ParamID id) const {
    if (layout_.kind == ModuleKind::Recorder || layout_.kind == ModuleKind::Player) return true;
    if (layout_.kind == ModuleKind::Input || layout_.kind == ModuleKind::Output) return false;
    return id == kActiveStrips;
  }
  std::array<double, 65> targets() const {
    std::array<double, 65> t{};
    t[0] = linearGain(store_[kGain]);
    const int32 active = activeStripCount(store_[kActiveStrips]);
    for (int32 i = 0; i < 64; ++i) {
      t[1 + static_cast<std::size_t>(i)] =
          i < active && store_[kFaderMuteBase + i] < 0.5 ? linearGain(store_[kFaderGainBase + i]) : 0.0;
    }
    return t;
  }
  double decay(int32 n) const { return decay_[static_cast<std::size_t>(n)]; }

  const Layout& layout_;
  double coefficient_;
  std::vector<double> decay_;  // (1 - W)^n for the blocks of up to 512 samples
  std::array<double, kParameterSlots> store_{};
  bool primed_ = false;
  std::array<double, 65> state_{};
  std::array<double, 65> running_{};
};

// Points that move every kind of target, cut the block where nothing changes (a free slot, an ID
// past the store) and land on the block's last sample and on its end.
std::vector<Point> randomPoints(std::mt19937& random, int32 n) {
  std::vector<Point> points;
  const int32 count = std::uniform_int_distribution<int32>(0, 3)(random) == 0
                          ? 0
                          : std::uniform_int_distribution<int32>(1, 48)(random);
  const ParamID ids[] = {kGain,
                         kGain,
                         kActiveStrips,
                         kFaderGainBase,
                         kFaderGainBase + 1,
                         kFaderGainBase + 4,
                         kFaderGainBase + 17,
                         kFaderMuteBase + 2,
                         kFaderMuteBase + 5,
                         kFaderMuteBase + 18,
                         7,
                         600};
  for (int32 i = 0; i < count; ++i) {
    const ParamID id = ids[std::uniform_int_distribution<std::size_t>(0, std::size(ids) - 1)(random)];
    // Offsets cluster on a few values, so points share offsets as a host's would.
    const int32 offset = std::uniform_int_distribution<int32>(0, 2)(random) == 0
                             ? std::uniform_int_distribution<int32>(0, n)(random)
                             : std::uniform_int_distribution<int32>(0, 7)(random) * n / 7;
    double value = std::uniform_real_distribution<double>(-0.1, 1.1)(random);
    if (id == kActiveStrips) value = std::uniform_int_distribution<int32>(0, 21)(random) / 63.0;
    points.push_back({offset, id, value});
  }
  return points;
}

class AutomationExactness : public ::testing::TestWithParam<std::tuple<int, int32>> {};

TEST_P(AutomationExactness, EverySampleAndFlagIsTheModels) {
  const Layout& layout = kLayouts[std::get<0>(GetParam())];
  const int32 size = std::get<1>(GetParam());
  ProcessHarness h(layout.kind, size);
  ASSERT_TRUE(h.ok);
  h.activateAll(kInput);
  h.activateAll(kOutput);
  for (int32 channels : layout.inputs) h.block.addInput(channels);
  for (int32 channels : layout.outputs) h.block.addOutput(channels);
  Model model(layout, *h.plugin, 48000.0);
  std::mt19937 random(1234u + static_cast<unsigned>(std::get<0>(GetParam())));

  for (int block = 0; block < 60; ++block) {
    const int32 n = block % 9 == 8 ? 0 : std::uniform_int_distribution<int32>(1, 512)(random);
    for (int32 b = 0; b < static_cast<int32>(layout.inputs.size()); ++b) {
      h.block.inputBus(b).silenceFlags = 0;
      for (int32 c = 0; c < layout.inputs[b]; ++c) {
        // Now and then a channel flagged silent (its samples are not zero: the flag must win).
        if (std::uniform_int_distribution<int32>(0, 9)(random) == 0) h.block.inputBus(b).silenceFlags |= 1u << c;
        for (int32 k = 0; k < n; ++k) {
          h.block.setIn(b, c, k, std::uniform_int_distribution<int32>(0, 5)(random) == 0
                                     ? 0.0
                                     : std::uniform_real_distribution<double>(-1.0, 1.0)(random));
        }
      }
    }
    const std::vector<Point> points = randomPoints(random, n);
    h.block.changes->clear();
    for (const Point& p : points) h.block.changes->add(p.id, p.offset, p.value);
    h.block.fillOutputs(9.0);
    ASSERT_EQ(h.run(n), kResultOk);

    std::vector<std::uint64_t> flags;
    int mismatches = 0;
    const auto in = [&](int32 b, int32 c, int32 k) {
      if (b >= static_cast<int32>(layout.inputs.size()) || c >= layout.inputs[b]) return 0.0;
      if ((h.block.inputBus(b).silenceFlags >> c) & 1u) return 0.0;
      return size == kSample32 ? static_cast<double>(h.block.in32(b, c)[k]) : h.block.in64(b, c)[k];
    };
    const auto write = [&](int32 l, int32 m, int32 k, double value) {
      const double expected = asWritten(value, size);
      const double got = h.block.out(l, m, k);
      if (std::memcmp(&expected, &got, sizeof got) != 0 && mismatches++ < 5) {
        ADD_FAILURE() << "block " << block << " bus " << l << " channel " << m << " sample " << k << ": "
                      << got << " instead of " << expected;
      }
      return expected != 0.0;
    };
    model.process(points, n, in, write, flags);
    ASSERT_EQ(mismatches, 0) << "block " << block << " of " << n << " samples, " << points.size() << " points";
    for (std::size_t l = 0; l < flags.size(); ++l) {
      ASSERT_EQ(h.block.outputBus(static_cast<int32>(l)).silenceFlags, flags[l]) << "block " << block << " bus " << l;
    }
  }
}

std::string exactnessName(const ::testing::TestParamInfo<std::tuple<int, int32>>& info) {
  return std::string(kindName(kLayouts[std::get<0>(info.param)].kind)) + "_" + formatName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AutomationExactness,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kLayouts))),
                                            ::testing::Values(kSample32, kSample64)),
                         exactnessName);

}  // namespace
}  // namespace varnolith::testing
