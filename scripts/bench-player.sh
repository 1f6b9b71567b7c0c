#!/usr/bin/env bash
# Builds the release preset and runs the decoding benchmark (WAV, AIFF and FLAC) and the "load" row
# (a float WAV of BENCH_LOAD_MIB MiB, default 400, chosen in the PLAYER: read, decoded, installed and
# the file before it freed, against read() of the same bytes); the program prints the
# ours/libsndfile and ours/raw-read throughput ratios after the runs, each the median of
# BENCH_REPETITIONS (default 5, at least 5) repetitions with the lowest and highest, run in random
# order so drift hits ours and the baselines alike; a ratio spread by more than BENCH_MAX_SPREAD
# (default 0.2) of its median is marked too wide to trust. Extra arguments go to Google Benchmark
# (e.g. --benchmark_filter=pcm16, or =load for the load row alone).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
repetitions="${BENCH_REPETITIONS:-5}"
if (( repetitions < 5 )); then
  echo "BENCH_REPETITIONS must be at least 5" >&2
  exit 2
fi
cmake --preset release >/dev/null
ninja -C build/release player_decode_bench >/dev/null
exec build/release/bench/player/player_decode_bench --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true "$@"
