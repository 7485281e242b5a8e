#!/usr/bin/env bash
# The performance report: builds engine_bench and browser_bench (Release), makes
# the benchmark clips, measures, and writes a Markdown table of the figures, the
# ratios and the targets to <build>/bench/performance.md (and prints it).
#
#   bench/perf_report.sh            # build directory: build
#   TOLVIN_BUILD_DIR=build-x bench/perf_report.sh
#
# Clips (kept in <build>/bench/clips and made only when missing):
#   00000001.AVI  60 s 1080p30 MJPEG + PCM
#   00000002.AVI  60 s 1080p30 H.264 (B-frames, one key frame a second) + PCM
#   00000003.AVI  00000001.AVI cut at 100 MB, as a power loss leaves it (no
#                 index, sizes pointing past the end)
#   00000004.AVI  that cut with a header that was never finished: RIFF size,
#                 movi size, avih total frames and every strh length 0
# In one run it times engine_bench on the four clips (the engine against plain
# FFmpeg code), the ffmpeg command doing the same work on the same clips, and
# browser_bench (folder scan, start-up). The measurements need about a quarter
# of an hour. Playback is measured with sound: a private PulseAudio server
# with a null sink (scripts/sound_server.sh) runs for the measurements, so
# that the engine and the floor both play to a device.
set -euo pipefail
cd "$(dirname "$0")/.."
# The engine plays to a real (null) sound device; stopped when this script exits.
source scripts/sound_server.sh
tolvin_sound_server_start || true
build=${TOLVIN_BUILD_DIR:-build}
out=$build/bench
clips=$out/clips
for tool in cmake ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "perf_report: $tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done

echo "perf_report: building engine_bench and browser_bench in $build (Release)" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target engine_bench browser_bench >/dev/null

echo "perf_report: making the clips in $clips" >&2
bash bench/make_bench_clips.sh "$clips" >/dev/null

# The never-finished copy: the 100 MB cut with every length in its header 0.
python3 - "$clips/00000003.AVI" "$clips/00000004.AVI" <<'PY'
import os, shutil, struct, sys

src, dst = sys.argv[1:3]
tmp = dst + ".part"
shutil.copyfile(src, tmp)
zeroed = []
with open(tmp, "r+b") as f:
    size = os.fstat(f.fileno()).st_size

    def header(at):
        f.seek(at)
        raw = f.read(12)
        return (raw[:4], struct.unpack("<I", raw[4:8])[0], raw[8:12]) if len(raw) >= 8 else (b"", 0, b"")

    def zero(at, what):
        f.seek(at)
        f.write(b"\0\0\0\0")
        zeroed.append(what)

    tag, _, form = header(0)
    if tag != b"RIFF" or form != b"AVI ":
        sys.exit(f"perf_report: {src} is not an AVI file")
    zero(4, "RIFF size")

    def walk(at, end):
        """Zeroes the lengths in the header lists; returns where idx1 starts, if present."""
        while at + 8 <= min(end, size):
            tag, length, form = header(at)
            if tag == b"LIST" and form in (b"hdrl", b"strl", b"odml"):
                walk(at + 12, at + 8 + length)
            elif tag == b"LIST" and form == b"movi":
                zero(at + 4, "movi size")
            elif tag == b"avih":
                zero(at + 8 + 16, "avih total frames")
            elif tag == b"strh":
                zero(at + 8 + 32, "strh length")
            elif tag == b"dmlh":
                zero(at + 8, "dmlh total frames")
            elif tag == b"idx1":
                return at
            at += 8 + length + (length & 1)
        return None

    index = walk(12, size)
    if index is not None:
        f.truncate(index)
if "movi size" not in zeroed or "avih total frames" not in zeroed or "strh length" not in zeroed:
    sys.exit(f"perf_report: {src} lacks the AVI header lists (found only: {', '.join(zeroed)})")
os.replace(tmp, dst)
PY

echo "perf_report: measuring (about a quarter of an hour)" >&2
python3 - "$out" "$clips" <<'PY'
import json, os, platform, re, resource, statistics, subprocess, sys, tempfile, threading, time
from datetime import datetime, timezone

