#!/usr/bin/env bash
# Builds the process benchmark and prints, from one run:
#   throughput of process / throughput of memcpy of the same bytes, per kind and block size;
#   cost of a 512-sample block cut by 4096 points / cost of the same block uncut, and the cost of
#   one point in ns.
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
else
  cmake --preset release >/dev/null
  ninja -C build/release varnolith_process_bench >/dev/null
  run=(./build/release/bench/plugin/varnolith_process_bench)
  where="Linux build"
fi

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# The benchmark writes its JSON to stdout; Wine cannot open a Linux path given as --benchmark_out.
"${run[@]}" --benchmark_min_time="${BENCH_MIN_TIME:-0.2}" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_format=json >"$out"

python3 - "$out" "$where" "${BENCH_MAX_SPREAD:-0.2}" <<'PY'
import json, statistics, sys
path, where, max_spread = sys.argv[1], sys.argv[2], float(sys.argv[3])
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
def show(label, value, spreads, n, fmt="{:7.2f}"):
    flag = ""
    if max(spreads) > max_spread:
        flag = "  <- spread too wide to trust"
        wide.append(label)
    sides = ", ".join(f"{s:4.0%}" for s in spreads)
    print(f"  {label:52s} {fmt.format(value)}  ({sides})  n={n}{flag}")

ctx = doc.get("context", {})
print(f"{where}; {ctx.get('num_cpus', '?')} CPUs, load average {ctx.get('load_avg', '?')}")
print("Each figure: ratio of the medians over n repetitions, then in brackets the spread of each side's")
print("repetitions, (highest - lowest) / median.")
layouts = ["FADER BANK (64 stereo strips, 0 dB)", "SUMMING (64 stereo inputs)",
           "DISTRIBUTOR (64 stereo outputs)", "INPUT (64 channels)", "FADER BANK, strips at -8.4 dB"]
print("process throughput / memcpy throughput (same bytes)")
for i, name in enumerate(layouts):
    for n in (64, 512):
        ours, s1, k = summary(f"BM_Process/{i}/{n}", "bytes_per_second")
        base, s2, _ = summary(f"BM_Memcpy/{i}/{n}", "bytes_per_second")
        show(f"{name:32s} {n:4d} samples", ours / base, (s1, s2), k)
print("512-sample block with 4096 points / same block without points (CPU time)")
for i in (0, 3, 4):
    uncut, s2, _ = summary(f"BM_Sliced/{i}/0", "cpu_time")
    for offsets in (64, 512):
        cut, s1, k = summary(f"BM_Sliced/{i}/{offsets}", "cpu_time")
        show(f"{layouts[i]:32s} points over {offsets:3d} offsets", cut / uncut, (s1, s2), k)
print("cost of one point: (median cut block - median uncut block) / 4096, ns")
for i in (0, 3, 4):
    unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[reps[f"BM_Sliced/{i}/0"][0]["time_unit"]]
    uncut, s2, _ = summary(f"BM_Sliced/{i}/0", "cpu_time", unit)
    for offsets in (64, 512):
        cut, s1, k = summary(f"BM_Sliced/{i}/{offsets}", "cpu_time", unit)
        show(f"{layouts[i]:32s} points over {offsets:3d} offsets", (cut - uncut) / 4096, (s1, s2), k, "{:7.1f}")
if wide:
    print(f"{len(wide)} figure(s) with a spread over {max_spread:.0%}: the machine was busy; run again when it "
          "is idle or raise BENCH_REPETITIONS / BENCH_MIN_TIME.")
PY
