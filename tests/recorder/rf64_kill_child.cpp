// A recording that is killed past the RIFF limit: the engine itself with the limit lowered to
// `RIFFLIMIT` bytes, fed on the wall clock in blocks of 256 frames, the header refreshed every
// 50 ms. After every block it prints "captured <frames>" so the parent knows when to send SIGKILL.
// Sample f of channel c carries the bits f << 6 | c.
//
// usage: recorder_rf64_kill_child TAKE.wav CHANNELS RIFFLIMIT
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "recorder/recorder_engine.h"

int main(int argc, char** argv) {
  using namespace varnolith::plugins;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TAKE.wav CHANNELS RIFFLIMIT\n", argv[0]);
    return 2;
  }
  const auto channels = static_cast<std::uint32_t>(std::atoi(argv[2]));
  constexpr std::uint32_t kRate = 48000;
  constexpr std::uint32_t kBlock = 256;
  RecorderTestSeams seams;
  seams.riffLimit = std::strtoull(argv[3], nullptr, 10);
  seams.headerRefreshMs = 50;
  RecorderEngine engine(seams);
  try {
    engine.prepareDestination(argv[1], channels, kRate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot arm: %s\n", e.what());
    return 1;
  }
  engine.startCapture(0);
  std::vector<std::vector<float>> buffers(channels, std::vector<float>(kBlock));
  std::vector<const float*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (std::uint64_t s = 0;; s += kBlock) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(s * 1000000 / kRate));
    for (std::uint32_t c = 0; c < channels; ++c) {
      for (std::uint32_t i = 0; i < kBlock; ++i) buffers[c][i] = std::bit_cast<float>(static_cast<std::uint32_t>((s + i) << 6 | c));
    }
    engine.capture(pointers.data(), channels, kBlock, s);
    std::printf("captured %llu\n", static_cast<unsigned long long>(s + kBlock));
    std::fflush(stdout);
  }
}
