#!/usr/bin/env bash
# The long allocation-failure sweep: every kind through its bundle and in the editor (with a
# paint) and the X11 embedding's run-loop callbacks around a chosen file, once failing the N-th
# allocation only and once failing every allocation from the N-th on. Runs the asan preset by
# default, so LeakSanitizer checks every pass; give another preset (debug fails malloc too, which
# the sanitizer builds own) as the first argument.
set -euo pipefail
preset="${1:-asan}"
cd "$(dirname "$0")/.."
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target bundles faults_allocation_test faults_editor_allocation_test \
  faults_factory_lifetime_test faults_x11_callback_test
dir="build/$preset/tests/faults"
log="build/$preset/allocation-sweep.log"
status=0
# As ctest runs the editor sweep: the known leak of the headless window system suppressed
# (tests/faults/lsan.supp).
export LSAN_OPTIONS="suppressions=$PWD/tests/faults/lsan.supp"
for test in faults_allocation_test faults_editor_allocation_test faults_factory_lifetime_test; do
  VARNOLITH_SWEEP=long "$dir/$test" 2>&1 | tee -a "$log.new" || status=1
done
# One process per case, as ctest runs them: each starts an Xvfb of its own.
for case in '*TheTimer*' '*TheEventCallback*'; do
  VARNOLITH_SWEEP=long "$dir/faults_x11_callback_test" --gtest_filter="$case" 2>&1 | tee -a "$log.new" || status=1
done
mv "$log.new" "$log"
awk '/^\[ sweep/ { swept += $(NF-5); reported += $(NF-2); passes++ }
     /^\[ KNOWN/ && /thrown out of [A-Za-z_()]+$/ { known += $(NF-5) }
     END { printf "%d sweeps, %d allocation sites swept, %d failures reported, %d known escapes (see [ KNOWN ] lines)\n",
                  passes, swept, reported, known }' "$log"
exit "$status"
