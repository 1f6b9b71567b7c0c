// AudioWork: the audio thread's own storage for one process call and its kernel slices.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "params/portable_math.h"

namespace varnolith::plugins {

struct Transport;

// Most points (parameter changes and sync commands together) one block carries.
inline constexpr std::uint32_t kMaxBlockPoints = 4096;
// Internal point IDs of the two sync commands; never registered, never stored.
inline constexpr std::uint32_t kSyncStartPoint = 601;
inline constexpr std::uint32_t kSyncStopPoint = 602;

// One change to apply at a sample offset of the block.
struct BlockPoint {
  std::int32_t offset;
  std::uint32_t id;
  double value;
  // The gain smoother the point moves (0 the master, 1 + i strip i), or kTargetSlots for none.
  std::uint8_t target;
  // Sync commands come only from the event intake; a host parameter queue that happens to use
  // ID 601 or 602 must not start or stop a recording.
  bool sync;
};

// One gain smoother's target over the current block (slot 0 the master, 1 + i strip i): the
// normalized values its points have left so far, and its next point in
// AudioWork::points (ordered by target, then offset) before `end`.
struct TargetTrack {
  double gain;
  double mute;
  std::uint32_t next;
  std::uint32_t end;
};

// Everything here belongs to the audio thread while processing runs. setupProcessing (main
// thread, processing off) sizes the per-slice buffers; nothing in process allocates.
struct AudioWork {
  static constexpr std::size_t kTargetSlots = 65;  // master gain, then the 64 strips

  // Points of the current block in intake order, points of one queue at one offset merged into
  // one record (then, once sorted, the points that move a gain target, ordered by target and
  // offset), and the points ordered by offset; only the first pointCount are valid.
  BlockPoint points[kMaxBlockPoints];
  BlockPoint sorted[kMaxBlockPoints];
  std::uint32_t pointCount = 0;
  // Counting-sort buckets, one per offset 0..maxBlockSize plus one.
  std::vector<std::uint32_t> offsetStarts;
  // Per offset 0..maxBlockSize: the mark of the last parameter queue that had a point there, and
  // that point's place in `points`. A new mark per queue forgets the previous queue's offsets
  // without clearing the table.
  std::vector<std::uint32_t> offsetMarks;
  std::vector<std::uint32_t> offsetPlaces;
  std::uint32_t queueMark = 0;

  // The offset where a transport playing before project time 0 reaches it: 0 when the block
  // begins at or after it (or the transport is not playing), numSamples when the block ends
  // before or at it. A module following the transport runs from here on only.
  std::int32_t transportStart = 0;
  // The transport of the block whose points are being applied, so a RECORDER's sync start stamps
  // the take with its project position.
  const Transport* syncTransport = nullptr;
  TargetTrack tracks[kTargetSlots] = {};
  // The store's count of counted stores when the strips' tracks last read it (none yet: all ones).
  std::uint64_t countedStores = ~std::uint64_t{0};
  // Whether some track's next or end may be non-zero: a block without gain points then leaves
  // them all at 0 without sorting.
  bool tracksInUse = true;
  // Per group of 16 strips: the strip count for which its strips were last found flat at their
  // targets with no points left, as long as no point of the block and no stored value moved them
  // since; -1 when not known. Such a group is walked without looking at its strips one by one.
  std::int32_t steadyActive[4] = {-1, -1, -1, -1};

  // A view shows the meters: the block measures its peaks (read once per block).
  bool metering = false;

  // Input and output buses present in the module and active, one bit per host bus index.
  std::uint64_t inputsLive = 0;
  std::uint64_t outputsLive = 0;

  // Silence bookkeeping over the slices of one block: channels written, and channels that
  // received a non-zero sample.
  std::uint64_t written[64];
  std::uint64_t heard[64];

  // Per-sample gains of one slice: the master's, or eight strips' (strip i at (i % 8) × stride);
  // and the Summing mix.
  std::vector<double> gainCurve;
  std::size_t curveStride = 0;
  std::vector<double> mix;
  // The smoothing coefficient of the processing rate, and its decay over n samples, (1 - W)^n for
  // n = 0..maxBlockSize.
  double coefficient = 0.0;
  std::vector<double> decay;

  // Memo of the gain law per target slot: the same normalized value always gives the same
  // linear factor, so unchanged slots skip the power function.
  double memoValue[kTargetSlots];
  double memoGain[kTargetSlots];

  // [audio-thread] A mark no offset carries yet; clears the table once the marks wrap around.
  std::uint32_t nextQueueMark() noexcept {
    if (++queueMark == 0) {
      std::fill(offsetMarks.begin(), offsetMarks.end(), 0u);
      queueMark = 1;
    }
    return queueMark;
  }

  // Curves one cache line more apart than their length: with a power-of-two block size, curves
  // written side by side would otherwise all fall into the same cache set.
  static std::size_t strideFor(std::uint32_t maxBlockSize) noexcept { return std::size_t{maxBlockSize} + 8; }

  template <class T>
  static void grow(std::vector<T>& buffer, std::size_t size) {
    if (buffer.size() < size) buffer.resize(size);
  }

  AudioWork() noexcept {
    for (std::size_t i = 0; i < kTargetSlots; ++i) {
      memoValue[i] = std::numeric_limits<double>::quiet_NaN();
      memoGain[i] = 0.0;
    }
  }

  // [main-thread] Sizes the per-slice buffers for blocks of up to maxBlockSize samples and
  // `curves` gain curves; throws std::bad_alloc. Only while processing is off.
  // Never shrinks: when a later step of the setup fails, the previous block size stays in force.
  void allocate(std::uint32_t maxBlockSize, std::size_t curves) {
    grow(offsetStarts, std::size_t{maxBlockSize} + 2);
    grow(offsetMarks, std::size_t{maxBlockSize} + 1);
    grow(offsetPlaces, std::size_t{maxBlockSize} + 1);
    grow(gainCurve, curves * strideFor(maxBlockSize));
    grow(mix, maxBlockSize);
    grow(decay, std::size_t{maxBlockSize} + 1);
  }

  // [main-thread] The smoothing coefficient and decay table of a processing rate, once allocate
  // has succeeded; allocates nothing. Only while processing is off.
  // Both come from our own functions, so every system smooths with the same bits.
  void setRate(double sampleRate, std::uint32_t maxBlockSize) noexcept {
    coefficient = portable::smoothingCoefficient(sampleRate);
    portable::decayPowers(coefficient, decay.data(), decay.size());
    curveStride = strideFor(maxBlockSize);
  }
};

}  // namespace varnolith::plugins
