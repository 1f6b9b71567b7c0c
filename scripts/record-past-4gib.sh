#!/usr/bin/env bash
# Records one real take past 4 GiB through `varnolith-host render` and the RECORDER bundle: a
# generated 64-channel sine (440 + 110 x channel Hz, amplitude 0.5) at 48 kHz, paced so the disk
# keeps up, then checks the take's length and its last second with sndfile-info, sox, ffprobe and
# the generator's own formula. Not part of CI: it writes about 4.3 GB and takes a few minutes.
#
#   scripts/record-past-4gib.sh [DIR]     DIR (default: build/) receives the take, removed at the end
#   SECONDS_OF_AUDIO=360 PACE=5 KEEP=1    length, speed (times real time) and keeping the take
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build}"
seconds="${SECONDS_OF_AUDIO:-360}"  # 64 ch x 48 kHz x 4 bytes: 4 GiB after 349.5 s
pace="${PACE:-5}"
channels=64
rate=48000
take="$dir/past-4gib-$$.wav"
for tool in sndfile-info sox ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "record-past-4gib: $tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
mkdir -p "$dir"
free=$(df --output=avail -B1 "$dir" | tail -1)
need=$((seconds * rate * channels * 4 + (1 << 30)))
if ((free < need)); then
  echo "record-past-4gib: $dir has $free bytes free, the take needs about $need" >&2
  exit 2
fi
cleanup() { [[ "${KEEP:-0}" == 1 ]] || rm -f "$take"; }
trap cleanup EXIT

cmake --preset release >/dev/null
cmake --build --preset release --target varnolith-host bundles >/dev/null
host=build/release/tools/host/varnolith-host
bundle=build/release/bundles/VarnolithRecorder.vst3

echo "recording $seconds s of $channels channels at $rate Hz into $take (pace ${pace}x real time)"
start=$(date +%s.%N)
log="$(mktemp)"
if ! "$host" render "$bundle" --file "$take" --generate "$channels" --rate "$rate" --seconds "$seconds" \
    --pace "$pace" 2>"$log"; then
  tr '\r' '\n' <"$log" | tail -5 >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
end=$(date +%s.%N)
wall=$(python3 -c "print(f'{$end - $start:.1f}')")

frames=$((seconds * rate))
size=$(stat -c %s "$take")
echo "take: $size bytes, wall time $wall s"

# The header and the length, as this project's format has them.
python3 - "$take" "$frames" "$channels" "$rate" <<'EOF'
import math, struct, sys
path, frames, channels, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(path, "rb") as f:
    h = f.read(690)
    assert h[0:4] == b"RF64" and h[12:16] == b"ds64", "past 4 GiB the take is RF64"
    riff, data, count = struct.unpack_from("<QQQ", h, 20)
    assert struct.unpack_from("<I", h, 4)[0] == 0xFFFFFFFF and struct.unpack_from("<I", h, 686)[0] == 0xFFFFFFFF
    assert data == frames * channels * 4, f"data {data}, expected {frames * channels * 4}: frames were dropped"
    assert count == frames and riff == 682 + data
    assert h[72:76] == b"bext"
    # The last second, sample for sample, against the generator's formula.
    f.seek(690 + (frames - rate) * channels * 4)
    last = f.read(rate * channels * 4)
worst = 0.0
for k in range(rate):
    frame = frames - rate + k
    for c in range(channels):
        got = struct.unpack_from("<f", last, (k * channels + c) * 4)[0]
        hz = 440.0 + 110.0 * c
        want = 0.5 * math.sin(2.0 * math.pi * math.fmod(frame * hz / rate, 1.0))
        worst = max(worst, abs(got - want))
assert worst < 1e-6, f"last second differs from the signal by {worst}"
print(f"header: RF64, ds64 data {data} bytes, {count} frames ({count / rate:.3f} s); last second matches the signal (max error {worst:.2e})")
EOF

echo "--- sndfile-info"
sndfile-info "$take" | grep -E "Frames|Channels|Sample Rate|Duration|RF64|ds64|bext|data" | head -20
echo "--- sox (last second, channel 1)"
sox "$take" -n trim "$((seconds - 1))" remix 1 stat 2>&1 | grep -E "Samples read|Length|RMS +amplitude|Maximum amplitude"
soxi "$take" | grep -E "Channels|Sample Rate|Duration"
echo "--- ffprobe"
ffprobe -v error -show_entries stream=channels,sample_rate,duration_ts,duration -show_entries format=size:format_tags=time_reference,originator \
  -of default=noprint_wrappers=1 "$take"
