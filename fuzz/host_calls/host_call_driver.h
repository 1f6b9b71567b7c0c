// The host-call-order driver: a PLAYER wired to a RECORDER, as the demo session wires them, driven
// through a host-call sequence read from bytes, with the invariants checked after every call.
// Shared by the libFuzzer target and by the bounded run in the test suite.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace varnolith::fuzzing {

// The kinds of step a sequence is made of, as kStepNames names them.
inline constexpr std::size_t kStepKinds = 10;
inline constexpr std::array<const char*, kStepKinds> kStepNames = {
    "initialize", "terminate", "setupProcessing", "setActive", "setProcessing",
    "process",    "state",     "PLAYER file",     "RECORDER destination", "controller edit"};

struct HostCallResult {
  std::uint64_t calls = 0;                      // host calls made on the two plug-ins
  std::array<std::uint64_t, kStepKinds> steps{};  // steps taken, by kind
  std::string violation;                        // the first invariant that failed, empty when none did
};

// [main-thread] Runs one sequence in a fresh folder under `scratch` (removed again at the end).
// Stops at the first violated invariant. Creates threads and files; never call on an audio thread.
HostCallResult runHostCalls(const std::uint8_t* data, std::size_t size, const std::filesystem::path& scratch);

}  // namespace varnolith::fuzzing
