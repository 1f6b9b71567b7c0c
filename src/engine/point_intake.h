// PointIntake: takes one block's parameter points and sync commands into the module's work
// storage, in the host's order, before Module::process orders and applies them.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/audio_work.h"
#include "params/module_kind.h"
#include "params/parameter_ids.h"

namespace varnolith::plugins {

// [audio-thread] The gain smoother a parameter moves in a kind, or AudioWork::kTargetSlots for none.
inline std::uint8_t smootherOf(ModuleKind kind, std::uint32_t id) noexcept {
  if (id == kGain) return 0;
  if (kind != ModuleKind::FaderBank) return AudioWork::kTargetSlots;
  if (id - kFaderGainBase < kMaxStrips) return static_cast<std::uint8_t>(1 + id - kFaderGainBase);
  if (id - kFaderMuteBase < kMaxStrips) return static_cast<std::uint8_t>(1 + id - kFaderMuteBase);
  return AudioWork::kTargetSlots;
}

// Where one block's points go.
struct IntakeTarget {
  AudioWork& work;
  ModuleKind kind;
  std::int32_t numSamples;
};

// Every point taken counts against kMaxBlockPoints; points of one queue at one offset share a
// record, which keeps the last value: sorted by offset, they would stand together in intake order
// anyway, and only the last of such a run is what the store and the smoother are left with.
// Inline: the adapters' loops over their hosts' points call it once per point.
class PointIntake {
 public:
  // [audio-thread] Starts the intake of a block of `numSamples`; the block's earlier points are
  // dropped. Never allocates, locks or waits.
  explicit PointIntake(const IntakeTarget& target) noexcept
      : work_(target.work), kind_(target.kind), numSamples_(target.numSamples) {}
  // [audio-thread] Ends the intake: the points taken are the block's.
  ~PointIntake() { work_.pointCount = held_; }
  PointIntake(const PointIntake&) = delete;
  PointIntake& operator=(const PointIntake&) = delete;

  // [audio-thread] No more points fit in the block.
  bool full() const noexcept { return taken_ >= kMaxBlockPoints; }

  // [audio-thread] The points that follow, up to the next beginQueue, change parameter `id`.
  void beginQueue(std::uint32_t id) noexcept {
    id_ = id;
    target_ = smootherOf(kind_, id);
    first_ = held_;
    latest_ = -1;
    mark_ = 0;
  }

  // [audio-thread] One point of the current queue; one outside the block or not finite is
  // skipped. False, with the point dropped, once the block holds no more. Never allocates, locks
  // or waits.
  bool add(std::int32_t offset, double value) noexcept {
    if (full()) return false;
    if (offset < 0 || offset > numSamples_ || !std::isfinite(value)) return true;
    ++taken_;
    // Hosts send a queue's points in offset order: while its offsets rise, a point at the offset
    // of the queue's latest record merges into it and any later one is new, with no table to
    // consult. A queue that falls back has its records marked once, and the marks decide from
    // then on (latest becomes unreachable).
    if (offset == latest_) {
      work_.points[held_ - 1].value = value;
      return true;
    }
    if (offset > latest_) {
      latest_ = offset;
      work_.points[held_++] = {offset, id_, value, target_, false};
      return true;
    }
    std::uint32_t* marks = work_.offsetMarks.data();
    std::uint32_t* places = work_.offsetPlaces.data();
    const auto at = static_cast<std::size_t>(offset);
    if (latest_ != kUnordered) {
      mark_ = work_.nextQueueMark();
      for (std::uint32_t r = first_; r < held_; ++r) {
        const auto placed = static_cast<std::size_t>(work_.points[r].offset);
        marks[placed] = mark_;
        places[placed] = r;
      }
      latest_ = kUnordered;
    }
    if (marks[at] == mark_) {
      work_.points[places[at]].value = value;
      return true;
    }
    marks[at] = mark_;
    places[at] = held_;
    work_.points[held_++] = {offset, id_, value, target_, false};
    return true;
  }

  // [audio-thread] RECORDER: a sync command (1 start, 2 stop; see syncCommandOf) at `offset`,
  // which the caller has checked lies in the block. Never allocates, locks or waits.
  void addSync(std::int32_t offset, int command) noexcept {
    if (full()) return;
    ++taken_;
    work_.points[held_++] = {offset, 600u + static_cast<std::uint32_t>(command), 0.0, AudioWork::kTargetSlots, true};
  }

 private:
  // Above every offset: a queue's latest offset once its points stop rising.
  static constexpr std::int32_t kUnordered = std::numeric_limits<std::int32_t>::max();

  AudioWork& work_;
  const ModuleKind kind_;
  const std::int32_t numSamples_;
  std::uint32_t taken_ = 0;
  std::uint32_t held_ = 0;
  std::uint32_t id_ = 0;
  std::uint8_t target_ = AudioWork::kTargetSlots;
  std::uint32_t first_ = 0;
  std::int32_t latest_ = -1;
  std::uint32_t mark_ = 0;
};

}  // namespace varnolith::plugins
