#!/usr/bin/env bash
# The command-line host end to end: a PLAYER→RECORDER session, a PLAYER render that must equal its
# file exactly, and a state saved by one instance and loaded into another.
set -euo pipefail
host=$1
bundles=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

session() {
  "$host" session --player "$bundles/VarnolithPlayer.vst3" --recorder "$bundles/VarnolithRecorder.vst3" \
    --out "$work/rec.wav" "$@"
}

# The first session records rec.wav; the second finds it and records the next take.
out=$(session --tail 0.25)
echo "$out"
grep -q "played audio matches the take sample for sample" <<<"$out"
grep -q "sync start at sample 0, sync stop at sample 96000" <<<"$out"
out=$(session)
echo "$out"
grep -q "take $work/rec-take1.wav: 119999 frames (96000 played + 23999 of tail)" <<<"$out"

# At equal rates the PLAYER's output is the file's samples, bit for bit.
signal="$work/varnolith-test-signal.wav"
"$host" render "$bundles/VarnolithPlayer.vst3" --file "$signal" --out "$work/played.wav" --block 333
cmp <(tail -c +45 "$signal") <(tail -c +45 "$work/played.wav")
# Also when the host's clock stands still while the transport plays, as in some offline exports.
"$host" render "$bundles/VarnolithPlayer.vst3" --file "$signal" --out "$work/frozen.wav" --block 1024 --frozen-clock
cmp <(tail -c +45 "$signal") <(tail -c +45 "$work/frozen.wav")

# A state saved after a render reproduces the render in a new instance.
"$host" render "$bundles/VarnolithOutput.vst3" --in "$signal" --out "$work/a.wav" -p Gain=0.5 \
  --state-out "$work/a.state"
"$host" render "$bundles/VarnolithOutput.vst3" --in "$signal" --out "$work/b.wav" --state-in "$work/a.state" \
  --state-out "$work/b.state"
cmp "$work/a.state" "$work/b.state"
cmp "$work/a.wav" "$work/b.wav"
if cmp -s "$signal" "$work/a.wav"; then
  echo "the gain was not applied" >&2
  exit 1
fi
fail() {
  echo "$*" >&2
  exit 1
}

# A RECORDER session opened and closed again and again keeps the chosen destination in its state,
# leaves no empty take behind and numbers recorded takes from the chosen name.
rec() {
  "$host" render "$bundles/VarnolithRecorder.vst3" --seconds 0.05 --state-out "$work/r.state" "$@" >/dev/null
}
takes() { (cd "$work" && ls dest*.wav 2>/dev/null | tr '\n' ' '); }
rec --stopped --file "$work/dest.wav"
for round in 1 2 3; do
  rec --stopped --state-in "$work/r.state"
  grep -q "\"path\":\"$work/dest.wav\"" "$work/r.state" || fail "round $round saved another destination"
  [ -z "$(takes)" ] || fail "round $round left files behind: $(takes)"
done
rec --state-in "$work/r.state"
rec --stopped --state-in "$work/r.state"
rec --state-in "$work/r.state"
[ "$(takes)" = "dest-take1.wav dest.wav " ] || fail "takes after two recordings: $(takes)"
grep -q "\"path\":\"$work/dest.wav\"" "$work/r.state" || fail "the destination moved to a take"

# A PLAYER says why it refuses a file, in the decoder's words; a PLAYER opened without its file
# keeps the path and renders silence.
echo "not a wav" >"$work/bad.wav"
play() { "$host" render "$bundles/VarnolithPlayer.vst3" --seconds 0.05 "$@" 2>&1; }
out=$(play --file "$work/bad.wav") && fail "a file that is no WAV was rendered"
grep -q "cannot load '$work/bad.wav': Unsupported file: WAV, RF64, AIFF or FLAC expected" <<<"$out" ||
  fail "no reason given: $out"
out=$(play --file "$work/nowhere.wav") && fail "a missing file was rendered"
grep -q "Cannot open audio file" <<<"$out" || fail "no reason given: $out"
cp "$signal" "$work/loop.wav"
play --file "$work/loop.wav" --state-out "$work/p.state" >/dev/null
rm "$work/loop.wav"
out=$(play --state-in "$work/p.state" --state-out "$work/p2.state" --out "$work/silent.wav")
grep -q "warning: the PLAYER cannot load '$work/loop.wav': Cannot open audio file" <<<"$out" || fail "$out"
grep -q "peak 0 " <<<"$out" || fail "a PLAYER without its file was heard: $out"
cmp "$work/p.state" "$work/p2.state" || fail "the missing file's path was not saved again"
cp "$work/bad.wav" "$work/loop.wav"
out=$(play --state-in "$work/p.state") && fail "a state naming a file that is no WAV was accepted"
grep -q "cannot load '$work/loop.wav': Unsupported file: WAV, RF64, AIFF or FLAC expected" <<<"$out" ||
  fail "no reason given: $out"

# Normalized parameter values lie in 0..1.
for value in 1.5 -0.1 nan; do
  out=$("$host" render "$bundles/VarnolithOutput.vst3" --seconds 0.01 -p "Gain=$value" 2>&1) &&
    fail "-p Gain=$value was accepted"
  grep -q "between 0 and 1\|is not a number" <<<"$out" || fail "no clear message for $value: $out"
done
"$host" render "$bundles/VarnolithOutput.vst3" --seconds 0.01 -p Gain=1 -p Gain=0 >/dev/null
echo "host session test passed"
