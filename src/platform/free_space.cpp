/*
 * Asks the operating system how many bytes the current user may still write under a directory: the
 * caller-available count of GetDiskFreeSpaceExW on Windows, statvfs's available blocks times the
 * fragment size elsewhere. An empty path or a failed query gives nothing.
 */
#include "platform/free_space.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#else
#include <sys/statvfs.h>
#endif

namespace varnolith::platform {

std::optional<std::uint64_t> freeDiskBytes(const std::filesystem::path& directory) noexcept {
  if (directory.empty()) return std::nullopt;
#ifdef _WIN32
  try {
    // A share's root must end in a backslash; any other directory may.
    std::wstring name = directory.wstring();
    // The empty path has already returned, so back() always has a character to read.
    if (name.back() != L'\\' && name.back() != L'/') name += L'\\';
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
  } catch (...) {
    return std::nullopt;  // no memory for the name
  }
#else
  struct statvfs volume;
  if (statvfs(directory.c_str(), &volume) != 0) return std::nullopt;
  // f_bavail leaves out the blocks held back for the superuser.
  return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
#endif
}

}  // namespace varnolith::platform
