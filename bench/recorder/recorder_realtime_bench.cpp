// Simulated realtime capture: an audio thread delivers blocks on the wall-clock cadence of the
// sample rate while the writer drains the ring to disk. Reports dropped frames (goal: none) and
// how full the ring got. Long-running: run through scripts/bench-recorder.sh, not ctest.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "bench_support.h"
#include "recorder/recorder_engine.h"

namespace varnolith::plugins::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Arguments: channels, sample rate, seconds of audio, block size in frames.
void BM_RealtimeCapture(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  const auto rate = static_cast<std::uint32_t>(state.range(1));
  const auto seconds = static_cast<std::uint64_t>(state.range(2));
  const auto blockFrames = static_cast<std::uint32_t>(state.range(3));
  ScratchDir dir;
  const PlanarBlock block(channels, blockFrames);
  const std::uint64_t totalFrames = seconds * rate;

  for (auto _ : state) {
    RecorderEngine engine;
    const auto path = dir.file("realtime.wav");
    engine.prepareDestination(path, channels, rate);
    std::uint64_t maxFill = 0;
    std::uint64_t lateBlocks = 0;
    const auto period = std::chrono::duration<double>(static_cast<double>(blockFrames) / rate);
    const auto start = Clock::now();
    engine.startCapture(0);
    std::uint64_t k = 0;
    for (std::uint64_t s = 0; s < totalFrames; s += blockFrames, ++k) {
      const auto due = start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(k));
      if (Clock::now() > due + period) ++lateBlocks;  // the simulated audio thread itself fell behind
      std::this_thread::sleep_until(due);
      const std::uint64_t fill = engine.writePosition.load(std::memory_order_relaxed) -
                                 engine.readPosition.load(std::memory_order_acquire);
      if (fill > maxFill) maxFill = fill;
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockFrames, totalFrames - s));
      engine.capture(block.pointers.data(), channels, n, s);
    }
    engine.requestStop();
    engine.finish();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (engine.failed.load()) throw std::runtime_error("recording failed");

    state.counters["frames"] = static_cast<double>(totalFrames);
    state.counters["frames_written"] = static_cast<double>(engine.framesWritten.load());
    state.counters["dropped_frames"] = static_cast<double>(engine.droppedFrames.load());
    state.counters["max_ring_fill_pct"] = 100.0 * static_cast<double>(maxFill) / static_cast<double>(engine.ringCapacity());
    state.counters["late_blocks"] = static_cast<double>(lateBlocks);
    std::filesystem::remove(path);
  }
}
BENCHMARK(BM_RealtimeCapture)
    ->Args({64, 192000, 60, 512})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The same cadence with the writer stalled for `stall` ms out of every 2 x `stall` ms, as a slow or
// busy disk does. The ring is sized at arming from channels x rate (at least one second), so no
// frame may be dropped. Arguments: channels, sample rate, seconds, block, stall in ms.
void BM_RealtimeCaptureStalledWriter(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  const auto rate = static_cast<std::uint32_t>(state.range(1));
  const auto seconds = static_cast<std::uint64_t>(state.range(2));
  const auto blockFrames = static_cast<std::uint32_t>(state.range(3));
  const auto stallMs = static_cast<std::uint64_t>(state.range(4));
  // The stalls under test come from the seam; the take goes to memory (/dev/shm) so that the
  // disk's own bandwidth (98 MB/s asked at 64 x 384 kHz) does not decide the figure.
  std::error_code ec;
  ScratchDir dir(std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                : std::filesystem::current_path());
  const PlanarBlock block(channels, blockFrames);
  const std::uint64_t totalFrames = seconds * rate;

  for (auto _ : state) {
    std::atomic<bool> stall{false};
    RecorderTestSeams seams;
    seams.stallWriter = &stall;
    RecorderEngine engine(seams);
    const auto path = dir.file("stalled.wav");
    engine.prepareDestination(path, channels, rate);
    std::uint64_t highWater = 0;
    const auto period = std::chrono::duration<double>(static_cast<double>(blockFrames) / rate);
    const auto start = Clock::now();
    engine.startCapture(0);
    std::uint64_t k = 0;
    for (std::uint64_t s = 0; s < totalFrames; s += blockFrames, ++k) {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(k)));
      stall = stallMs > 0 && (s * 1000 / rate) % (2 * stallMs) >= stallMs;
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockFrames, totalFrames - s));
      engine.capture(block.pointers.data(), channels, n, s);
      const std::uint64_t fill = engine.writePosition.load(std::memory_order_relaxed) -
                                 engine.readPosition.load(std::memory_order_acquire);
      if (fill > highWater) highWater = fill;
    }
    stall = false;
    engine.requestStop();
    engine.finish();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (engine.failed.load()) throw std::runtime_error("recording failed");

    state.counters["frames"] = static_cast<double>(totalFrames);
    state.counters["frames_written"] = static_cast<double>(engine.framesWritten.load());
    state.counters["dropped_frames"] = static_cast<double>(engine.droppedFrames.load());
    state.counters["ring_seconds"] = static_cast<double>(engine.ringCapacity()) / (static_cast<double>(channels) * rate);
    state.counters["high_water_seconds"] = static_cast<double>(highWater) / (static_cast<double>(channels) * rate);
    state.counters["high_water_pct"] = 100.0 * static_cast<double>(highWater) / static_cast<double>(engine.ringCapacity());
    std::filesystem::remove(path);
  }
}
// 64 channels at 384 kHz is the data rate of 128 channels at 192 kHz; the first row is the
// unstalled baseline of the same run.
BENCHMARK(BM_RealtimeCaptureStalledWriter)
    ->Args({64, 384000, 10, 512, 0})
    ->Args({64, 384000, 10, 512, 250})
    ->Args({64, 192000, 10, 512, 250})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace varnolith::plugins::bench

BENCHMARK_MAIN();