out, clips = sys.argv[1:3]
engine_bench = os.path.join(out, "engine_bench")
browser_bench = os.path.join(out, "browser_bench")
CLIPS = [
    ("00000001.AVI", "MJPEG 1080p30, 60 s", 50),
    ("00000002.AVI", "H.264 1080p30 (B-frames, 1 s GOP), 60 s", 100),
    ("00000003.AVI", "MJPEG cut at 100 MB (no index, stale sizes)", 50),
    ("00000004.AVI", "MJPEG cut at 100 MB, header never finished (lengths 0)", 50),
]
CUT = {"00000003.AVI", "00000004.AVI"}
RATIO_LIMIT = 1.3
LENGTH_LIMIT_MS = 150
MEMORY_LIMIT_MIB = 150
PLAY_SECONDS = 10.0
DISPLAY = (960, 540)
COMMAND_TIMEOUT = 60
TICK = os.sysconf("SC_CLK_TCK")


def log(text):
    print(f"perf_report: {text}", file=sys.stderr, flush=True)


# ---- the machine and its load ------------------------------------------------

def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown CPU"


def memory_gib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) / 1024 / 1024
    return 0


def load1():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def busy_seconds():
    """CPU seconds the whole machine has spent busy since boot."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + (fields[4] if len(fields) > 4 else 0)
    return (sum(fields[:8]) - idle) / TICK


def own_seconds():
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


def version(cmd, pattern):
    try:
        text = subprocess.run(cmd, capture_output=True, text=True).stdout
    except OSError:
        return "?"
    m = re.search(pattern, text)
    return m.group(1) if m else "?"


cores = len(os.sched_getaffinity(0))
started = datetime.now(timezone.utc)
load_samples = [load1()]
stop_sampling = threading.Event()


def sample_load():
    while not stop_sampling.wait(2):
        load_samples.append(load1())


threading.Thread(target=sample_load, daemon=True).start()
busy_start, own_start, wall_start = busy_seconds(), own_seconds(), time.monotonic()


# ---- running commands --------------------------------------------------------

class Run:
    def __init__(self, wall_ms, cpu_s, peak_mib, ok, text):
        self.wall_ms, self.cpu_s, self.peak_mib, self.ok, self.text = wall_ms, cpu_s, peak_mib, ok, text


def run(cmd, timeout=COMMAND_TIMEOUT):
    """Runs cmd; wall time, CPU time and peak memory of that process alone."""
    with tempfile.TemporaryFile() as stdout:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL)
        done = {}

        def reap():
            _, status, usage = os.wait4(proc.pid, 0)
            done.update(wall=time.perf_counter() - start, status=status, usage=usage)

        reaper = threading.Thread(target=reap)
        reaper.start()
        reaper.join(timeout)
        timed_out = reaper.is_alive()
        if timed_out:
            proc.kill()
            reaper.join()
        proc.returncode = os.waitstatus_to_exitcode(done["status"])
        stdout.seek(0)
        text = stdout.read().decode(errors="replace")
    u = done["usage"]
    return Run(done["wall"] * 1000, u.ru_utime + u.ru_stime, u.ru_maxrss / 1024,
               proc.returncode == 0 and not timed_out, text)


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass


def median(values):
    return statistics.median(values) if values else None


# ---- the engine against plain FFmpeg code --------------------------------------

paths = [os.path.join(clips, name) for name, _, _ in CLIPS]
log("engine_bench on " + ", ".join(name for name, _, _ in CLIPS))
with open(os.path.join(out, "engine_bench.log"), "w") as err:
    engine_out = subprocess.run([engine_bench, *paths], stdout=subprocess.PIPE, stderr=err, text=True).stdout
with open(os.path.join(out, "engine_bench.jsonl"), "w") as f:
    f.write(engine_out)
engine = {}
for line in engine_out.splitlines():
    try:
        row = json.loads(line)
    except ValueError:
        continue
    engine[os.path.basename(row.get("clip", ""))] = row


# ---- the ffmpeg command on the same work ----------------------------------------

def seek_targets(duration):
    """The engine benchmark's seek targets: half a second after whole seconds."""
    targets = []
    for i in range(5):
        t = int(duration * (i + 0.5) / 5) + 0.5
        targets.append(t if t < duration else duration / 2)
    return targets


