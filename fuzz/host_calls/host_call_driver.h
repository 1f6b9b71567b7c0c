// The host-call-order driver: a PLAYER wired to a RECORDER, as the demo session wires them, driven
// through a host-call sequence read from bytes, with the invariants checked after every call.
// Shared by the libFuzzer target and by the bounded run in the test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace varnolith::fuzzing {

struct HostCallResult {
  std::uint64_t calls = 0;  // host calls made on the two plug-ins
  std::string violation;    // the first invariant that failed, empty when none did
};

// [main-thread] Runs one sequence in a fresh folder under `scratch` (removed again at the end).
// Stops at the first violated invariant. Creates threads and files; never call on an audio thread.
HostCallResult runHostCalls(const std::uint8_t* data, std::size_t size, const std::filesystem::path& scratch);

}  // namespace varnolith::fuzzing
