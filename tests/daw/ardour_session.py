"""A headless Ardour 7 (ardour7-lua, ardour7-export, Dummy backend) around our bundles.

Everything Ardour reads or writes lives under one work folder: a private HOME and XDG folders
(so no user configuration is touched), the plug-in cache of our bundles and the sessions.
"""
import base64
import os
import re
import shutil
import struct
import subprocess
import xml.etree.ElementTree as ET

SKIP = 77
KINDS = ["INPUT", "OUTPUT", "SUMMING", "BREAKOUT", "PLAYER", "RECORDER", "FADER BANK", "DISTRIBUTOR"]
KIND_NUMBER = {name: i + 1 for i, name in enumerate(KINDS)}
BUNDLE_NAME = {"INPUT": "Input", "OUTPUT": "Output", "SUMMING": "Summing", "BREAKOUT": "Breakout",
               "PLAYER": "Player", "RECORDER": "Recorder", "FADER BANK": "FaderBank",
               "DISTRIBUTOR": "Distributor"}
SLOTS = 512
PLAY_RECORD = 3
ARDOUR_LIBS = "/usr/lib/ardour7"
SCANNER = ARDOUR_LIBS + "/ardour-vst3-scanner"
ATTEMPTS = 8
# What Ardour prints for PBD::error and fatal; warnings (for example the MIDI audition synth) pass.
ERROR_LINE = re.compile(r"^\s*\[(ERROR|FATAL)\]|^Error:|daw-test error|Segmentation fault", re.M)


class Failure(Exception):
    pass


def missing_tools():
    """The reason this machine cannot run the tests, or None."""
    for tool in ("ardour7-lua", "ardour7-export"):
        if shutil.which(tool) is None:
            return f"{tool} not found (Debian's ardour package: scripts/install-deps.sh --daw)"
    if not os.access(SCANNER, os.X_OK):
        return f"{SCANNER} not found (Debian's ardour package)"
    return None


