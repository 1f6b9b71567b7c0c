#!/usr/bin/env bash
# Instruction counts (callgrind's Ir) of the process benchmark's fixed workloads, in the release
# build the packages ship from: per channel-sample (channels read plus channels written, the bytes
# the benchmark's memcpy moves) for 64- and 512-sample blocks per kind, and per automation point
# ((512-sample block with 4096 points - the same block uncut) / 4096, points over 64 and over 512
# offsets). Unlike timings, a count is the same run after run for the same binary.
# valgrind emulates no AVX-512, so these are the AVX2 copies of the sample loops.
#
# The same blocks run again with a view attached ("viewed/"), where the meters measure, and their
# cost against the blocks without one is printed.
#
#   scripts/bench-counts.sh               the table, with the committed baseline and the ratio
#   scripts/bench-counts.sh --check       also fails naming each count more than 3 % above the
#                                         baseline (BENCH_COUNTS_TOLERANCE, default 0.03)
#   scripts/bench-counts.sh --update      rewrites bench/counts-baseline.txt from this run
#   scripts/bench-counts.sh --functions process/input/64
#                                         callgrind_annotate of one workload, per function
set -euo pipefail
cd "$(dirname "$0")/.."

mode=show
workload=""
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  --update) mode=update ;;
  --functions) mode=functions; workload="${2:?--functions needs a workload name}" ;;
  *) echo "usage: $0 [--check | --update | --functions <workload>]" >&2; exit 2 ;;
esac
if ! command -v valgrind >/dev/null; then
  echo "bench-counts.sh: valgrind is not installed (./scripts/install-deps.sh)" >&2
  exit 2
fi

cmake --preset release >/dev/null
cmake --build --preset release --target varnolith_process_counts >/dev/null
program=build/release/bench/plugin/varnolith_process_counts

dumps="$(mktemp -d)"
trap 'rm -rf "$dumps"' EXIT
# The copy of the loops is the widest the (emulated) processor has; no cap from the caller.
unset VARNOLITH_LOOPS VARNOLITH_BASELINE_LOOPS
prefix=""
[[ $mode == functions ]] && prefix="$workload"
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dumps/callgrind.%p" \
  --log-file="$dumps/valgrind.log" "$program" $prefix >"$dumps/stdout"

if [[ $mode == functions ]]; then
  file=$(grep -l -F "desc: Trigger: Client Request: $workload " "$dumps"/callgrind.* | head -1 || true)
  if [[ -z $file ]]; then
    echo "no workload named $workload" >&2
    exit 2
  fi
  echo "inclusive:"
  callgrind_annotate --auto=no --inclusive=yes "$file" | sed -n '/file:function/,$p' | head -40
  echo "self:"
  callgrind_annotate --auto=no "$file" | sed -n '/file:function/,$p' | head -40
  exit 0
fi

python3 - "$dumps" "$mode" bench/counts-baseline.txt "${BENCH_COUNTS_TOLERANCE:-0.03}" <<'PY'
import glob, os, re, sys
dumps, mode, baseline_path, tolerance = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])

loops = open(os.path.join(dumps, "stdout")).read().split()[1]
runs = {}
for path in glob.glob(os.path.join(dumps, "callgrind.*")):
    text = open(path).read()
    m = re.search(r"^desc: Trigger: Client Request: (\S+) (\d+) (\d+) (\d+)$", text, re.M)
    if not m:
        continue
    total = int(re.search(r"^totals: (\d+)", text, re.M).group(1))
    runs[m.group(1)] = (total, int(m.group(2)), int(m.group(3)), int(m.group(4)))

counts = {}  # name -> (value, unit)
for name, (total, samples, blocks, _) in runs.items():
    if name.startswith("process/") or name.startswith("viewed/"):
        counts[name] = total / (blocks * samples)
