// Throughput of process per module kind against the floor of its work (one memcpy per channel it
// writes, in the same buffers) and against one memcpy of the same bytes, in the host's buffers and
// in 64-byte aligned ones; and the cost of a block cut by a full point array against the same block
// uncut. Ratios are taken by scripts/bench-process.sh from one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "process_rig.h"

namespace {

using Steinberg::int32;
using Steinberg::Vst::ProcessData;
using varnolith::bench::kLayouts;
using varnolith::bench::kSlicedBlock;
using varnolith::bench::kSlicedLayouts;
using varnolith::bench::Layout;
using varnolith::bench::Rig;

// Range 2: 1 for 64-byte aligned channels, 0 for the host's own.
void BM_Process(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const auto n = static_cast<int32>(state.range(1));
  Rig rig(layout, n);
  ProcessData& data = rig.block.data(n);
  if (state.range(2) != 0) rig.alignChannels(data, n);
  rig.plugin->process(data);  // primes the smoothers
  for (auto _ : state) {
    rig.plugin->process(data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rig.bytesPerBlock(n)));
  state.SetLabel(varnolith::plugins::moduleDisplayName(layout.kind));
}

// The floor: what the kind must at least do in the same buffers, counted in the same bytes.
void BM_Floor(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const auto n = static_cast<int32>(state.range(1));
  Rig rig(layout, n);
  ProcessData& data = rig.block.data(n);
  if (state.range(2) != 0) rig.alignChannels(data, n);
  for (auto _ : state) {
    Rig::copyFloor(data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rig.bytesPerBlock(n)));
  state.SetLabel(varnolith::plugins::moduleDisplayName(layout.kind));
}

// The earlier baseline: memcpy of as many bytes as the block reads and writes.
void BM_Memcpy(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const auto n = static_cast<int32>(state.range(1));
  const std::size_t bytes = Rig(layout, n).bytesPerBlock(n);
  std::vector<char> source(bytes, 1);
  std::vector<char> target(bytes, 0);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(varnolith::plugins::moduleDisplayName(layout.kind));
}

// A 512-sample block with 4096 points spread over `offsets` distinct offsets (range 1), against the
// same block without points (range 1 = 0).
void BM_Sliced(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  const auto offsets = static_cast<int32>(state.range(1));
  constexpr int32 n = kSlicedBlock;
  Rig rig(layout, n);
  if (offsets > 0) rig.addSlicedPoints(offsets);
  ProcessData& data = rig.block.data(n);
  rig.plugin->process(data);
  for (auto _ : state) {
    rig.plugin->process(data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rig.bytesPerBlock(n)));
  state.SetLabel(varnolith::plugins::moduleDisplayName(layout.kind));
}

void processArgs(benchmark::internal::Benchmark* b) {
  for (int64_t layout = 0; layout < static_cast<int64_t>(std::size(kLayouts)); ++layout) {
    for (int64_t n : {64, 512}) {
      for (int64_t aligned : {0, 1}) b->Args({layout, n, aligned});
    }
  }
}

void memcpyArgs(benchmark::internal::Benchmark* b) {
  for (int64_t layout = 0; layout < static_cast<int64_t>(std::size(kLayouts)); ++layout) {
    for (int64_t n : {64, 512}) b->Args({layout, n});
  }
}

void slicedArgs(benchmark::internal::Benchmark* b) {
  for (int64_t layout : kSlicedLayouts) {
    for (int64_t offsets : {0, 64, 512}) b->Args({layout, offsets});
  }
}

BENCHMARK(BM_Process)->Apply(processArgs);
BENCHMARK(BM_Floor)->Apply(processArgs);
BENCHMARK(BM_Memcpy)->Apply(memcpyArgs);
BENCHMARK(BM_Sliced)->Apply(slicedArgs);

}  // namespace

BENCHMARK_MAIN();
