#include "engine/smoothers.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "params/gain_law.h"
#include "params/parameter_ids.h"
#include "player/wide_loops.h"
#include "engine/point_sort.h"

namespace varnolith::plugins {
namespace {

static_assert(sizeof AudioWork::steadyActive / sizeof(std::int32_t) * kStripLanes == kMaxStrips);

// The linear gain of a normalized value, computed once per distinct value of a target slot.
double memoGain(AudioWork& work, std::size_t slot, double normalized) noexcept {
  if (work.memoValue[slot] != normalized) {
    work.memoValue[slot] = normalized;
    work.memoGain[slot] = linearGain(normalized);
  }
  return work.memoGain[slot];
}

double targetOf(AudioWork& work, std::size_t slot, const TargetTrack& track, std::int32_t active) noexcept {
  if (slot == 0) return memoGain(work, 0, track.gain);
  return static_cast<std::int32_t>(slot - 1) < active && track.mute < 0.5 ? memoGain(work, slot, track.gain) : 0.0;
}

// Applies the track's points up to offset k as the parameter store would keep them; true if any.
bool takePoints(TargetTrack& track, const BlockPoint* points, std::int32_t k) noexcept {
  bool any = false;
  while (track.next < track.end && points[track.next].offset <= k) {
    const BlockPoint& point = points[track.next++];
    const double value = std::clamp(point.value, 0.0, 1.0);
    if (point.id >= kFaderMuteBase) {
      track.mute = value;
    } else {
      track.gain = value;
    }
    any = true;
  }
  return any;
}

// One slice's per-sample curves: every sample one step further than the one before, the first
// already one step from the slice's start.
void stepCurve(double start, double target, double coefficient, double* curve, std::int32_t n) noexcept {
  // Once a step no longer moves the value, no later step does.
  double gain = start;
  std::int32_t k = 0;
  for (; k < n; ++k) {
    const double next = gain + (target - gain) * coefficient;
    if (next == gain) break;
    gain = next;
    curve[k] = gain;
  }
  std::fill(curve + k, curve + n, gain);
}

// Sixteen strips over the cuts of one stretch. A strip restarts only at its own cuts (its points,
// the master's): there its state becomes the closed form from its last restart over the samples
// since, and its curve starts again from that state. At another strip's cut it carries on as if the
// stretch were not cut at all, so that no strip's bits depend on another strip's automation.
// One step waits for the one before, so a single curve runs at the latency of a subtract, a
// multiply and an add per sample; sixteen independent chains, four lanes to a vector, keep the
// arithmetic units busy instead. Each lane does exactly the scalar operations, so the values are
// the same however the steps are grouped. Targets and running values stay in registers from cut
// to cut.
using Lanes4 = double __attribute__((vector_size(32)));
// Lanes of two vectors picked by index (0-3 the first, 4-7 the second).
#if defined(__clang__)
#define VARNOLITH_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
using LaneMask = std::int64_t __attribute__((vector_size(32)));
#define VARNOLITH_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, LaneMask{i, j, k, l})
#endif
[[gnu::always_inline]] inline void walkStripCutsBody(AudioWork& work, const SmootherWalk& stretch, double* state,
                                                     const double* target, std::uint32_t next) noexcept {
  Lanes4 gain[4];  // each lane's running value: its curve's last sample
  Lanes4 goal[4];
  std::memcpy(gain, state, sizeof gain);
  std::memcpy(goal, target, sizeof goal);
  // Each lane's state at its last restart, and where that was.
  double anchor[kStripLanes];
  std::int32_t anchorAt[kStripLanes];
  std::copy(state, state + kStripLanes, anchor);
  std::fill(anchorAt, anchorAt + kStripLanes, stretch.from);
  const double* decay = work.decay.data();
  const double coefficient = work.coefficient;
  const Lanes4 w = {coefficient, coefficient, coefficient, coefficient};
  const std::size_t stride = work.curveStride;
  TargetTrack* tracks = work.tracks + stretch.slot;
  double* rows[kStripLanes];
  for (int lane = 0; lane < kStripLanes; ++lane) {
    rows[lane] = stretch.curves ? stretch.curves + static_cast<std::size_t>(lane) * stride : nullptr;
  }
  // The block's points by offset from `next` on: each that moves the master or one of the lanes
  // is the next cut of the group, with no look at the cuts between nor at the lanes one by one.
  const BlockPoint* byOffset = work.sorted;
  const std::uint32_t count = work.pointCount;
  const auto moves = [&](const BlockPoint& point) {
    return point.target == 0 || static_cast<std::size_t>(point.target) - stretch.slot < kStripLanes;
  };
  std::int32_t k = stretch.from;
  for (;;) {
    // The next cut that is some lane's own (a point of theirs, or one of the master's), or the
    // stretch's end: the curves run through the other cuts in one piece.
    while (next < count && byOffset[next].offset < stretch.to && !moves(byOffset[next])) ++next;
    const std::int32_t end = next < count && byOffset[next].offset < stretch.to ? byOffset[next].offset : stretch.to;
    const std::int32_t n = end - k;
    if (stretch.curves) {
      double* curves = stretch.curves + (k - stretch.from);
      const auto moving = (gain[0] != goal[0]) | (gain[1] != goal[1]) | (gain[2] != goal[2]) | (gain[3] != goal[3]);
      if ((moving[0] | moving[1] | moving[2] | moving[3]) == 0) {
        for (int lane = 0; lane < kStripLanes; ++lane) {
          double* curve = curves + static_cast<std::size_t>(lane) * stride;
          std::fill(curve, curve + n, goal[lane / 4][lane % 4]);
        }
      } else {
        std::int32_t j = 0;
        // Four steps of four lanes at a time, turned into four samples of each lane: whole vector
        // stores instead of one store per sample and lane.
        for (; j + 4 <= n; j += 4) {
          for (int v = 0; v < 4; ++v) {
            Lanes4 step[4];
            for (int t = 0; t < 4; ++t) step[t] = gain[v] = gain[v] + (goal[v] - gain[v]) * w;
            const Lanes4 low01 = VARNOLITH_SHUFFLE(step[0], step[1], 0, 4, 2, 6);
            const Lanes4 high01 = VARNOLITH_SHUFFLE(step[0], step[1], 1, 5, 3, 7);
            const Lanes4 low23 = VARNOLITH_SHUFFLE(step[2], step[3], 0, 4, 2, 6);
            const Lanes4 high23 = VARNOLITH_SHUFFLE(step[2], step[3], 1, 5, 3, 7);
            const Lanes4 lanes[4] = {VARNOLITH_SHUFFLE(low01, low23, 0, 1, 4, 5),
                                     VARNOLITH_SHUFFLE(high01, high23, 0, 1, 4, 5),
                                     VARNOLITH_SHUFFLE(low01, low23, 2, 3, 6, 7),
                                     VARNOLITH_SHUFFLE(high01, high23, 2, 3, 6, 7)};
            for (int lane = 0; lane < 4; ++lane) {
              std::memcpy(curves + static_cast<std::size_t>(4 * v + lane) * stride + static_cast<std::size_t>(j),
                          &lanes[lane], sizeof(Lanes4));
            }
          }
        }
        // The last samples one at a time, through each lane's row: at cuts a sample apart this is
        // most of the walk.
        for (const std::size_t at = static_cast<std::size_t>(k - stretch.from); j < n; ++j) {
          for (int v = 0; v < 4; ++v) {
            gain[v] = gain[v] + (goal[v] - gain[v]) * w;
            alignas(32) double values[4];
            std::memcpy(values, &gain[v], sizeof values);
            for (int lane = 0; lane < 4; ++lane) rows[4 * v + lane][at + static_cast<std::size_t>(j)] = values[lane];
          }
        }
      }
    }
    k = end;
    if (k >= stretch.to) break;
    // The lanes with points here, and those that restart: all of them at a point of the master's.
    unsigned taking = 0;
    unsigned own = 0;
    for (; next < count && byOffset[next].offset == k; ++next) {
      const std::size_t lane = static_cast<std::size_t>(byOffset[next].target) - stretch.slot;
      if (lane < kStripLanes) taking |= 1u << lane;
      if (byOffset[next].target == 0) own = (1u << kStripLanes) - 1;
    }
    for (own |= taking; own != 0; own &= own - 1) {
      const int lane = std::countr_zero(own);
      const double from = goal[lane / 4][lane % 4];
      anchor[lane] = from + (anchor[lane] - from) * decay[k - anchorAt[lane]];
      anchorAt[lane] = k;
      gain[lane / 4][lane % 4] = anchor[lane];
      if ((taking >> lane & 1u) == 0) continue;
      const std::size_t slot = stretch.slot + static_cast<std::size_t>(lane);
      if (takePoints(tracks[lane], work.points, k)) {
        goal[lane / 4][lane % 4] = targetOf(work, slot, tracks[lane], stretch.active);
      }
    }
  }
  for (int lane = 0; lane < kStripLanes; ++lane) {
    const double to = goal[lane / 4][lane % 4];
    state[lane] = to + (anchor[lane] - to) * decay[stretch.to - anchorAt[lane]];
  }
}
VARNOLITH_WIDE_LOOP(void, walkStripCuts,
                    (AudioWork & work, const SmootherWalk& stretch, double* state, const double* target,
                     std::uint32_t next),
                    (work, stretch, state, target, next), walkStripCutsBody(work, stretch, state, target, next))

template <int Lanes>
void walk(AudioWork& work, const SmootherWalk& stretch, Curve* result) noexcept {
  std::int32_t* steady = nullptr;
  if constexpr (Lanes == kStripLanes) {
    steady = &work.steadyActive[(stretch.slot - 1) / kStripLanes];
    if (!stretch.prime && *steady == stretch.active) {
      for (int lane = 0; lane < Lanes; ++lane) result[lane] = {true, stretch.smoothed[lane]};
      return;
    }
  }
  TargetTrack* tracks = work.tracks + stretch.slot;
  const BlockPoint* points = work.points;
  bool exhausted = true;  // no lane has points left in the block
  alignas(64) double state[Lanes];
  alignas(64) double target[Lanes];
  TargetTrack ahead[Lanes];
  unsigned pending = 0;  // lanes with points later in the stretch
  bool allConstant = true;
  for (int lane = 0; lane < Lanes; ++lane) {
    TargetTrack& track = tracks[lane];
    exhausted = exhausted && track.next == track.end;
    takePoints(track, points, stretch.from);
    // Recomputed even without points: the strip count may be new with the stretch.
    target[lane] = targetOf(work, stretch.slot + lane, track, stretch.active);
    if (stretch.prime) stretch.smoothed[lane] = target[lane];
    state[lane] = stretch.smoothed[lane];
    // Flat through the stretch when at its target now and no later point in it moves the target.
    bool constant = state[lane] == target[lane];
    if (constant && track.next < track.end && points[track.next].offset < stretch.to) {
      pending |= 1u << lane;
      ahead[lane] = track;
      while (constant && ahead[lane].next < ahead[lane].end && points[ahead[lane].next].offset < stretch.to) {
        takePoints(ahead[lane], points, points[ahead[lane].next].offset);
        constant = targetOf(work, stretch.slot + lane, ahead[lane], stretch.active) == target[lane];
      }
    }
    result[lane] = {constant, target[lane]};
    allConstant = allConstant && constant;
  }
  if (allConstant) {
    if (steady && exhausted) *steady = stretch.active;
    // Their points in the stretch are taken.
    for (int lane = 0; lane < Lanes; ++lane) {
      if ((pending >> lane & 1u) != 0) tracks[lane] = ahead[lane];
    }
    return;
  }

  // Cut by cut: the per-sample curves, carried on through cuts that are not the smoother's own;
  // at its own cuts and at the stretch's end the closed-form state from its last restart.
  if constexpr (Lanes == 1) {
    std::int32_t k = stretch.from;
    double anchor = state[0];
    std::int32_t anchorAt = k;
    double gain = state[0];  // the curve's last sample
    TargetTrack& track = tracks[0];
    for (;;) {
      // Its next point (or the stretch's end): the curve runs through other cuts in one piece.
      const std::int32_t end = std::min(track.next < track.end ? points[track.next].offset : INT32_MAX, stretch.to);
      const std::int32_t n = end - k;
      if (double* curve = stretch.curves ? stretch.curves + (k - stretch.from) : nullptr) {
        if (gain == target[0]) {
          std::fill(curve, curve + n, target[0]);
        } else {
          stepCurve(gain, target[0], work.coefficient, curve, n);
          gain = curve[n - 1];
        }
      }
      k = end;
      if (k >= stretch.to) break;
      anchor = target[0] + (anchor - target[0]) * work.decay[static_cast<std::size_t>(k - anchorAt)];
      anchorAt = k;
      gain = anchor;
      takePoints(track, points, k);
      target[0] = targetOf(work, stretch.slot, track, stretch.active);
    }
    state[0] = target[0] + (anchor - target[0]) * work.decay[static_cast<std::size_t>(stretch.to - anchorAt)];
  } else {
    static_assert(Lanes == kStripLanes);
    // The block's first point after the stretch's start.
    const BlockPoint* after = std::upper_bound(
        work.sorted, work.sorted + work.pointCount, stretch.from,
        [](std::int32_t offset, const BlockPoint& point) { return offset < point.offset; });
    walkStripCuts(work, stretch, state, target, static_cast<std::uint32_t>(after - work.sorted));
  }
  std::copy(state, state + Lanes, stretch.smoothed);
}

}  // namespace

void beginSmoothers(AudioWork& work, const ParameterStore& store, bool strips) noexcept {
  const std::uint32_t count = work.pointCount;
  work.tracks[0].gain = store.readParameter(kGain);
  // Groups whose stored values differ from what their tracks were left at lose their steadiness.
  // The tracks end each block at the values its points left in the store, so only a counted store
  // (the controller, a state, a block of 0 samples) can have moved one.
  const std::uint64_t stores = store.countedStores();
  const bool reread = strips && stores != work.countedStores;
  work.countedStores = stores;
  unsigned moved = 0;
  for (std::uint32_t i = 0; reread && i < kMaxStrips; ++i) {
    TargetTrack& track = work.tracks[1 + i];
    const double gain = store.readParameter(kFaderGainBase + i);
    const double mute = store.readParameter(kFaderMuteBase + i);
    // Compared as bits: cheaper than as doubles, and a zero of the other sign only costs a walk.
    const std::uint64_t differ = (std::bit_cast<std::uint64_t>(gain) ^ std::bit_cast<std::uint64_t>(track.gain)) |
                                 (std::bit_cast<std::uint64_t>(mute) ^ std::bit_cast<std::uint64_t>(track.mute));
    moved |= static_cast<unsigned>(differ != 0) << (i / kStripLanes);
    track.gain = gain;
    track.mute = mute;
  }
  for (; moved != 0; moved &= moved - 1) work.steadyActive[std::countr_zero(moved)] = -1;

  if (count == 0) {
    // No automation, the common case: every track empty, as it mostly still is from the block before.
    if (work.tracksInUse) {
      for (TargetTrack& track : work.tracks) track.next = track.end = 0;
      work.tracksInUse = false;
    }
    return;
  }
  work.tracksInUse = true;

  // The gain points by target, each target's in offset order (a counting sort into work.points,
  // whose intake order is no longer needed).
  std::uint32_t starts[AudioWork::kTargetSlots + 2] = {};
  const auto byTarget = [](const BlockPoint& point) { return static_cast<std::size_t>(point.target); };
  countPointKeys(work.sorted, count, starts, byTarget);
  for (std::size_t s = 1; s < std::size(starts); ++s) starts[s] += starts[s - 1];
  for (std::size_t s = 0; s < AudioWork::kTargetSlots; ++s) {
    work.tracks[s].next = starts[s];
    work.tracks[s].end = starts[s + 1];
    if (s > 0 && starts[s] != starts[s + 1]) work.steadyActive[(s - 1) / kStripLanes] = -1;
  }
  placePointsByKey(work.sorted, count, starts, work.points, AudioWork::kTargetSlots, byTarget);
}

void walkMaster(AudioWork& work, const SmootherWalk& smootherWalk, Curve* result) noexcept {
  walk<1>(work, smootherWalk, result);
}

void walkStrips(AudioWork& work, const SmootherWalk& smootherWalk, Curve* result) noexcept {
  walk<kStripLanes>(work, smootherWalk, result);
}

}  // namespace varnolith::plugins
