// The bounded run of the host-call-order fuzz target: seeded random host-call sequences on a PLAYER
// wired to a RECORDER, with the fuzz target's own driver and invariants.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host_calls/host_call_driver.h"

namespace {

TEST(HostCallOrders, SeededSequencesKeepEveryInvariant) {
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("varnolith-host-call-orders-" + std::to_string(::getpid()));
  std::filesystem::remove_all(scratch);
  std::mt19937 random(20261212);
  std::uint64_t calls = 0;
  constexpr int kSequences = 400;
  for (int i = 0; i < kSequences; ++i) {
    std::vector<std::uint8_t> bytes(16 + random() % 240);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const auto result = varnolith::fuzzing::runHostCalls(bytes.data(), bytes.size(), scratch);
    calls += result.calls;
    ASSERT_EQ(result.violation, "") << "sequence " << i;
  }
  std::filesystem::remove_all(scratch);
  RecordProperty("host_calls", std::to_string(calls));
  std::printf("%d sequences, %llu host calls\n", kSequences, static_cast<unsigned long long>(calls));
  EXPECT_GT(calls, static_cast<std::uint64_t>(kSequences));
}

}  // namespace
