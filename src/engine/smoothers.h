// The gain smoothers over a block: each target follows its own points. A smoother restarts from
// its closed-form state only at its own cuts (its points; for a strip also the master's) and runs
// through every other cut as through an uncut block, so one target's point changes neither the
// cost nor a bit of the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/parameter_store.h"
#include "engine/audio_work.h"

namespace varnolith::plugins {

// Strips smoothed side by side in one walk.
inline constexpr int kStripLanes = 16;

// A smoothed gain over one stretch of a block: flat at `value`, or per sample in a curve.
struct Curve {
  bool constant;
  double value;  // the flat value when constant
};

// One stretch [from, to) of the block for the smoothers of `lanes` consecutive target slots.
struct SmootherWalk {
  std::size_t slot;       // the first target slot: 0 the master, 1 + i strip i
  double* smoothed;       // their smoother states, advanced to `to`
  std::int32_t active;    // strips in use during the stretch (strips only)
  std::int32_t from;
  std::int32_t to;        // a slice's end
  bool prime;             // start at the targets instead of the stored states
  double* curves;         // lane l's per-sample gains at curves + l × curveStride; null: states only
};

// [audio-thread] Before any point of the block is applied: takes the stored normalized values of
// the master (and, with `strips`, of the 64 strips) and orders the block's gain points by target;
// work.sorted holds the block's points by offset. Never allocates, locks or waits.
void beginSmoothers(AudioWork& work, const ParameterStore& store, bool strips) noexcept;

// [audio-thread] Advances the master or kStripLanes strips over one stretch and
// says per lane whether its gain is flat there. Never allocates, locks or waits.
void walkMaster(AudioWork& work, const SmootherWalk& walk, Curve* result) noexcept;
void walkStrips(AudioWork& work, const SmootherWalk& walk, Curve* result) noexcept;

}  // namespace varnolith::plugins
