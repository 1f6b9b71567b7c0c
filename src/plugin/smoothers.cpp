#include "plugin/smoothers.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "params/gain_law.h"
#include "params/parameter_ids.h"
#include "player/wide_loops.h"
#include "plugin/point_sort.h"

namespace varnolith::plugins {
namespace {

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

// Sixteen strips slice by slice: their curves, then their closed-form states at each cut. One step
// waits for the one before, so a single curve runs at the latency of a subtract, a multiply and an
// add per sample; sixteen independent chains, four lanes to a vector, keep the arithmetic units
// busy instead. Each lane does exactly the scalar operations, so the values are the same. States
// and targets stay in registers from cut to cut.
using Lanes4 = double __attribute__((vector_size(32)));
// Lanes of two vectors picked by index (0-3 the first, 4-7 the second).
#if defined(__clang__)
#define VARNOLITH_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
using LaneMask = std::int64_t __attribute__((vector_size(32)));
#define VARNOLITH_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, LaneMask{i, j, k, l})
#endif
[[gnu::always_inline]] inline void walkStripCutsBody(AudioWork& work, const SmootherWalk& stretch, double* state,
                                                     const double* target) noexcept {
  Lanes4 start[4];
  Lanes4 goal[4];
  std::memcpy(start, state, sizeof start);
  std::memcpy(goal, target, sizeof goal);
  const double coefficient = work.coefficient;
  const Lanes4 w = {coefficient, coefficient, coefficient, coefficient};
  const std::size_t stride = work.curveStride;
  TargetTrack* tracks = work.tracks + stretch.slot;
  const BlockPoint* points = work.points;
  // Each lane's next point offset: most cuts bring no point for most strips, and a cut passes
  // over a group without looking at its tracks one by one.
  std::int32_t upcoming[kStripLanes];
  const auto nextOffset = [&](int lane) {
    const TargetTrack& track = tracks[lane];
    return track.next < track.end ? points[track.next].offset : INT32_MAX;
  };
  for (int lane = 0; lane < kStripLanes; ++lane) upcoming[lane] = nextOffset(lane);
  std::int32_t k = stretch.from;
  for (std::uint32_t cut = stretch.cut;; ++cut) {
    const std::int32_t end = work.cuts[cut];
    const std::int32_t n = end - k;
    if (stretch.curves) {
      double* curves = stretch.curves + (k - stretch.from);
      const auto moving = (start[0] != goal[0]) | (start[1] != goal[1]) | (start[2] != goal[2]) | (start[3] != goal[3]);
      if ((moving[0] | moving[1] | moving[2] | moving[3]) == 0) {
        for (int lane = 0; lane < kStripLanes; ++lane) {
          double* curve = curves + static_cast<std::size_t>(lane) * stride;
          std::fill(curve, curve + n, goal[lane / 4][lane % 4]);
        }
      } else {
        Lanes4 gain[4] = {start[0], start[1], start[2], start[3]};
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
        for (; j < n; ++j) {
          for (int v = 0; v < 4; ++v) {
            gain[v] = gain[v] + (goal[v] - gain[v]) * w;
            for (int lane = 0; lane < 4; ++lane) {
              curves[static_cast<std::size_t>(4 * v + lane) * stride + static_cast<std::size_t>(j)] = gain[v][lane];
            }
          }
        }
      }
    }
    const double decay = work.decay[static_cast<std::size_t>(n)];
    const Lanes4 d = {decay, decay, decay, decay};
    for (int v = 0; v < 4; ++v) start[v] = goal[v] + (start[v] - goal[v]) * d;
    k = end;
    if (k >= stretch.to) break;
    unsigned due = 0;
    for (int lane = 0; lane < kStripLanes; ++lane) due |= static_cast<unsigned>(upcoming[lane] <= k) << lane;
    for (; due != 0; due &= due - 1) {
      const int lane = std::countr_zero(due);
      const std::size_t slot = stretch.slot + static_cast<std::size_t>(lane);
      if (takePoints(tracks[lane], points, k)) {
        goal[lane / 4][lane % 4] = targetOf(work, slot, tracks[lane], stretch.active);
      }
      upcoming[lane] = nextOffset(lane);
    }
  }
  std::memcpy(state, start, sizeof start);
}
VARNOLITH_WIDE_LOOP(void, walkStripCuts,
                    (AudioWork & work, const SmootherWalk& stretch, double* state, const double* target),
                    (work, stretch, state, target), walkStripCutsBody(work, stretch, state, target))

template <int Lanes>
void walk(AudioWork& work, const SmootherWalk& stretch, Curve* result) noexcept {
  TargetTrack* tracks = work.tracks + stretch.slot;
  const BlockPoint* points = work.points;
  alignas(64) double state[Lanes];
  alignas(64) double target[Lanes];
  TargetTrack ahead[Lanes];
  unsigned pending = 0;  // lanes with points later in the stretch
  bool allConstant = true;
  for (int lane = 0; lane < Lanes; ++lane) {
    TargetTrack& track = tracks[lane];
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
    // Their points in the stretch are taken.
    for (int lane = 0; lane < Lanes; ++lane) {
      if ((pending >> lane & 1u) != 0) tracks[lane] = ahead[lane];
    }
    return;
  }

  // Slice by slice: the per-sample curves, then the closed-form state at the slice's end, where the
  // next slice restarts.
  if constexpr (Lanes == 1) {
    std::int32_t k = stretch.from;
    for (std::uint32_t cut = stretch.cut;; ++cut) {
      const std::int32_t end = work.cuts[cut];
      const std::int32_t n = end - k;
      if (double* curve = stretch.curves ? stretch.curves + (k - stretch.from) : nullptr) {
        if (state[0] == target[0]) {
          std::fill(curve, curve + n, target[0]);
        } else {
          stepCurve(state[0], target[0], work.coefficient, curve, n);
        }
      }
      state[0] = target[0] + (state[0] - target[0]) * work.decay[static_cast<std::size_t>(n)];
      k = end;
      if (k >= stretch.to) break;
      if (takePoints(tracks[0], points, k)) {
        target[0] = targetOf(work, stretch.slot, tracks[0], stretch.active);
      }
    }
  } else {
    static_assert(Lanes == kStripLanes);
    walkStripCuts(work, stretch, state, target);
  }
  std::copy(state, state + Lanes, stretch.smoothed);
}

}  // namespace

void beginSmoothers(AudioWork& work, const ParameterStore& store, bool strips) noexcept {
  const std::uint32_t count = work.pointCount;
  work.tracks[0].gain = store.readParameter(kGain);
  for (std::uint32_t i = 0; strips && i < kMaxStrips; ++i) {
    work.tracks[1 + i].gain = store.readParameter(kFaderGainBase + i);
    work.tracks[1 + i].mute = store.readParameter(kFaderMuteBase + i);
  }

  // The gain points by target, each target's in offset order (a counting sort into work.points,
  // whose intake order is no longer needed).
  std::uint32_t starts[AudioWork::kTargetSlots + 2] = {};
  const auto byTarget = [](const BlockPoint& point) { return static_cast<std::size_t>(point.target); };
  countPointKeys(work.sorted, count, starts, byTarget);
  for (std::size_t s = 1; s < std::size(starts); ++s) starts[s] += starts[s - 1];
  for (std::size_t s = 0; s < AudioWork::kTargetSlots; ++s) {
    work.tracks[s].next = starts[s];
    work.tracks[s].end = starts[s + 1];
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
