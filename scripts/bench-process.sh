#!/usr/bin/env bash
# Builds the process benchmark and prints, from one run:
#   throughput of process / throughput of its floor (one memcpy per channel it writes, from the
#   channel it is made from, in the same host buffers), per kind and block size, goal >= 0.8; then
#   against one memcpy of the same bytes, and against the floor in 64-byte aligned channels;
#   cost of a 512-sample block cut by 4096 points / cost of the same block uncut (goal <= 3 on the
#   FADER BANK at -8.4 dB), and the cost of one point in ns (goals <= 8 over 64 offsets, <= 12 over
#   512). A missed goal is listed at the end; the script still exits 0 (figures, not a gate).
# Each case runs BENCH_REPETITIONS times (default 7, at least 5), the repetitions of all cases in one
# random order, so drift in machine load hits process and its baseline alike. A ratio is the ratio of
# the two medians, printed with the spread of each side ((highest - lowest) / median); one whose
# spread exceeds BENCH_MAX_SPREAD (default 0.2) on either side is marked "too wide to trust".
#
#   scripts/bench-process.sh             Linux release build
#   scripts/bench-process.sh --windows   MinGW release build of the benchmark, run under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions="${BENCH_REPETITIONS:-7}"
if (( repetitions < 5 )); then
  echo "BENCH_REPETITIONS must be at least 5" >&2
  exit 2
fi

if [[ "${1:-}" == "--windows" ]]; then
  ./scripts/install-deps.sh --windows >/dev/null
  build=build/windows-bench
  source_dir="$build/benchmark-1.7.1"
  if [[ ! -f "$source_dir/CMakeLists.txt" ]]; then
    # Google Benchmark's Debian source package, fetched with apt through a source list and package
    # lists of our own, so the system's apt configuration and lists stay as they are.
    apt_dir="$PWD/$build/apt"
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: %s\n' \
      /usr/share/keyrings/debian-archive-keyring.gpg >"$apt_dir/parts/source.sources"
    apt_options=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/parts"
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
    apt-get "${apt_options[@]}" update >/dev/null
    (cd "$build" && apt-get "${apt_options[@]}" source --download-only benchmark=1.7.1-1 >/dev/null 2>&1)
    tar -xzf "$build/benchmark_1.7.1.orig.tar.gz" -C "$build"
  fi
  cmake --no-warn-unused-cli -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DVARNOLITH_WERROR=ON -DVARNOLITH_BUILD_TESTS=OFF -DVARNOLITH_BUILD_TOOLS=OFF -DVARNOLITH_BUILD_FUZZERS=OFF \
    -DVARNOLITH_BENCHMARK_SOURCE="$PWD/$source_dir" >/dev/null
  ninja -C "$build" varnolith_process_bench >/dev/null
  ./scripts/wine-prefix.sh "$build/wineprefix" >/dev/null
  export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
  wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  run=("$wine" "$build/bench/plugin/varnolith_process_bench.exe")
  where="Windows build under Wine"
  # Wine's CPU clock moves in 10 ms steps: wall time instead, and repetitions of a second or more
  # so that a step of either clock stays below 1 %.
  time_key=real_time
  min_time="${BENCH_MIN_TIME:-1.0}"
else
  cmake --preset release >/dev/null
  ninja -C build/release varnolith_process_bench >/dev/null
  run=(./build/release/bench/plugin/varnolith_process_bench)
  where="Linux build"
  time_key=cpu_time
  min_time="${BENCH_MIN_TIME:-0.2}"
fi

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# The benchmark writes its JSON to stdout; Wine cannot open a Linux path given as --benchmark_out.
"${run[@]}" --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_format=json >"$out"

python3 - "$out" "$where" "${BENCH_MAX_SPREAD:-0.2}" "$time_key" <<'PY'
import json, statistics, sys
path, where, max_spread, time_key = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
doc = json.load(open(path))
reps = {}
for b in doc["benchmarks"]:
    if b.get("run_type", "iteration") == "iteration":
        reps.setdefault(b["run_name"], []).append(b)

def summary(name, key, scale=1.0):
    values = [r[key] * scale for r in reps[name]]
    med = statistics.median(values)
    return med, (max(values) - min(values)) / med, len(values)

