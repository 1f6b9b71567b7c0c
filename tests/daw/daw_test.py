#!/usr/bin/env python3
"""Our bundles in a real DAW: Ardour 7, headless (Dummy backend), driven by ardour7-lua and
ardour7-export. One case per run:

  state          all eight kinds at non-default parameters, a PLAYER with a file and a RECORDER
                 with a destination, loaded and saved three times in fresh processes
  export         an export of the PLAYER's track equals its file sample for sample
  record-roll    a RECORDER fed by a PLAYER in a real-time roll from bar 9 records the played
                 file, stamped with bar 9's sample as the take's TimeReference
  record-export  the same during an export (freewheel) from the session's start, stamped 0

Exits 0 when every check holds, 1 with every failed check listed, 77 when Ardour is missing.
"""
import argparse
import math
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_session as ar  # noqa: E402

RATE = 48000
FRAMES = 120000          # 2.5 s of tone
TAIL = 24000             # 0.5 s of silence after it in the session range
ROLL_BAR = 9             # where the real-time roll starts: well away from the session's start
# In 7/8 at Ardour's 120 quarters a minute bar 9 begins at 14 s, 256 samples into an engine cycle
# of 1024: a take stamped with its cycle's start, or in 4/4 bars, shows.
ROLL_METER = (7, 8)


def tone():
    """440 Hz on both channels, the right one weaker and shifted so a swap shows. 440 Hz repeats
    every 1200 frames at 48 kHz, so a rising envelope makes every stretch of the file unique: a
    take or export that is off by whole periods, or restarts, cannot match. Values are 16-bit
    steps, exact in every format on the way."""
    def q(x):
        return round(x * 32767) / 32768
    w = 2 * math.pi * 440 / RATE
    envelope = [0.2 + 0.6 * i / FRAMES for i in range(FRAMES)]
    return [[q(envelope[i] * math.sin(w * i)) for i in range(FRAMES)],
            [q(0.5 * envelope[i] * math.sin(w * i + 1.0)) for i in range(FRAMES)]]


def plain(ident, v):
    """The value Ardour shows and stores for a normalized value (the plug-ins' own ranges)."""
    if ident == 0:
        return float(int(math.floor(v * 63.0 + 0.5)) + 1)
    if ident == 1 or 100 <= ident < 164:
        return -90.0 + 102.0 * v
    if ident == 400:
        return 10.0 * v
    if ident == 401:
        return 3600.0 * v
    return v


def chosen_values(kind):
    """Non-default values for every parameter a kind has, each exact in Ardour's float copies."""
    v = [0.0] * ar.SLOTS
    gains = {"INPUT": 0.25, "OUTPUT": 0.375, "SUMMING": 0.5, "BREAKOUT": 0.625, "DISTRIBUTOR": 0.125}
    strips = {"SUMMING": 13, "BREAKOUT": 5, "FADER BANK": 20, "DISTRIBUTOR": 3}
    if kind in gains:
        v[1] = gains[kind]
    if kind in strips:
        v[0] = (strips[kind] - 1) / 63.0
    if kind in ("PLAYER", "RECORDER"):
        v[2] = 0.0  # Follow DAW transport off
    if kind == "FADER BANK":
        for n in range(64):
            v[100 + n] = (n % 15 + 1) / 16.0   # 1/16 .. 15/16, never the 0 dB default
            v[200 + n] = 1.0 if n % 3 == 0 else 0.0
    if kind == "RECORDER":
        v[400] = 0.25    # 2.5 s tail silence
        v[401] = 0.125   # 450 s maximum tail
    return v


def empty_takes(folder):
    return sorted(f"{name} ({os.path.getsize(os.path.join(folder, name))} bytes)"
                  for name in os.listdir(folder)
                  if name.lower().endswith(".wav") and ar.wav_data_bytes(os.path.join(folder, name)) == 0)


