#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target under build/fuzz/fuzz/<dir>/<name>_fuzzer
# for the given number of seconds each (default 60); names after the seconds run only those
# targets, e.g. `run-fuzzers.sh 3600 host_calls_fuzzer` for the long host-call-order run, which
# prints the number of host calls it made when it ends (scripts/fuzz-long.sh runs it to a number of
# host calls). Per target, optional files next to the binary:
#   <name>_corpus/   seed corpus (read only; generated or copied by the build)
#   <name>.dict      libFuzzer dictionary
#   <name>.options   extra libFuzzer flags, one line (e.g. -max_len=4096)
# New corpus entries go to build/fuzz/corpus/<name>/, crashes to build/fuzz/artifacts/<name>/.
# Exits non-zero if any target crashed, leaked, hung or ran out of memory.
set -euo pipefail

seconds="${1:-60}"
shift || true
only=("$@")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cmake --preset fuzz >/dev/null
ninja -C build/fuzz

shopt -s nullglob
fuzzers=(build/fuzz/fuzz/*/*_fuzzer)
if ((${#fuzzers[@]} == 0)); then
  echo "run-fuzzers: no fuzz targets found under build/fuzz/fuzz" >&2
  exit 1
fi

failed=()
ran=0
for fuzzer in "${fuzzers[@]}"; do
  [[ -x "$fuzzer" && -f "$fuzzer" ]] || continue
  name="$(basename "$fuzzer")"
  if ((${#only[@]})) && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  dir="$(dirname "$fuzzer")"
  corpus="build/fuzz/corpus/$name"
  artifacts="build/fuzz/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"

  args=(-max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10
        -print_final_stats=1 -artifact_prefix="$artifacts/")
  [[ -f "$dir/$name.dict" ]] && args+=(-dict="$dir/$name.dict")
  # Later flags win, so a target's own options override the defaults above.
  if [[ -f "$dir/$name.options" ]]; then
    read -r -a extra <"$dir/$name.options"
    args+=("${extra[@]}")
  fi
  dirs=("$corpus")
  [[ -d "$dir/${name}_corpus" ]] && dirs+=("$dir/${name}_corpus")

  ran=$((ran + 1))
  echo "== $name: ${seconds}s"
  if ! "$fuzzer" "${args[@]}" "${dirs[@]}"; then
    echo "run-fuzzers: $name FAILED (artifacts in $artifacts)" >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "run-fuzzers: failing targets: ${failed[*]}" >&2
  exit 1
fi
if ((ran == 0)); then
  echo "run-fuzzers: no target named ${only[*]}" >&2
  exit 1
fi
echo "run-fuzzers: all $ran target(s) ran clean"
