/*
 * Maps each module kind to its audio bus counts, default and maximum channel counts, bus names and
 * sync port, and keeps one side's chosen channels and activation in a BusTable. reset fills a
 * table from audioBusCount and defaultChannels; setActive then flips single bits of the mask that
 * the audio thread reads through live().
 */
#include "engine/bus_layout.h"

namespace varnolith::plugins {

std::int32_t audioBusCount(ModuleKind kind, BusSide side) noexcept {
  if (side == BusSide::Input) {
    if (kind == ModuleKind::Player) return 0;
    // SUMMING and FADER BANK take 64 input buses; the other kinds besides PLAYER take one.
    return kind == ModuleKind::Summing || kind == ModuleKind::FaderBank ? 64 : 1;
  }
  return kind == ModuleKind::Breakout || kind == ModuleKind::FaderBank || kind == ModuleKind::Distributor ? 64 : 1;
}

std::int32_t defaultChannels(ModuleKind kind, BusSide side) noexcept {
  return side == BusSide::Output && kind == ModuleKind::Breakout ? 1 : 2;
}

std::int32_t channelLimit(ModuleKind kind, BusSide side) noexcept {
  switch (kind) {
    case ModuleKind::Input:
    case ModuleKind::Output:
    case ModuleKind::Recorder: return 64;
    case ModuleKind::Breakout: return side == BusSide::Input ? 64 : 1;
    case ModuleKind::Player: return side == BusSide::Output ? 64 : 2;
    default: return 2;
  }
}

std::string audioBusName(BusSide side, std::int32_t index) {
  // Indices are zero-based and names one-based: index 2 gives "Input 3".
  return (side == BusSide::Input ? "Input " : "Output ") + std::to_string(index + 1);
}

SyncPort syncPortOf(ModuleKind kind) noexcept {
  if (kind == ModuleKind::Player) return SyncPort::Sends;
  return kind == ModuleKind::Recorder ? SyncPort::Listens : SyncPort::Absent;
}

const char* syncPortName(ModuleKind kind) noexcept {
  switch (syncPortOf(kind)) {
    case SyncPort::Sends: return "Player Sync";
    case SyncPort::Listens: return "Recorder Sync";
    default: return "";
  }
}

void BusTable::reset(ModuleKind kind, BusSide side) noexcept {
  count = audioBusCount(kind, side);
  for (std::int32_t i = 0; i < count; ++i) channels[i] = defaultChannels(kind, side);
  // Only bus 0 starts active; a side with no buses, such as PLAYER's inputs, gets an empty mask.
  activeMask.store(count > 0 ? 1u : 0u, std::memory_order_relaxed);
}

bool BusTable::setActive(std::int32_t index, bool state) noexcept {
  if (index < 0 || index >= count) return false;
  // The check above keeps index below count, at most 64, so the shift stays in range.
  const std::uint64_t bit = std::uint64_t{1} << index;
  const std::uint64_t mask = activeMask.load(std::memory_order_relaxed);
  // Only the main thread writes the mask, so the separate load and store keep the other buses'
  // bits.
  activeMask.store(state ? mask | bit : mask & ~bit, std::memory_order_relaxed);
  return true;
}

}  // namespace varnolith::plugins