def compare(what, got, expected, problems):
    """Sample-exact comparison of `got` (channels) against `expected` followed by silence."""
    frames = len(expected[0])
    if len(got) != len(expected):
        problems.append(f"{what}: {len(got)} channels, expected {len(expected)}")
        return
    if len(got[0]) < frames:
        problems.append(f"{what}: {len(got[0])} frames, expected at least {frames}")
    for c in range(len(expected)):
        g, e = got[c], expected[c]
        n = min(len(g), frames)
        wrong = [i for i in range(n) if g[i] != e[i]]
        late = [i for i in range(frames, len(g)) if g[i] != 0.0]
        if wrong:
            i = wrong[0]
            # The known way of going wrong: the file starts again in the middle of the output.
            head = e[:16]
            restarts = [k for k in range(1, n - 16) if g[k:k + 16] == head][:6]
            first = next((k for k in range(n) if g[k] != 0.0), None)
            source = next((k for k in range(frames - 16) if e[k:k + 16] == g[i:i + 16]), None)
            problems.append(
                f"{what} channel {c + 1}: {len(wrong)} of {n} samples differ, first at frame {i} "
                f"(got {g[i]!r}, expected {e[i]!r}, which is the file's frame {source}); first non-zero "
                f"output at frame {first}"
                + (f"; the file starts again at frames {restarts}..." if restarts else ""))
        if late:
            problems.append(f"{what} channel {c + 1}: {len(late)} non-zero samples after the file's "
                            f"end, first at frame {late[0]}")


def case_state(daw, work, problems):
    tone_path = os.path.join(work, "tone.wav")
    ar.write_float_wav(tone_path, RATE, tone())
    dest_dir = os.path.join(work, "takes")
    os.makedirs(dest_dir)
    daw.keep.append(dest_dir)
    destination = os.path.join(dest_dir, "dest.wav")

    session = daw.create("state", RATE, FRAMES + TAIL, ar.KINDS)
    expected = {}
    for track, title, processor in session.plugins():
        kind = title.replace("VARNOLITH ", "")
        path = {"PLAYER": tone_path, "RECORDER": destination}.get(kind, "")
        document = {"kind": ar.KIND_NUMBER[kind], "parameters": chosen_values(kind), "path": path, "schema": 1}
        session.set_document(processor, document, plain)
        index_ids = {int(c.get("parameter")): ar.parameter_id(c.get("name"))
                     for c in processor.findall("Controllable") if c.get("parameter") is not None}
        expected[(track, title)] = (document, index_ids)
    if len(expected) != 8:
        problems.append(f"the session holds {len(expected)} of our plug-ins, expected 8")
    session.write()

    for cycle in (1, 2, 3):
        host = daw.resave(session)
        session.read()
        for (track, title), (document, index_ids) in expected.items():
            got = ar.Session.document(session.plugin(track, title))
            where = f"load {cycle}, {title}"
            if got.get("kind") != document["kind"] or got.get("schema") != 1:
                problems.append(f"{where}: kind/schema {got.get('kind')}/{got.get('schema')}")
            if got.get("path") != document["path"]:
                problems.append(f"{where}: path {got.get('path')!r}, expected {document['path']!r}")
            values = got.get("parameters", [])
            want = list(document["parameters"])
            want[ar.PLAY_RECORD] = 0.0
            if len(values) != ar.SLOTS:
                problems.append(f"{where}: {len(values)} parameters")
                continue
            # Ardour keeps its own copies in single precision; anything lost moves by far more.
            moved = [(i, values[i], want[i]) for i in range(ar.SLOTS) if abs(values[i] - want[i]) > 1e-6]
            if moved:
                problems.append(f"{where}: {len(moved)} parameters changed, e.g. slot {moved[0][0]} "
                                f"is {moved[0][1]!r}, expected {moved[0][2]!r}")
            for index, ident in index_ids.items():
                shown = host.get((track, title, index))
                if shown is None or ident is None:
                    problems.append(f"{where}: Ardour shows no parameter {index}")
                    continue
                if abs(shown - plain(ident, want[ident])) > 1e-4 * max(1.0, abs(shown)):
                    problems.append(f"{where}: Ardour shows parameter {ident} as {shown!r}, expected "
                                    f"{plain(ident, want[ident])!r}")
        empty = empty_takes(dest_dir)
        if empty:
            problems.append(f"load {cycle}: empty takes in the destination folder: {', '.join(empty)}")
    return session


def set_path(session, track, title, path):
    processor = session.plugin(track, title)
    document = ar.Session.document(processor)
    document["path"] = path
    session.set_document(processor, document, plain)


def case_export(daw, work, problems):
    tone_path = os.path.join(work, "tone.wav")
    samples = tone()
    ar.write_float_wav(tone_path, RATE, samples)
    session = daw.create("playback", RATE, FRAMES + TAIL, ["PLAYER"])
    set_path(session, "T1", "VARNOLITH PLAYER", tone_path)
    session.write()
    out = os.path.join(work, "export.wav")
    daw.export(session, out, RATE)
    rate, got = ar.read_float_wav(out)
    if rate != RATE:
        problems.append(f"export at {rate} Hz, expected {RATE}")
    if len(got[0]) != FRAMES + TAIL:
        problems.append(f"export has {len(got[0])} frames, the session range {FRAMES + TAIL}")
    compare("export", got, samples, problems)