def timed_each(make_cmd, targets):
    """Median wall time of make_cmd(t) over the targets; None after a failure or time-out."""
    times = []
    for t in targets:
        r = run(make_cmd(t))
        if not r.ok:
            return None
        times.append(r.wall_ms)
    return median(times)


commands = {}
with tempfile.TemporaryDirectory() as scratch:
    for name, _, _ in CLIPS:
        path = os.path.join(clips, name)
        log(f"ffmpeg command on {name}")
        warm(path)
        c = {}
        probes = [run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                       "-of", "default=nw=1:nk=1", path]) for _ in range(5)]
        c["length_ms"] = median([p.wall_ms for p in probes]) if all(p.ok for p in probes) else None
        c["length_text"] = probes[0].text.strip() or "nothing"
        packets = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                       "-show_entries", "stream=nb_read_packets,r_frame_rate", "-of", "default=nw=1", path])
        fields = dict(l.split("=", 1) for l in packets.text.split() if "=" in l)
        try:
            num, den = fields["r_frame_rate"].split("/")
            c["packets"] = int(fields["nb_read_packets"])
            c["packets_s"] = c["packets"] * int(den) / int(num)
        except (KeyError, ValueError, ZeroDivisionError):
            c["packets"] = c["packets_s"] = None

        duration = engine.get(name, {}).get("duration_s") or c["packets_s"] or 0
        targets = seek_targets(duration) if duration > 0 else []
        c["seek_ms"] = timed_each(lambda t: ["ffmpeg", "-v", "error", "-ss", f"{t:.3f}", "-i", path,
                                             "-an", "-frames:v", "1", "-f", "null", "-"], targets)
        bmp = os.path.join(scratch, "frame.bmp")
        c["snapshot_ms"] = timed_each(lambda t: ["ffmpeg", "-v", "error", "-y", "-ss", f"{t:.3f}", "-i", path,
                                                 "-an", "-frames:v", "1", bmp], targets)
        plays = [run(["ffmpeg", "-v", "error", "-i", path, "-t", str(PLAY_SECONDS), "-an",
                      "-vf", f"scale={DISPLAY[0]}:{DISPLAY[1]}", "-f", "null", "-"]) for _ in range(3)]
        if all(p.ok for p in plays):
            seconds = min(PLAY_SECONDS, duration) or PLAY_SECONDS
            c["play_cpu_s_per_s"] = median([p.cpu_s / seconds for p in plays])
            c["play_speed"] = median([seconds * 1000 / p.wall_ms for p in plays])
            c["play_peak_mib"] = max(p.peak_mib for p in plays)
        commands[name] = c
with open(os.path.join(out, "ffmpeg_command.json"), "w") as f:
    json.dump(commands, f, indent=1)


# ---- folder scan and start-up ------------------------------------------------

log("browser_bench")
browser_json = os.path.join(out, "browser_bench.json")
with open(os.path.join(out, "browser_bench.log"), "w") as log_file:
    subprocess.run([browser_bench, f"--benchmark_out={browser_json}", "--benchmark_out_format=json"],
                   stdout=log_file, stderr=subprocess.STDOUT)
browser = {}
try:
    with open(browser_json) as f:
        for b in json.load(f).get("benchmarks", []):
            browser[b["name"].split("/iterations")[0]] = b
except (OSError, ValueError):
    pass

stop_sampling.set()
wall = time.monotonic() - wall_start
others = max(0.0, (busy_seconds() - busy_start) - (own_seconds() - own_start)) / wall
load_samples.append(load1())


# ---- the report ----------------------------------------------------------------

def num(value, unit=""):
    if value is None:
        return "—"
    a = abs(value)
    text = f"{value:.0f}" if a >= 100 else f"{value:.1f}" if a >= 10 else f"{value:.2f}" if a >= 0.1 else f"{value:.3f}"
    return text + unit


def seconds_text(value):
    if value is None:
        return "—"
    text = f"{value:.3f} s"
    if value >= 2 * 86400:
        text += f" ({value / 86400:.0f} days)"
    elif value >= 2 * 3600:
        text += f" ({value / 3600:.0f} h)"
    return text


checks = []  # (clip label, what, value text, verdict: "met", "not met", "within noise")