wide = []
def show(label, value, spreads, n, fmt="{:7.2f}", note=""):
    flag = note
    if max(spreads) > max_spread:
        flag = "  <- spread too wide to trust"
        wide.append(label)
    sides = ", ".join(f"{s:4.0%}" for s in spreads)
    print(f"  {label:52s} {fmt.format(value)}  ({sides})  n={n}{flag}")

ctx = doc.get("context", {})
print(f"{where}; {ctx.get('num_cpus', '?')} CPUs, load average {ctx.get('load_avg', '?')}")
print(f"Times: {'wall time' if time_key == 'real_time' else 'CPU time'}.")
print("Each figure: ratio of the medians over n repetitions, then in brackets the spread of each side's")
print("repetitions, (highest - lowest) / median.")
layouts = ["FADER BANK (64 stereo strips, 0 dB)", "SUMMING (64 stereo inputs)",
           "DISTRIBUTOR (64 stereo outputs)", "INPUT (64 channels)", "FADER BANK, strips at -8.4 dB"]
missed = []
def goal(label, ok, text):
    if not ok:
        missed.append(f"{label}: {text}")
    return "" if ok else f"  <- goal {text}"

print("process throughput / floor throughput (the floor: one memcpy per channel written, from the")
print("channel it is made from, in the same host buffers); goal at least 0.8")
for i, name in enumerate(layouts):
    for n in (64, 512):
        ours, s1, k = summary(f"BM_Process/{i}/{n}/0", time_key)
        base, s2, _ = summary(f"BM_Floor/{i}/{n}/0", time_key)
        label = f"{name:32s} {n:4d} samples"
        show(label, base / ours, (s1, s2), k, note=goal(label, base / ours >= 0.8, ">= 0.8"))
print("process throughput / one memcpy of the same bytes (the earlier baseline, for comparison)")
for i, name in enumerate(layouts):
    for n in (64, 512):
        ours, s1, k = summary(f"BM_Process/{i}/{n}/0", time_key)
        base, s2, _ = summary(f"BM_Memcpy/{i}/{n}", time_key)
        show(f"{name:32s} {n:4d} samples", base / ours, (s1, s2), k)
print("the same against its floor with every channel on a 64-byte boundary (not a goal)")
for i, name in enumerate(layouts):
    for n in (64, 512):
        ours, s1, k = summary(f"BM_Process/{i}/{n}/1", time_key)
        base, s2, _ = summary(f"BM_Floor/{i}/{n}/1", time_key)
        show(f"{name:32s} {n:4d} samples", base / ours, (s1, s2), k)
# A 0 dB FADER BANK block takes the float path and sits near its floor, so a cut block's ratio to
# it says little: the ratio is judged at -8.4 dB, the 0 dB block by the cost of each point.
print("512-sample block with 4096 points / same block without points (time); goal at most 3 at -8.4 dB")
for i in (0, 3, 4):
    uncut, s2, _ = summary(f"BM_Sliced/{i}/0", time_key)
    for offsets in (64, 512):
        cut, s1, k = summary(f"BM_Sliced/{i}/{offsets}", time_key)
        label = f"{layouts[i]:32s} points over {offsets:3d} offsets"
        show(label, cut / uncut, (s1, s2), k, note=goal(label, cut / uncut <= 3.0, "<= 3") if i == 4 else "")
print("cost of one point: (median cut block - median uncut block) / 4096, ns; goal at most 8 over 64")
print("offsets, 12 over 512")
for i in (0, 3, 4):
    unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[reps[f"BM_Sliced/{i}/0"][0]["time_unit"]]
    uncut, s2, _ = summary(f"BM_Sliced/{i}/0", time_key, unit)
    for offsets, most in ((64, 8.0), (512, 12.0)):
        cut, s1, k = summary(f"BM_Sliced/{i}/{offsets}", time_key, unit)
        label = f"{layouts[i]:32s} points over {offsets:3d} offsets"
        show(label, (cut - uncut) / 4096, (s1, s2), k, "{:7.1f}", goal(label, (cut - uncut) / 4096 <= most, f"<= {most:g} ns"))
if missed:
    print(f"{len(missed)} figure(s) miss their goal:")
    for m in missed:
        print(f"  {m}")
if wide:
    print(f"{len(wide)} figure(s) with a spread over {max_spread:.0%}: the machine was busy; run again when it "
          "is idle or raise BENCH_REPETITIONS / BENCH_MIN_TIME.")
PY