def recording_session(daw, work, name):
    tone_path = os.path.join(work, "tone.wav")
    samples = tone()
    ar.write_float_wav(tone_path, RATE, samples)
    dest_dir = os.path.join(work, "takes")
    os.makedirs(dest_dir)
    daw.keep.append(dest_dir)
    session = daw.create(name, RATE, FRAMES + TAIL, ["PLAYER+RECORDER"])
    set_path(session, "T1", "VARNOLITH PLAYER", tone_path)
    set_path(session, "T1", "VARNOLITH RECORDER", os.path.join(dest_dir, "dest.wav"))
    session.write()
    return session, samples, dest_dir


def check_take(dest_dir, samples, problems):
    takes = sorted(n for n in os.listdir(dest_dir)
                   if n.lower().endswith(".wav") and ar.wav_data_bytes(os.path.join(dest_dir, n)) > 0)
    if len(takes) != 1:
        problems.append(f"expected one take in the destination folder, found {takes or 'none'} "
                        f"(all files: {sorted(os.listdir(dest_dir))})")
        if not takes:
            return
    rate, got = ar.read_float_wav(os.path.join(dest_dir, takes[0]))
    if rate != RATE:
        problems.append(f"take {takes[0]} at {rate} Hz, expected {RATE}")
    compare(f"take {takes[0]}", got, samples, problems)
    empty = empty_takes(dest_dir)
    if empty:
        problems.append(f"empty takes in the destination folder: {', '.join(empty)}")
    return os.path.join(dest_dir, takes[0])


def check_origin(take, expected, problems):
    """The take's TimeReference is the sample it was recorded from: Ardour starts the transport
    on a cycle's first sample and hands that sample as the project time, so it is exact."""
    if take is None:
        return
    name = os.path.basename(take)
    got = ar.time_reference(take)
    print(f"{name}: TimeReference {got}, recorded from sample {expected}")
    if got != expected:
        problems.append(f"take {name}: TimeReference {got}, expected {expected}")
    if shutil.which("ffprobe") is None:
        print("NOTE: no ffprobe, its reading of the TimeReference is not checked")
        return
    probed = ar.ffprobe_time_reference(take)
    if probed != expected:
        problems.append(f"take {name}: ffprobe reads time_reference {probed}, expected {expected}")


def case_record_roll(daw, work, problems):
    session, samples, dest_dir = recording_session(daw, work, "roll")
    session.set_meter(*ROLL_METER)
    session.write()
    bar = session.bar_start(ROLL_BAR, RATE)
    # Two seconds beyond the file and its tail: the roll is timed on the wall clock, and a loaded
    # machine starts it late; the take's end comes from the PLAYER's sync stop, not from the stop.
    started, bbt = daw.roll(session, (FRAMES + TAIL) / RATE + 2.0, bar)
    print(f"bar {ROLL_BAR} begins at sample {bar}; the roll started at {started}, Ardour's {bbt}")
    if started != bar or bbt != f"{ROLL_BAR}|1|0":
        problems.append(f"the roll started at sample {started} ({bbt}), not at bar {ROLL_BAR} ({bar})")
    check_origin(check_take(dest_dir, samples, problems), bar, problems)


def case_record_export(daw, work, problems):
    session, samples, dest_dir = recording_session(daw, work, "recexport")
    daw.export(session, os.path.join(work, "export.wav"), RATE)
    check_origin(check_take(dest_dir, samples, problems), 0, problems)


CASES = {"state": case_state, "export": case_export, "record-roll": case_record_roll,
         "record-export": case_record_export}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bundles", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    reason = ar.missing_tools()
    if reason:
        print(f"{reason}: skipped")
        return ar.SKIP
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session.lua")
    problems = []
    daw = None
    try:
        daw = ar.Ardour(work, args.bundles, script)
        CASES[args.case](daw, work, problems)
    except ar.Failure as failure:
        problems.append(str(failure))
    if daw is not None:
        problems += [f"Ardour logged an error: {line}" for line in daw.errors()]
        for retry in daw.retries:
            print("NOTE (tried again):", retry)
        with open(os.path.join(work, "ardour.log"), "w") as log:
            for what, out in daw.failed_runs + daw.log:
                log.write(f"===== {what}\n{out}\n")
    for problem in problems:
        print("FAILED:", problem)
    print(f"daw {args.case}: {'failed' if problems else 'passed'} (Ardour's output: {work}/ardour.log)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