def spread(e, key):
    """(median, min, max) of an engine_bench figure; None when it is missing."""
    if e.get(key) is None:
        return None
    med = e[key]
    return (med, e.get(key + "_min", med), e.get(key + "_max", med))


def count_spread(sp):
    """median (min–max) of whole counts"""
    if sp is None:
        return "—"
    med, lo, hi = sp
    return f"{med:.0f}<br>({lo:.0f}–{hi:.0f})"


def num_spread(sp, unit=""):
    """median (min–max)"""
    if sp is None:
        return "—"
    med, lo, hi = sp
    return f"{num(med, unit)}<br>({num(lo)}–{num(hi)})"


def ratio_spread(e, key, engine_key, floor_key):
    """A ratio's median (min–max) of runs side by side, and the ratio of the
    best runs of each (the runs least disturbed by other processes)."""
    text = num_spread(spread(e, key))
    best_engine, best_floor = e.get(engine_key + "_min"), e.get(floor_key + "_min")
    if text != "—" and best_engine and best_floor:
        text += f"<br>best runs: {num(best_engine / best_floor)}"
    return text


def target(label, what, sp, limit, below, unit=""):
    """One target: the figure below (or at most) limit. Judged on the spread:
    met when the worst run meets it, not met when even the best run misses it,
    within noise when the runs fall on both sides. Returns its table text."""
    if sp is None:
        checks.append((label, what, "no figure", "not met"))
        return f"{what}: **not met** (no figure)"
    med, lo, hi = sp

    def ok(v):
        return v < limit if below else v <= limit

    best, worst = (lo, hi)
    text = f"{num(med, unit)} ({num(lo)}–{num(hi)})"
    if ok(worst):
        checks.append((label, what, text, "met"))
        return f"{what}: met"
    if not ok(best):
        checks.append((label, what, text, "not met"))
        return f"{what}: **not met** ({text})"
    checks.append((label, what, text, "within noise"))
    side = "meets it" if ok(med) else "misses it"
    return f"{what}: within noise (runs {num(lo)}–{num(hi)} straddle it; the median {side})"


