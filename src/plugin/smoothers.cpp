#include "plugin/smoothers.h"

#include <algorithm>

#include "params/gain_law.h"
#include "params/parameter_ids.h"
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

// Applies the track's points at offset k as the parameter store would keep them; true if any.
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
template <int Lanes>
void stepCurves(const double* start, const double* target, double coefficient, double* curves, std::size_t stride,
                std::int32_t n) noexcept {
  if constexpr (Lanes == 1) {
    // Once a step no longer moves the value, no later step does.
    double gain = start[0];
    std::int32_t k = 0;
    for (; k < n; ++k) {
      const double next = gain + (target[0] - gain) * coefficient;
      if (next == gain) break;
      gain = next;
      curves[k] = gain;
    }
    std::fill(curves + k, curves + n, gain);
  } else {
    // Independent chains side by side: the same operations on each, so the same values.
    double gain[Lanes];
    std::copy(start, start + Lanes, gain);
    for (std::int32_t k = 0; k < n; ++k) {
      for (int lane = 0; lane < Lanes; ++lane) {
        gain[lane] = gain[lane] + (target[lane] - gain[lane]) * coefficient;
        curves[static_cast<std::size_t>(lane) * stride + static_cast<std::size_t>(k)] = gain[lane];
      }
    }
  }
}

template <int Lanes>
void walk(AudioWork& work, const SmootherWalk& stretch, Curve* result) noexcept {
  TargetTrack* tracks = work.tracks + stretch.slot;
  const BlockPoint* points = work.points;
  double state[Lanes];
  double target[Lanes];
  TargetTrack ahead[Lanes];
  unsigned pending = 0;  // lanes with points later in the stretch
  bool allConstant = true;
  for (int lane = 0; lane < Lanes; ++lane) {
    TargetTrack& track = tracks[lane];
    takePoints(track, points, stretch.from);
    // Recomputed even without points: the strip count may be new with the stretch.
    target[lane] = track.target = targetOf(work, stretch.slot + lane, track, stretch.active);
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
  const std::size_t stride = work.curveStride;
  std::int32_t k = stretch.from;
  for (std::uint32_t cut = stretch.cut;; ++cut) {
    const std::int32_t end = work.cuts[cut];
    const std::int32_t n = end - k;
    if (stretch.curves) {
      double* curves = stretch.curves + (k - stretch.from);
      bool flat = true;
      for (int lane = 0; lane < Lanes; ++lane) flat = flat && state[lane] == target[lane];
      if (flat) {
        for (int lane = 0; lane < Lanes; ++lane) {
          double* curve = curves + static_cast<std::size_t>(lane) * stride;
          std::fill(curve, curve + n, target[lane]);
        }
      } else {
        stepCurves<Lanes>(state, target, work.coefficient, curves, stride, n);
      }
    }
    const double decay = work.decay[static_cast<std::size_t>(n)];
    for (int lane = 0; lane < Lanes; ++lane) state[lane] = target[lane] + (state[lane] - target[lane]) * decay;
    k = end;
    if (k >= stretch.to) break;
    for (int lane = 0; lane < Lanes; ++lane) {
      if (takePoints(tracks[lane], points, k)) {
        target[lane] = tracks[lane].target = targetOf(work, stretch.slot + lane, tracks[lane], stretch.active);
      }
    }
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
  walk<8>(work, smootherWalk, result);
}

}  // namespace varnolith::plugins