for name, (total, _, blocks, points) in runs.items():
    kind, offsets = name.split("/")[1:]
    if name.startswith("sliced/") and points > 0:
        uncut = runs[f"sliced/{kind}/0"]
        counts[f"point/{kind}/{offsets}-offsets"] = (total / blocks - uncut[0] / uncut[2]) / points

def order(name):
    section = 0 if name.startswith("process/") else 1 if name.startswith("viewed/") else 2
    return (section, name.split("/")[1], len(name), name)
names = sorted(counts, key=order)

if mode == "update":
    with open(baseline_path, "w") as f:
        f.write("# Instruction counts of scripts/bench-counts.sh (callgrind Ir): process/<kind>/<block size>\n")
        f.write("# per channel-sample, point/<kind>/<offsets> per automation point. Rewritten by\n")
        f.write("# scripts/bench-counts.sh --update; a commit that raises a count says why.\n")
        f.write(f"loops {loops}\n")
        for name in names:
            f.write(f"{name} {counts[name]:.4f}\n")
    print(f"wrote {baseline_path} ({len(names)} counts, {loops} loops)")

baseline = {}
baseline_loops = None
if os.path.exists(baseline_path):
    for line in open(baseline_path):
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        if fields[0] == "loops":
            baseline_loops = fields[1]
        else:
            baseline[fields[0]] = float(fields[1])

print(f"Instructions (callgrind Ir) of the release build, {loops} copies of the sample loops "
      "(valgrind emulates no AVX-512)")
print(f"  {'count':40s} {'now':>10s} {'baseline':>10s} {'ratio':>7s}")
higher, lower, missing = [], [], []
for heading, kind in (("per channel-sample (channels read + written)", "process/"),
                      ("per channel-sample with a view attached (the meters measure)", "viewed/"),
                      ("per automation point (512-sample block, 4096 points)", "point/")):
    print(heading)
    for name in (n for n in names if n.startswith(kind)):
        now = counts[name]
        base = baseline.get(name)
        if base is None:
            missing.append(name)
            print(f"  {name:40s} {now:10.4f} {'-':>10s}")
            continue
        ratio = now / base if base else float("inf")
        flag = ""
        if ratio > 1 + tolerance:
            higher.append(name)
            flag = "  <- above the baseline"
        elif ratio < 1 - tolerance:
            lower.append(name)
            flag = "  <- below the baseline: lower it (--update)"
        print(f"  {name:40s} {now:10.4f} {base:10.4f} {ratio:7.3f}{flag}")
print("cost of the meters: with a view attached against without, per channel-sample")
for name in (n for n in names if n.startswith("viewed/")):
    plain = counts.get("process/" + name[len("viewed/"):])
    if plain:
        print(f"  {name[len('viewed/'):]:40s} {counts[name] - plain:+10.4f} {counts[name] / plain - 1:+8.1%}")
print("fixed cost of a block, from the 64 and 512 figures: (8 x Ir(64) - Ir(512)) / 7, Ir per block")
for name in (n for n in names if n.startswith("process/") and n.endswith("/64")):
    small, large = runs[name], runs[name[:-3] + "/512"]
    fixed = (8 * small[0] / small[2] - large[0] / large[2]) / 7
    print(f"  {name[:-3]:40s} {fixed:10.0f}")

if mode != "check":
    sys.exit(0)
failed = False
if baseline_loops != loops:
    print(f"the baseline was taken with the {baseline_loops} copies, this run has the {loops} copies")
    failed = True
gone = sorted(set(baseline) - set(counts))
for name in missing:
    print(f"{name}: no baseline (scripts/bench-counts.sh --update)")
for name in gone:
    print(f"{name}: in the baseline but not measured")
for name in higher:
    print(f"{name}: {counts[name]:.4f} is more than {tolerance:.0%} above the baseline {baseline[name]:.4f}")
if lower:
    print(f"{len(lower)} count(s) more than {tolerance:.0%} below the baseline: lower it with --update")
if failed or missing or gone or higher:
    sys.exit(1)
print("counts within the baseline")
PY
