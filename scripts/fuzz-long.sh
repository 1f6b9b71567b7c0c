#!/usr/bin/env bash
# The long host-call-order run, kept out of CI (which runs every target for a minute through
# run-fuzzers.sh): host_calls_fuzzer on its corpus in rounds until it has made a number of host
# calls, each round's libFuzzer final stats and host calls printed, then the totals.
#   fuzz-long.sh [--calls N] [--round SECONDS] [--merge]
#     --calls N        host calls to make in all (default 10000000)
#     --round SECONDS  length of one libFuzzer run (default 3600); each ends with its final stats and
#                      first runs the whole corpus again, so rounds are best long
#     --merge          afterwards, add the corpus entries that reach new coverage to the committed
#                      seeds (fuzz/host_calls/seeds), as libFuzzer's -merge=1 picks them
# Corpus growth goes to build/fuzz/corpus/host_calls_fuzzer/, crashes to
# build/fuzz/artifacts/host_calls_fuzzer/. Each sequence writes and removes a folder of takes; the
# scratch space is /dev/shm where there is one. Exits non-zero when the fuzzer finds anything.
set -euo pipefail

calls=10000000
round=3600
merge=0
while (($#)); do
  case "$1" in
    --calls) calls="$2"; shift 2 ;;
    --round) round="$2"; shift 2 ;;
    --merge) merge=1; shift ;;
    *) echo "usage: fuzz-long.sh [--calls N] [--round SECONDS] [--merge]" >&2; exit 2 ;;
  esac
done
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cmake --preset fuzz >/dev/null
ninja -C build/fuzz host_calls_fuzzer host_calls_fuzzer_seeds

name=host_calls_fuzzer
dir=build/fuzz/fuzz/host_calls
fuzzer="$dir/$name"
seeds="$root/fuzz/host_calls/seeds"
corpus=build/fuzz/corpus/$name
artifacts=build/fuzz/artifacts/$name
mkdir -p "$corpus" "$artifacts"
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

read -r -a options <"$dir/$name.options"
made=0
rounds=0
log="$(mktemp)"
cpu="$(mktemp)"
trap 'rm -f "$log" "$cpu"' EXIT
echo "== $name: until $calls host calls, rounds of ${round}s; corpus $(ls "$corpus" | wc -l) + $(ls "$seeds" | wc -l) seeds"
while ((made < calls)); do
  rounds=$((rounds + 1))
  status=0
  TIMEFORMAT='%U %S'
  { time "$fuzzer" -max_total_time="$round" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1 || status=$?; } 2>"$cpu"
  # A round that ends in a finding prints no count: the failure below must still be reported.
  round_calls=$(grep -o '[0-9]* host calls' "$log" | tail -n 1 | cut -d' ' -f1 || true)
  made=$((made + ${round_calls:-0}))
  # On a shared machine the wall clock says little: the rate is per second of CPU.
  read -r user system <"$cpu"
  echo "-- round $rounds: ${round_calls:-0} host calls, $made in all;" \
    "$(awk -v c="${round_calls:-0}" -v u="$user" -v s="$system" \
      'BEGIN { printf "%.0f CPU s, %.0f host calls per CPU second", u + s, c / (u + s > 0 ? u + s : 1) }')"
  grep -E '^(#[0-9]+.*(DONE|pulse)|stat::|host_calls_fuzzer:|Done )' "$log" | tail -n 9
  if ((status != 0)); then
    tail -n 60 "$log"
    echo "fuzz-long: $name FAILED (artifacts in $artifacts)" >&2
    exit 1
  fi
done
echo "fuzz-long: $made host calls in $rounds round(s), no invariant violated; corpus $(ls "$corpus" | wc -l) entries"

if ((merge)); then
  before=$(ls "$seeds" | wc -l)
  "$fuzzer" -merge=1 "${options[@]}" "$seeds" "$corpus" >"$log" 2>&1 || { tail -n 30 "$log"; exit 1; }
  grep -E '^MERGE-OUTER: [0-9]+ new files' "$log" || true
  echo "fuzz-long: seeds $before -> $(ls "$seeds" | wc -l) entries ($(du -sh "$seeds" | cut -f1))"
fi
