// The process benchmark's fixed workloads for instruction counts under callgrind: each workload
// is set up and primed outside the collection, runs kBlocks blocks with collection on, and is
// dumped under its own name. scripts/bench-counts.sh runs this and reads the dumps.
//   valgrind --tool=callgrind --collect-atstart=no varnolith_process_counts [name-prefix]
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "player/wide_loops.h"
#include "process_rig.h"

namespace {

using varnolith::bench::kLayouts;
using varnolith::bench::kSlicedBlock;
using varnolith::bench::kSlicedLayouts;
using varnolith::bench::kSlicedPoints;
using varnolith::bench::Layout;
using varnolith::bench::Rig;
using Steinberg::int32;

constexpr int kBlocks = 4;

// Runs kBlocks blocks of n samples collected, dumped as "name channel-samples-per-block blocks
// points-per-block".
void measure(Rig& rig, int32 n, const std::string& name, int points) {
  Steinberg::Vst::ProcessData& data = rig.block.data(n);
  rig.plugin->process(data);  // primes the smoothers; the first calls also bind symbols
  CALLGRIND_TOGGLE_COLLECT;
  for (int b = 0; b < kBlocks; ++b) rig.plugin->process(data);
  CALLGRIND_TOGGLE_COLLECT;
  const std::string dump = name + " " + std::to_string(rig.channels() * static_cast<std::size_t>(n)) + " " +
                           std::to_string(kBlocks) + " " + std::to_string(points);
  CALLGRIND_DUMP_STATS_AT(dump.c_str());
}

bool wanted(const std::string& name, const char* prefix) {
  return !prefix || name.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "run under valgrind --tool=callgrind --collect-atstart=no (scripts/bench-counts.sh)\n");
    return 2;
  }
  const char* prefix = argc > 1 ? argv[1] : nullptr;
  static const char* const kCopies[] = {"baseline", "avx2", "avx512"};
  std::printf("loops %s\n", kCopies[varnolith::plugins::kWideLevel]);
  for (const Layout& layout : kLayouts) {
    for (int32 n : {64, 512}) {
      const std::string name = std::string("process/") + layout.key + "/" + std::to_string(n);
      if (!wanted(name, prefix)) continue;
      Rig rig(layout, n);
      measure(rig, n, name, 0);
    }
  }
  // The same blocks with a view attached: the meters measure what the block wrote or read.
  for (const Layout& layout : kLayouts) {
    for (int32 n : {64, 512}) {
      const std::string name = std::string("viewed/") + layout.key + "/" + std::to_string(n);
      if (!wanted(name, prefix)) continue;
      Rig rig(layout, n);
      rig.plugin->meters.attachView();
      measure(rig, n, name, 0);
    }
  }
  for (int index : kSlicedLayouts) {
    const Layout& layout = kLayouts[index];
    for (int32 offsets : {0, 64, 512}) {
      const std::string name = std::string("sliced/") + layout.key + "/" + std::to_string(offsets);
      if (!wanted(name, prefix)) continue;
      Rig rig(layout, kSlicedBlock);
      if (offsets > 0) rig.addSlicedPoints(offsets);
      measure(rig, kSlicedBlock, name, offsets > 0 ? kSlicedPoints : 0);
    }
  }
  return 0;
}
