// A host that records and is then killed: loads the RECORDER bundle through its exports, arms a
// destination, and processes blocks on the wall clock with the transport running. After every
// block it prints "captured <frames>", so the parent knows how much audio the plug-in was given
// when it sends SIGKILL. Sample f of channel c carries the bits f << 6 | c.
//
// usage: recorder_kill_child BUNDLE TAKE.wav CHANNELS RATE
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "hosted_plugin.h"
#include "support/process_block.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BUNDLE TAKE.wav CHANNELS RATE\n", argv[0]);
    return 2;
  }
  const int channels = std::atoi(argv[3]);
  const double rate = std::atof(argv[4]);
  constexpr int kBlock = 256;
  varnolith::host::HostedPlugin plugin;
  std::string error;
  if (!plugin.open(argv[1], error) || !plugin.setMainChannels(channels, channels)) {
    std::fprintf(stderr, "cannot open: %s\n", error.c_str());
    return 1;
  }
  ProcessSetup setup{kRealtime, kSample32, kBlock, rate};
  if (plugin.processor()->setupProcessing(setup) != kResultOk || !plugin.setModulePath(argv[2], error) ||
      plugin.component()->setActive(true) != kResultOk || plugin.processor()->setProcessing(true) != kResultOk) {
    std::fprintf(stderr, "cannot arm: %s\n", error.c_str());
    return 1;
  }
  varnolith::testing::ProcessBlock block(kSample32, kBlock);
  block.addInput(channels);
  block.addOutput(channels);
  std::printf("armed\n");
  std::fflush(stdout);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (std::uint64_t s = 0;; s += kBlock) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<std::int64_t>(s * 1e6 / rate)));
    for (int c = 0; c < channels; ++c) {
      float* in = block.in32(0, c);
      for (int i = 0; i < kBlock; ++i) in[i] = std::bit_cast<float>(static_cast<std::uint32_t>((s + i) << 6 | c));
    }
    block.setTransport(true, static_cast<std::int64_t>(s));
    if (plugin.processor()->process(block.data(kBlock)) != kResultOk) return 1;
    std::printf("captured %llu\n", static_cast<unsigned long long>(s + kBlock));
    std::fflush(stdout);
  }
}
