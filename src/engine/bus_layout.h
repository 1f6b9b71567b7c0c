// The buses of a module kind, as plain data: what each format's adapter offers its host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "params/module_kind.h"

namespace varnolith::plugins {

inline constexpr std::uint32_t kMaxBuses = 64;
inline constexpr std::uint32_t kMaxChannels = 64;

enum class BusSide : std::uint8_t { Input = 0, Output = 1 };

// [any-thread] Audio buses of a kind in one direction: bus 0 is the main bus, the others
// auxiliary; only bus 0 is active by default.
std::int32_t audioBusCount(ModuleKind kind, BusSide side) noexcept;
// [any-thread] Channels of a bus before the host chooses: one on a BREAKOUT output, else two.
std::int32_t defaultChannels(ModuleKind kind, BusSide side) noexcept;
// [any-thread] The most channels a bus of the kind takes.
std::int32_t channelLimit(ModuleKind kind, BusSide side) noexcept;
// [main-thread] "Input 3", "Output 1": the bus's name. Allocates.
std::string audioBusName(BusSide side, std::int32_t index);

// The sync port: PLAYER sends, RECORDER listens; the others have none.
enum class SyncPort : std::uint8_t { Absent, Sends, Listens };
SyncPort syncPortOf(ModuleKind kind) noexcept;
// [any-thread] "Player Sync" or "Recorder Sync"; empty for the others.
const char* syncPortName(ModuleKind kind) noexcept;

// The channel counts and activation the host has chosen on one side. The main thread changes
// them; the audio thread reads only the activation, in one load.
struct BusTable {
  std::int32_t count = 0;
  std::int32_t channels[kMaxBuses] = {};
  std::atomic<std::uint64_t> activeMask{0};

  // [main-thread] The kind's buses at their defaults: bus 0 active.
  void reset(ModuleKind kind, BusSide side) noexcept;
  // [main-thread] Channels of bus `index`; 0 for a bus the kind lacks.
  std::int32_t channelsOf(std::int32_t index) const noexcept {
    return index >= 0 && index < count ? channels[index] : 0;
  }
  // [main-thread] Activates or deactivates a bus the kind has; false for any other index.
  bool setActive(std::int32_t index, bool state) noexcept;
  // [any-thread] Bit i: bus i is active. Never allocates or locks.
  std::uint64_t live() const noexcept { return activeMask.load(std::memory_order_relaxed); }
};

}  // namespace varnolith::plugins