rows = []
for name, label, seek_limit in CLIPS:
    e = engine.get(name)
    c = commands.get(name, {})
    size_mb = os.path.getsize(os.path.join(clips, name)) / 1e6
    head = f"{name}<br>{label}<br>{size_mb:.0f} MB"
    if e is None or "error" in e:
        message = (e or {}).get("error", "engine_bench gave no figures")
        rows.append([head, "engine_bench", f"error: {message}", "", "", "", target(label, "figures", None, 0, True)])
        continue

    try:
        probed = seconds_text(float(c.get("length_text")))
    except (TypeError, ValueError):
        probed = f"“{c.get('length_text', '—')}”"
    ref = (f"ffprobe: {probed}<br>"
           f"{c.get('packets', '—')} video packets = {seconds_text(c.get('packets_s'))}")
    if e.get("first_attempt"):
        ref += f"<br>(measured on a second attempt: {e['first_attempt']})"
    rows.append([head, "length found", seconds_text(e.get("duration_s")), "", "", ref, ""])
    rows.append(["", "length search alone, ms", num_spread(spread(e, "length_ms")), "", "", "",
                 target(label, f"< {LENGTH_LIMIT_MS} ms", spread(e, "length_ms"), LENGTH_LIMIT_MS, True, " ms")
                 if name in CUT else ""])
    floor_note = " (the floor walks the chunks for the index too)" if name in CUT else ""
    rows.append(["", f"open + length + first frame, ms{floor_note}", num_spread(spread(e, "open_ms")),
                 num_spread(spread(e, "open_floor_ms")), ratio_spread(e, "open_ratio", "open_ms", "open_floor_ms"),
                 f"{num(c.get('length_ms'))} (ffprobe, length only)",
                 target(label, f"open ratio ≤ {RATIO_LIMIT}", spread(e, "open_ratio"), RATIO_LIMIT, False)])
    cold, cold_floor = e.get("open_cold_ms"), e.get("open_cold_floor_ms")
    rows.append(["", "the same from the disk (the clip's pages dropped first; one run), ms", num(cold),
                 num(cold_floor), num(cold / cold_floor if cold and cold_floor else None), "", ""])
    rows.append(["", "page faults during the open (fresh pages of memory: 12–25 µs each on this machine)",
                 count_spread(spread(e, "open_faults")), count_spread(spread(e, "open_floor_faults")), "", "", ""])
    rows.append(["", "exact seek (between key frames), ms", num_spread(spread(e, "seek_ms")),
                 num_spread(spread(e, "seek_floor_ms")), ratio_spread(e, "seek_ratio", "seek_ms", "seek_floor_ms"),
                 f"{num(c.get('seek_ms'))} (`-ss T -i … -frames:v 1 -f null`)",
                 target(label, f"seek ratio ≤ {RATIO_LIMIT}", spread(e, "seek_ratio"), RATIO_LIMIT, False) + "<br>"
                 + target(label, f"seek < {seek_limit} ms", spread(e, "seek_ms"), seek_limit, True, " ms")])
    rows.append(["", "one frame back while paused (the key \",\"), against the exact seek's floor, ms",
                 num_spread(spread(e, "step_back_ms")), num_spread(spread(e, "seek_floor_ms")),
                 ratio_spread(e, "step_back_ratio", "step_back_ms", "seek_floor_ms"), "",
                 target(label, f"step back ratio ≤ {RATIO_LIMIT}", spread(e, "step_back_ratio"), RATIO_LIMIT, False)])
    if name in CUT:
        rows.append(["", "seek without the walked index (plain FFmpeg on the file as it is; what the walk buys, "
                     "not a ratio), ms", "", num_spread(spread(e, "seek_unindexed_floor_ms")), "", "", ""])
    rows.append(["", "snapshot of the shown frame to BMP, ms", num_spread(spread(e, "snapshot_ms")),
                 num_spread(spread(e, "snapshot_floor_ms")), ratio_spread(e, "snapshot_ratio", "snapshot_ms", "snapshot_floor_ms"),
                 f"{num(c.get('snapshot_ms'))} (`-ss T -i … -frames:v 1 out.bmp`, seek included)",
                 target(label, f"snapshot ratio ≤ {RATIO_LIMIT}", spread(e, "snapshot_ratio"), RATIO_LIMIT, False)])
    play_cmd = (f"{num(c.get('play_cpu_s_per_s'))} (`-t 10 -an -vf scale=960:540 -f null`, no sound, as fast as "
                f"it can: {num(c.get('play_speed'))}× real time)") if c.get("play_cpu_s_per_s") is not None else "—"
    sound = "with sound" if e.get("play_sound") and e.get("play_floor_sound") else "**without sound** (no device)"
    rows.append(["", f"CPU s per clip s of 1x play, {sound} ({e.get('frames', '—')} frames shown in "
                 f"{e.get('play_seconds', PLAY_SECONDS):.0f} s) vs decode + scale to 960×540 + sound, paced at 1x",
                 num_spread(spread(e, "play_cpu_s_per_s")), num_spread(spread(e, "play_floor_cpu_s_per_s")),
                 ratio_spread(e, "play_ratio", "play_cpu_s_per_s", "play_floor_cpu_s_per_s"), play_cmd,
                 target(label, f"play ratio ≤ {RATIO_LIMIT}", spread(e, "play_ratio"), RATIO_LIMIT, False)])
    peak = e.get("peak_rss_mib")
    rows.append(["", "peak memory while playing (first pass), MiB", num(peak), "", "",
                 f"{num(c.get('play_peak_mib'))} (the decode command's peak)",
                 target(label, f"< {MEMORY_LIMIT_MIB} MiB", None if peak is None else (peak, peak, peak),
                        MEMORY_LIMIT_MIB, True, " MiB")])


def bench_ms(key):
    b = browser.get(key)
    if not b or b.get("error_occurred"):
        return None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def over(a, b):
    return a / b if a is not None and b else None


