#!/usr/bin/env bash
# Builds the release preset and runs the editor benchmark: the editor thread's CPU time while a
# FADER BANK page of 8 moving meters and a SUMMING with 64 channels are shown at 1x and 2x, with
# the meters' 33 ms timer and the 100 ms repaint running and the audio's peaks moving. Prints each
# as % of one core (CPU seconds per second shown); the goal is below 3 % at 1x. Extra arguments go
# to Google Benchmark (e.g. --benchmark_filter=faderBank).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset release >/dev/null
ninja -C build/release varnolith_editor_bench >/dev/null
build/release/bench/editor/varnolith_editor_bench --benchmark_format=console "$@" | tee /dev/stderr |
  awk '/core_pct=/ {
         split($1, name, "/"); match($0, /core_pct=[0-9.]+/);
         printf "%-10s at %sx: %5.2f %% of one core\n", name[1], name[2] / 100, substr($0, RSTART + 9, RLENGTH - 9)
       }'
