// The free space of a disk, as the file system reports it to this process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace varnolith::platform {

// [main-thread] Bytes this process may still write on the volume holding `directory` (the space
// left to a user without reserved blocks); nothing when the volume cannot be asked. Asks the file
// system, which may take a while on a network drive: never on the audio thread.
std::optional<std::uint64_t> freeDiskBytes(const std::filesystem::path& directory) noexcept;

}  // namespace varnolith::platform