class Ardour:
    def __init__(self, work, bundles, script):
        self.work = os.path.abspath(work)
        self.bundles = os.path.abspath(bundles)
        self.script = os.path.abspath(script)
        self.log = []  # (what, output) of every Ardour process, for the error check and reports
        self.retries = []  # Ardour's own crashes and hangs that were tried again
        self.failed_runs = []  # (what, output) of those runs: kept for the log, not checked
        self.keep = []  # folders that a retried Ardour run gets back as they were before it
        home = os.path.join(self.work, "home")
        self.env = dict(os.environ)
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        self.env.pop("DISPLAY", None)
        config = os.path.join(home, ".config", "ardour7")
        os.makedirs(config, exist_ok=True)
        # The Dummy backend is hidden in release builds of Ardour; the VST3 path holds only ours.
        with open(os.path.join(config, "config"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                    '    <Option name="hide-dummy-backend" value="0"/>\n'
                    f'    <Option name="plugin-path-vst3" value="{self.bundles}"/>\n'
                    '  </Config>\n</Ardour>\n')
        # ardour7-lua only reads the plug-in cache, it never scans: fill it the way Ardour does.
        bundle_dirs = [os.path.join(self.bundles, f"Varnolith{BUNDLE_NAME[k]}.vst3") for k in KINDS]
        env = dict(self.env, LD_LIBRARY_PATH=ARDOUR_LIBS)
        self._run("scan", [SCANNER, "-f", "-q"] + bundle_dirs, env=env)

    def _run(self, what, command, env=None, timeout=60, keep=()):
        """Runs an Ardour process. Ardour 7.3 itself now and then crashes or hangs, with or without
        our plug-ins, more often on a busy machine (ardour7-export: its butler misses a wake-up
        before the export, or the heap is corrupt when the export ends; in about one run of five
        here). Such a run is tried again, up to ATTEMPTS times, with the folders in `keep` put
        back as they were."""
        saved = []  # (folder, its copy, or None where it did not exist yet)
        for folder in keep:
            copy = None
            if os.path.isdir(folder):
                copy = folder.rstrip("/") + ".before"
                shutil.rmtree(copy, ignore_errors=True)
                shutil.copytree(folder, copy, symlinks=True)
            saved.append((folder, copy))
        for attempt in range(1, ATTEMPTS + 1):
            try:
                result = subprocess.run(command, env=env or self.env, cwd=self.work, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True,
                                        errors="replace", timeout=timeout)
                output, code = result.stdout, result.returncode
            except subprocess.TimeoutExpired as expired:
                output = expired.stdout or ""
                if isinstance(output, bytes):
                    output = output.decode(errors="replace")
                code = None
            # A refusal of our own script (it exits at once, which Ardour answers with a crash) is
            # no accident of Ardour's: no second try.
            if (code is not None and code >= 0) or "daw-test error" in output:
                break
            how = f"hung ({timeout} s)" if code is None else f"died of signal {-code}"
            self.retries.append(f"{what}: Ardour {how} on attempt {attempt}")
            self.failed_runs.append((f"{what} (attempt {attempt}, {how})", output))
            for folder, copy in saved:
                shutil.rmtree(folder, ignore_errors=True)
                if copy is not None:
                    shutil.copytree(copy, folder, symlinks=True)
        else:
            raise Failure(f"{what}: Ardour crashed or hung {ATTEMPTS} times\n{output[-3000:]}")
        self.log.append((what, output))
        if code is None or code != 0:
            raise Failure(f"{what}: exit code {code}\n{output[-3000:]}")
        return output

    def lua(self, *args, keep=None):
        out = self._run("ardour7-lua " + args[0], ["ardour7-lua", self.script, *args],
                        keep=self.keep if keep is None else keep)
        # Ardour's own threads may still print as the process ends (a patch file it fails to
        # parse, say), so the script's last word is looked for as a line, not as the output's end.
        if not re.search(r"^ok " + re.escape(args[0]) + r"$", out, re.M):
            raise Failure(f"ardour7-lua {args[0]} did not finish\n{out[-3000:]}")
        return out

    def create(self, name, rate, range_frames, tracks):
        """A session with one stereo track per entry of `tracks` (kinds joined by '+')."""
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        self.lua("create", folder, name, str(rate), str(range_frames), *tracks, keep=[folder])
        session = Session(folder, name)
        self.keep.append(folder)
        session.make_session_range()
        session.write()
        return session

    def resave(self, session):
        """Loads the session in a fresh process, saves it again; returns the host's parameters."""
        return parse_parameters(self.lua("resave", session.folder, session.name))

    def roll(self, session, seconds, start=None):
        """Rolls from the session's start, or from sample `start`; returns where the transport
        stood as the roll was asked for: (sample, Ardour's "bar|beat|tick" of it)."""
        extra = [] if start is None else [str(start)]
        out = self.lua("roll", session.folder, session.name, str(seconds), *extra)
        found = re.findall(r"^rolled-from\t(\d+)\t(\S+)$", out, re.M)
        if len(found) != 1:
            raise Failure(f"ardour7-lua roll printed no start position\n{out[-3000:]}")
        return int(found[0][0]), found[0][1]

    def export(self, session, out, rate):
        self._run("ardour7-export", ["ardour7-export", "-b", "float", "-s", str(rate), "-o", out,
                                     session.folder, session.name], keep=self.keep, timeout=20)

    def errors(self):
        """Every error line any Ardour process printed."""
        return [f"{what}: {m.group(0)} ...{line}" for what, out in self.log
                for line in out.splitlines() for m in [ERROR_LINE.search(line)] if m]


def parse_parameters(output):
    """{(track, plug-in, index): plain value} from the script's 'param' lines."""
    values = {}
    for line in output.splitlines():
        if line.startswith("param\t"):
            _, track, plugin, index, value = line.split("\t")
            values[(track, plugin, int(index))] = float(value)
    return values


# The component state inside Ardour's <chunk>: "VST3", version, class ID, the offset of the chunk
# list, the chunks, then "List", a count and (ID, offset, size) per chunk.
def decode_chunk(text):
    data = base64.b64decode(text)
    if data[:4] != b"VST3":
        raise Failure("state chunk does not start with VST3")
    class_id = data[8:40]
    (list_at,) = struct.unpack_from("<q", data, 40)
    if data[list_at:list_at + 4] != b"List":
        raise Failure("state chunk has no chunk list")
    (count,) = struct.unpack_from("<i", data, list_at + 4)
    chunks = {}
    for i in range(count):
        ident, at, size = struct.unpack_from("<4sqq", data, list_at + 8 + 20 * i)
        chunks[ident.decode()] = data[at:at + size]
    return class_id, chunks


def encode_chunk(class_id, chunks):
    body = b""
    entries = []
    for ident, payload in chunks.items():
        entries.append((ident.encode(), 48 + len(body), len(payload)))
        body += payload
    out = b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", 48 + len(body)) + body
    out += b"List" + struct.pack("<i", len(entries))
    for ident, at, size in entries:
        out += struct.pack("<4sqq", ident, at, size)
    return base64.b64encode(out).decode()


def decode_document(component):
    import json
    (length,) = struct.unpack_from("<I", component, 0)
    if length != len(component) - 4:
        raise Failure(f"state length {length} but {len(component) - 4} bytes follow")
    return json.loads(component[4:].decode("utf-8"))


def encode_document(document):
    import json
    text = json.dumps(document, separators=(",", ":"), sort_keys=True).encode("utf-8")
    return struct.pack("<I", len(text)) + text


class Session:
    def __init__(self, folder, name):
        self.folder = folder
        self.name = name
        self.path = os.path.join(folder, name + ".ardour")
        self.read()

    def read(self):
        self.tree = ET.parse(self.path)

    def write(self):
        self.tree.write(self.path, encoding="UTF-8", xml_declaration=True)

    def bar_start(self, bar, rate):
        """The sample at which `bar` (1-based) begins under the session's tempo map, which holds
        one constant tempo and one meter from the start, as Ardour makes it."""
        from fractions import Fraction
        tempo_map = self.tree.getroot().find("TempoMap")
        tempos = [] if tempo_map is None else tempo_map.findall("Tempos/Tempo")
        meters = [] if tempo_map is None else tempo_map.findall("Meters/Meter")
        if len(tempos) != 1 or len(meters) != 1 or tempos[0].get("type") != "Tempo::Constant":
            raise Failure(f"{self.path}: expected one constant tempo and one meter, found "
                          f"{len(tempos)} tempos and {len(meters)} meters")
        tempo, meter = tempos[0], meters[0]
        # npm notes of 1/note-type a minute; a bar holds divisions-per-bar notes of 1/note-value.
        note_seconds = Fraction(60) / Fraction(tempo.get("npm")) * Fraction(int(tempo.get("note-type")),
                                                                           int(meter.get("note-value")))
        samples = (bar - 1) * Fraction(meter.get("divisions-per-bar")) * note_seconds * rate
        if samples.denominator != 1:
            raise Failure(f"bar {bar} begins between samples ({samples})")
        return int(samples)

    def set_meter(self, divisions_per_bar, note_value):
        """Changes the session's one meter (from the start), which Ardour reads on load."""
        meters = self.tree.getroot().findall("TempoMap/Meters/Meter")
        if len(meters) != 1:
            raise Failure(f"{self.path}: expected one meter, found {len(meters)}")
        meters[0].set("divisions-per-bar", str(divisions_per_bar))
        meters[0].set("note-value", str(note_value))

    def make_session_range(self):
        # Lua has no way to make the session range; the script left a range marker for it.
        for location in self.tree.getroot().iter("Location"):
            if location.get("name") == "daw-test-range":
                location.set("name", "session")
                location.set("flags", "IsSessionRange")
                return
        raise Failure("the range marker for the session range is missing")

    def plugins(self):
        """[(track name, plug-in name, processor element)] in session order."""
        found = []
        for route in self.tree.getroot().iter("Route"):
            for processor in route.findall("Processor"):
                if processor.get("type") == "vst3":
                    found.append((route.get("name"), processor.get("name"), processor))
        return found

    def plugin(self, track, title):
        for t, name, processor in self.plugins():
            if t == track and name == title:
                return processor
        raise Failure(f"no {title} on track {track} in {self.path}")

    @staticmethod
    def document(processor):
        chunk = processor.find("vst3/chunk")
        if chunk is None or not chunk.text:
            raise Failure(f"{processor.get('name')} has no state chunk")
        _, chunks = decode_chunk(chunk.text.strip())
        if "Comp" not in chunks:
            raise Failure(f"{processor.get('name')} state has no component chunk")
        return decode_document(chunks["Comp"])

    @staticmethod
    def set_document(processor, document, plain_of):
        """Writes the document as the component state, and the plain values Ardour keeps beside
        it (its <Port> and <Controllable> copies), so nothing Ardour restores contradicts it."""
        chunk = processor.find("vst3/chunk")
        class_id, chunks = decode_chunk(chunk.text.strip())
        chunks["Comp"] = encode_document(document)
        chunk.text = encode_chunk(class_id, chunks)
        values = document["parameters"]
        for port in processor.findall("vst3/Port"):
            ident = int(port.get("id"))
            port.set("value", repr(plain_of(ident, values[ident])))
        for control in processor.findall("Controllable"):
            ident = parameter_id(control.get("name"))
            if ident is not None:
                control.set("value", repr(plain_of(ident, values[ident])))


def parameter_id(title):
    fixed = {"Active strips / branches": 0, "Gain": 1, "Follow DAW transport": 2, "Play / Record": 3,
             "Tail silence time": 400, "Maximum tail": 401}
    if title in fixed:
        return fixed[title]
    m = re.fullmatch(r"Fader (\d+) (gain|mute)", title or "")
    if m:
        return (100 if m.group(2) == "gain" else 200) + int(m.group(1)) - 1
    return None


# WAV files: 32-bit float (format 3, or extensible with the float subformat), any channel count.
def write_float_wav(path, rate, channels):
    frames = len(channels[0])
    data = struct.pack(f"<{frames * len(channels)}f",
                       *[channels[c][i] for i in range(frames) for c in range(len(channels))])
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    """(rate, [channel samples]) of a 32-bit float WAV file."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise Failure(f"{path} is not a WAV file")
    at, fmt, data = 12, None, None
    while at + 8 <= len(raw):
        ident, size = struct.unpack_from("<4sI", raw, at)
        body = raw[at + 8:at + 8 + size]
        if ident == b"fmt ":
            fmt = body
        elif ident == b"data":
            data = body
        at += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise Failure(f"{path} lacks a fmt or data chunk")
    tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", fmt, 0)
    if tag == 0xFFFE:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    if tag != 3 or bits != 32:
        raise Failure(f"{path}: format {tag}/{bits} bits, expected 32-bit float")
    frames = len(data) // (4 * channels)
    samples = struct.unpack_from(f"<{frames * channels}f", data, 0)
    return rate, [list(samples[c::channels]) for c in range(channels)]


def time_reference(path):
    """The TimeReference of a WAV file's broadcast extension (the project sample its first frame
    was recorded at), or None without one: TimeReferenceLow and High at 338 and 342 of the body."""
    with open(path, "rb") as f:
        raw = f.read()
    at = 12
    while at + 8 <= len(raw):
        ident, size = struct.unpack_from("<4sI", raw, at)
        if ident == b"bext" and size >= 346 and at + 8 + 346 <= len(raw):
            low, high = struct.unpack_from("<II", raw, at + 8 + 338)
            return high << 32 | low
        at += 8 + size + (size & 1)
    return None


def ffprobe_time_reference(path):
    """ffprobe's reading of the same field (its time_reference tag), None without one; raises
    Failure where ffprobe is missing or refuses the file."""
    if shutil.which("ffprobe") is None:
        raise Failure("ffprobe not found")
    result = subprocess.run(["ffprobe", "-v", "error", "-show_format", path], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace", timeout=30)
    if result.returncode != 0:
        raise Failure(f"ffprobe refused {path}: {result.stdout[-500:]}")
    found = re.findall(r"^TAG:time_reference=(\d+)$", result.stdout, re.M)
    return int(found[0]) if found else None


def wav_data_bytes(path):
    """Bytes in the data chunk of a WAV file (0 for a header-only take)."""
    with open(path, "rb") as f:
        raw = f.read()
    at = 12
    while at + 8 <= len(raw):
        ident, size = struct.unpack_from("<4sI", raw, at)
        if ident == b"data":
            return min(size, len(raw) - at - 8)
        at += 8 + size + (size & 1)
    return 0