scan, listing = bench_ms("ClipScan"), bench_ms("PlainListing")
paints = browser.get("ClipScan", {}).get("list_paints")
start_in, start_in_floor = bench_ms("StartUpInProcess/empty:0"), bench_ms("StartUpInProcess/empty:1")
start_proc, start_proc_floor = bench_ms("StartUpProcess/empty:0"), bench_ms("StartUpProcess/empty:1")
browser_rows = [
    ["folder of 500 clips: listing + scan into the playlist, ms", num(scan),
     f"{num(listing)} (QDir listing of the folder)", num(over(scan, listing)),
     f"the scan lets window events run after each clip: {num(paints)} playlist paints per scan" if paints else ""],
    ["start-up, in a running process: main window built, shown, first paint done, ms", num(start_in),
     f"{num(start_in_floor)} (an empty QWidget)", num(over(start_in, start_in_floor)), "mean of 20"],
    ["start-up of a fresh process to the main window's first paint, ms", num(start_proc),
     f"{num(start_proc_floor)} (the same process showing an empty QWidget)", num(over(start_proc, start_proc_floor)),
     "mean of 10; libraries, application object, window"],
]

def count(verdict):
    return [c for c in checks if c[3] == verdict]


def listed(items):
    return "; ".join(f"{c[0]}: {c[1]}, {c[2]}" for c in items)


ffmpeg_version = version(["ffmpeg", "-version"], r"version (\S+)")
passes = next((e.get("passes") for e in engine.values() if e.get("passes")), "?")
seeks = next((e.get("seeks") for e in engine.values() if e.get("seeks")), "?")
lines = [
    "# Performance",
    "",
    f"Measured {started.strftime('%Y-%m-%d %H:%M UTC')} on {cores} cores (nproc) of an {cpu_model()}, "
    f"{memory_gib():.1f} GiB memory, Linux {platform.release()}, FFmpeg {ffmpeg_version}. "
    f"The machine is shared: 1-minute load average {load_samples[0]:.2f} at the start, {load_samples[-1]:.2f} at the end, "
    f"at most {max(load_samples):.2f}; other processes kept {others:.2f} of the {cores} cores busy on average "
    f"during the {wall / 60:.0f} minutes of measurement.",
    "",
    "Made by `bench/perf_report.sh`. Engine figures from `engine_bench`: each cell is the median and, below it, "
    f"the lowest and highest of {passes} runs ({seeks} for seeks and snapshots), on a warm page cache unless said. "
    "The floor is the same work done by the shortest plain FFmpeg code in the benchmark, in the same state: "
    "timed alone (the engine's player and threads gone first; the order alternates between runs), with the "
    "engine's decoder threads and converter, a snapshot converter kept between snapshots as the player keeps "
    "its own, the engine timed only once its decoder has finished reading ahead, on a cut clip the index the "
    "engine walks, and the sound played on the same device for both (the engine's playback also paints its "
    "window; the floor draws nothing). Ratio = engine / floor of runs taken side by side; \"best runs\" divides "
    "the engine's fastest run by the floor's, the pair least disturbed by other processes. "
    f"A target is met when every run meets it, not met when none does, and within noise when the runs fall on "
    "both sides of it. The `ffmpeg` command column times the command doing that work, each run a new process "
    "that opens the clip (median of 5 runs; of 3 for decoding).",
    "",
    "| clip | figure | engine | plain FFmpeg code | ratio | `ffmpeg` command | target |",
    "|---|---|---:|---:|---:|---|---|",
]
lines += ["| " + " | ".join(r) + " |" for r in rows]
met, missed, noise = count("met"), count("not met"), count("within noise")
lines += [
    "",
    f"**Targets: {len(met)} of {len(checks)} met, {len(missed)} not met, {len(noise)} within noise.**"
    + (f" Not met: {listed(missed)}." if missed else "")
    + (f" Within noise: {listed(noise)}." if noise else ""),
    "",
    "## Folder scan and start-up",
    "",
    "`browser_bench` (Google Benchmark, Qt's offscreen platform, 500 empty files `00000001.AVI` to `00000500.AVI`). "
    "Start-up is measured inside the benchmark program (the main window in temporary surroundings), "
    "not by starting `build/tolvin` on an X display.",
    "",
    "| figure | TOLVIN | plain | ratio | note |",
    "|---|---:|---:|---:|---|",
]
lines += ["| " + " | ".join(r) + " |" for r in browser_rows]
report = "\n".join(lines) + "\n"
with open(os.path.join(out, "performance.md"), "w") as f:
    f.write(report)
print(report)
log(f"written to {os.path.join(out, 'performance.md')}")
PY
