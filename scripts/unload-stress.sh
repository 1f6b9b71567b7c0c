#!/usr/bin/env bash
# Loads every kind's bundle, creates and releases its editor view and unloads it at once, in
# child processes, and counts the crashes (goal: 0 of 1,000 per kind).
#   scripts/unload-stress.sh [preset (debug)] [cycles per kind (1000)] [unload_stress options...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-debug}
cycles=${2:-1000}
shift $(($# > 2 ? 2 : $#))

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target unload_stress bundles
bundles=()
for kind in Input Output Summing Breakout Player Recorder FaderBank Distributor; do
  bundles+=("build/$preset/bundles/Varnolith$kind.vst3")
done
"build/$preset/tests/entry/unload_stress" --cycles "$cycles" "$@" "${bundles[@]}"
