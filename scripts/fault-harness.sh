#!/usr/bin/env bash
# The recorder's fault harnesses in their long setting: the disk-fault sweep over larger takes
# (more channels, frames across the ring's end, the default header refresh), a dozen hosts killed
# at random moments of a take, and the writer stalled 250 ms at a time at the highest data rate
# (Google Benchmark, release build). The short settings of the first two run in ctest.
# Usage: scripts/fault-harness.sh [preset]   (default: debug; the benchmark always uses release)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
preset="${1:-debug}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target varnolith_recorder_fault_tests varnolith_recorder_host_tests
export VARNOLITH_FAULT_LONG=1
"build/$preset/tests/recorder/varnolith_recorder_fault_tests" --gtest_filter='DiskFaults.*:DiskStalls.*'
"build/$preset/tests/recorder/varnolith_recorder_host_tests" --gtest_filter='KilledHost.*'
cmake --preset release >/dev/null
ninja -C build/release varnolith_recorder_realtime_bench
cd build/release
./bench/recorder/varnolith_recorder_realtime_bench --benchmark_filter=StalledWriter
