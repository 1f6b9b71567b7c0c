#!/usr/bin/env bash
# Our bundles in a real DAW: installs Ardour 7 (headless: ardour7-lua, ardour7-export, the Dummy
# backend), builds the bundles of the debug preset (reusing build/debug when it is there) and runs
# the daw suite. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --daw
if [[ ! -f build/debug/CMakeCache.txt ]]; then
  cmake --preset debug >/dev/null
else
  # Registers tests/daw in a tree configured before it existed.
  cmake build/debug >/dev/null
fi
targets=()
for kind in Input Output Summing Breakout Player Recorder FaderBank Distributor; do
  targets+=(--target "bundle_${kind}")
done
cmake --build --preset debug -j "$(nproc)" "${targets[@]}"
ctest --preset debug -L daw "$@"
