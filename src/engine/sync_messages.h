// The sync messages between PLAYER and RECORDER: 7-byte MIDI SysEx messages, whatever the format
// carries them in.
#pragma once

#include <cstdint>
#include <cstring>

namespace varnolith::plugins {

// Senders keep only a pointer to the bytes, so they live as long as the program.
inline constexpr std::uint8_t kSyncStartMessage[7] = {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01, 0xF7};
inline constexpr std::uint8_t kSyncStopMessage[7] = {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x02, 0xF7};

// [any-thread] The command (1 start, 2 stop) of an exact sync message, else 0. Never allocates.
inline int syncCommandOf(const std::uint8_t* bytes, std::uint32_t size) noexcept {
  if (!bytes || size != 7) return 0;
  if (std::memcmp(bytes, kSyncStartMessage, 5) != 0 || bytes[6] != 0xF7) return 0;
  return bytes[5] == 1 || bytes[5] == 2 ? bytes[5] : 0;
}

}  // namespace varnolith::plugins
