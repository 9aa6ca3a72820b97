#!/usr/bin/env python3
"""Runs the launcher's benchmarks and prints one table of ratios (scripts/bench.sh runs this).

    run_bench.py BIN_DIR WORK_DIR [--quick] [--runs N] [--only PART,...]

Every figure is the median of N runs (default 5; --quick: 1 run of each, small sizes, the
self-test part left out) and is divided by a reference measured in the same run. --only runs the
named parts alone (welcome, idle, selftest, ui, download, output, growth); idle and selftest
divide by the floor, so they bring the welcome part with them.

  first frame    process start to the return of the first SDL_GL_SwapWindow, seen as the line
                 "qm-bench: first frame" on standard error (the launcher prints it when
                 QM_BENCH_MARK is set), launcher / floor (bench/floor.cpp: bare SDL3 + OpenGL 3 +
                 Dear ImGui, same window and context, one text)
  memory         VmHWM 5 s after the first frame on the welcome screen, launcher / floor
  cpu visible    user + system time of all the process's threads per second of wall time,
                 launcher / floor; welcome screen with motion on, and the preparing panel during
                 the self-test's build (during the long "packs" step, between its screenshots;
                 divided by the floor measured right before each self-test run);
                 on the welcome screen also the frames/s each program presented (reported at its
                 end), and so its cpu per frame; the welcome figure meets its goal only when the
                 launcher presents at least 0.9 of the floor's frames/s
  cpu idle       the launcher's share of one core with motion off and nothing to do, once the
                 picture has settled, on the welcome screen and on the Ready screen (goal 0.05);
                 the welcome screen also with a virtual gamepad whose stick wanders inside the
                 dead zone (bench/idle_pad.cpp), and on Wayland (fixtures/weston.py) where there
                 is Weston
  cpu hidden     the launcher's share of one core over 30 s while the self-test's game runs
  ui frame       ui::drawBackground + ui::drawFrame per screen, headless (bench/ui_frames.cpp),
                 against ImGui::ShowDemoWindow in the same program
  download       1 GiB from a local sendfile server: plat::httpDownload / curl, with both
                 programs' peak memory at 256 MiB and 1 GiB
  child output   lines/s through plat::Process drained every 16 ms / cat into /dev/null, and the
                 99th percentile of App::pollBuild under a flood of 1 000 000 lines/s
  growth         time to the first frame with a large CHANGELOG.md and with many crash reports,
                 at several sizes, against an empty release; the exponent k of cost ~ size^k

Sections: helpers · fixtures · window programs · self-test · headless programs · growth · table
          · the table's rows, a part each
"""
import argparse
import http.server
import json
import math
import os
import platform
import re
import shutil
import signal
import socketserver
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "fixtures"))
from weston import Weston  # noqa: E402

CLK = os.sysconf("SC_CLK_TCK")
MARK = b"qm-bench: first frame"

# --- helpers ---------------------------------------------------------------------------------------


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def cpu_seconds(pid):
    """User + system time of every thread of the process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def descendants(pid):
    """Every living process below pid. The launcher starts its children in sessions of their own,
    so a process group would not find them."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def stop(p):
    """Ends p and everything it started. A game that outlived its launcher would keep drawing
    through the later measurements and take their processor time."""
    below = descendants(p.pid) if p.poll() is None else []
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    for pid in below:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def start_until_first_frame(cmd, env, timeout=60):
    """Starts cmd and waits for its first-frame line; (process, seconds) or (process, None)."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = t0 + timeout
    seen = None
    while time.monotonic() < deadline:
        line = p.stderr.readline()
        if not line:
            break
        if MARK in line:
            seen = time.monotonic() - t0
            break
    # Keep draining standard error so that the program never blocks on a full pipe; the text is
    # kept for frames_per_second.
    p.rest = []
    p.drain = threading.Thread(target=lambda: p.rest.append(p.stderr.read()), daemon=True)
    p.drain.start()
    return p, seen


FRAMES = re.compile(rb"qm-bench: (\d+) frames in ([0-9.]+) s")


def frames_per_second(p):
    """Frames presented after the first, per second, as the program reported when it ended."""
    p.drain.join(10)
    m = FRAMES.search(b"".join(p.rest))
    return int(m.group(1)) / float(m.group(2)) if m and float(m.group(2)) > 0 else None


def cpu_rate(pid, seconds):
    c0, w0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    c1, w1 = cpu_seconds(pid), time.monotonic()
    return (c1 - c0) / (w1 - w0)


def run_measured(cmd):
    """Runs a program to its end; (seconds, peak memory in KiB, standard output).

    The peak is the program's own VmHWM, read every 10 ms while it runs (the resource usage that
    wait4 reports would also count the forking parent's memory, which exec left behind)."""
    out = []
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    reader = threading.Thread(target=lambda: out.append(p.stdout.read()), daemon=True)
    reader.start()
    peak = 0
    while p.poll() is None:
        try:
            peak = max(peak, peak_rss_kib(p.pid) or 0)
        except OSError:
            pass
        time.sleep(0.01)
    seconds = time.monotonic() - t0
    reader.join()
    if p.returncode != 0:
        raise RuntimeError("%s exited with %s" % (cmd[0], p.returncode))
    return seconds, peak, b"".join(out).decode()


def fields(text):
    """'a 1 b 2.5' -> {'a': 1.0, 'b': 2.5}"""
    words = text.split()
    return {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}


# --- fixtures --------------------------------------------------------------------------------------


def settle():
    """Writes a fresh fixture out to the disk before anything is timed: the write-back of 100 000
    new files (or of the folder removed before them) would otherwise slow the next start-up, and
    be counted as the launcher's."""
    os.sync()


class Fixtures:
    def __init__(self, bin_dir, work):
        self.bin, self.work = bin_dir, work
        self.launcher = os.path.join(bin_dir, "qm-launcher")
        self.floor = os.path.join(bin_dir, "qm-bench-floor")
        self.idle_pad = os.path.join(bin_dir, "qm-bench-idle-pad")

    def release(self, name, changelog_bytes=0):
        out = os.path.join(self.work, name)
        shutil.rmtree(out, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "fixtures", "make_release.py"), out,
                        "--bin", self.bin], check=True, stdout=subprocess.DEVNULL)
        if changelog_bytes:
            write_changelog(os.path.join(out, "CHANGELOG.md"), changelog_bytes)
        settle()
        return out

    def user(self, name, crash_reports=0, motion=True, disc=None):
        user = os.path.join(self.work, name)
        shutil.rmtree(user, ignore_errors=True)
        os.makedirs(os.path.join(user, "crashes"))
        with open(os.path.join(user, "launcher.ini"), "w") as f:
            f.write("[launcher]\nupdate_check=0\nmotion=%d\n" % motion)
            if disc:
                f.write("disc=%s\n" % disc)
        for i in range(crash_reports):
            with open(os.path.join(user, "crashes", "crash-%06d.txt" % i), "w") as f:
                f.write("exception 0xC0000005 at 0x%08x\n" % i)
        settle()
        return user

    def env(self, user, **extra):
        """The environment of a run with user as its user folder; an extra value of None takes
        the variable out."""
        env = dict(os.environ, ZOLT_USER_DIR=user, QM_BENCH_MARK="1")
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}


def write_changelog(path, size):
    """A changelog of about size bytes whose section of the release's version (0.6.1) comes last,
    so that finding it reads the whole file."""
    entry = "- Fixed a case where the texture packs were converted twice on a slow disk.\n"
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("# Changelog\n\n")
        written, minor = 0, 0
        while written < size:
            block = "## [9.%d.0] - 2031-01-01\n\n### Fixed\n" % minor + entry * 200 + "\n"
            f.write(block)
            written += len(block)
            minor += 1
        f.write("## [0.6.1] - 2026-11-28\n\n### Fixed\n- Everything that 0.6.1 fixes.\n")


# --- window programs -------------------------------------------------------------------------------


def window_run(cmd, env, settle, seconds):
    """First frame, peak memory after settle s, then cpu/s over seconds."""
    p, first = start_until_first_frame(cmd, env)
    try:
        if first is None:
            raise RuntimeError("%s showed no first frame" % cmd[0])
        time.sleep(settle)
        rss = peak_rss_kib(p.pid)
        cpu = cpu_rate(p.pid, seconds)
    finally:
        stop(p)
    return {"first": first, "rss": rss, "cpu": cpu, "fps": frames_per_second(p)}


def welcome(fx, runs, settle, seconds):
    release = fx.release("release-welcome")
    user = fx.user("user-welcome")
    env = fx.env(user)
    got = {"floor": [], "launcher": []}
    for _ in range(runs):  # interleaved, so that a busy moment of the machine hits both
        got["floor"].append(window_run([fx.floor], env, settle, seconds))
        got["launcher"].append(window_run([fx.launcher, "--release", release], env, settle,
                                          seconds))
    return {who: {k: median([r[k] for r in rs]) for k in ("first", "rss", "cpu", "fps")}
            for who, rs in got.items()}


def idle(fx, runs, discs, settle, seconds):
    """The launcher alone with motion off and nothing to do, on the welcome screen and on the
    Ready screen (an accepted disc): its share of one core once the picture has settled."""
    release = fx.release("release-idle")
    got = {"welcome": [], "ready": []}
    users = {"welcome": fx.user("user-idle-welcome", motion=False),
             "ready": fx.user("user-idle-ready", motion=False,
                              disc=os.path.join(discs, "good.iso"))}
    for _ in range(runs):
        for screen, user in users.items():
            got[screen].append(window_run([fx.launcher, "--release", release], fx.env(user),
                                          settle, seconds)["cpu"])
    # The same welcome screen with a virtual gamepad whose stick wanders inside the dead zone.
    pad_user = fx.user("user-idle-pad", motion=False)
    got["welcome, gamepad"] = [
        window_run([fx.idle_pad, "--release", release, "--selftest", release, "--shots",
                    os.path.join(fx.work, "idle-pad-shots")], fx.env(pad_user), settle,
                   seconds)["cpu"] for _ in range(runs)]
    if shutil.which("weston"):
        got["welcome, Weston"] = []
        with Weston(fx.work) as weston:
            for _ in range(runs):
                got["welcome, Weston"].append(
                    window_run([fx.launcher, "--release", release],
                               fx.env(users["welcome"], **weston.env()), settle, seconds)["cpu"])
    return {screen: median(v) for screen, v in got.items()}


# --- self-test: the preparing panel and the hidden window ------------------------------------------


def wait_for_log(path, text, proc, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        if os.path.exists(path) and text in open(path, encoding="utf-8", errors="replace").read():
            return True
        time.sleep(0.05)
    return False


def selftest_run(fx, discs, prep_seconds, hidden_seconds):
    release = fx.release("release-selftest")
    user = fx.user("user-selftest")
    shots = os.path.join(fx.work, "selftest-shots")
    shutil.rmtree(shots, ignore_errors=True)
    # packs lasts 52 × 0.25 = 13 s: its screenshot comes 1 s after it starts, the next step's
    # well after the measurement.
    env = fx.env(user, QM_BUILD_PACE="0.25")
    cmd = [fx.launcher, "--release", release, "--selftest", os.path.join(discs, "good.iso"),
           "--shots", shots, "--play-seconds", str(hidden_seconds + 6)]
    p, _ = start_until_first_frame(cmd, env)
    log = os.path.join(shots, "selftest.log")
    try:
        if not wait_for_log(log, "step packs", p, 300):
            raise RuntimeError("the self-test never reached the packs step")
        time.sleep(1.5)
        prep = cpu_rate(p.pid, prep_seconds)
        if not wait_for_log(log, "game started", p, 300):
            raise RuntimeError("the self-test's game never started")
        time.sleep(2)
        hidden = cpu_rate(p.pid, hidden_seconds)
        return prep, hidden
    finally:
        stop(p)


# --- headless programs -----------------------------------------------------------------------------


def ui_frames(fx, runs, quick):
    cmd = [os.path.join(fx.bin, "qm-bench-ui"), "--benchmark_format=json"]
    if quick:
        cmd.append("--benchmark_min_time=0.01")
    else:
        cmd += ["--benchmark_repetitions=%d" % runs, "--benchmark_min_time=0.3",
                "--benchmark_report_aggregates_only=true"]
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    result = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b["run_name"].split("/")[0]
        result[name] = {"us": b["real_time"] * {"ns": 1e-3, "us": 1, "ms": 1e3}[b["time_unit"]],
                        "allocs": b.get("allocs", 0), "vtx": b.get("vtx", 0)}
    return result


class ZeroServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def make_handler(sparse_path):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            size = int(self.path.rsplit("/", 1)[1])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            # The body straight from the page cache: a sparse file reads as zeros at memory speed.
            with open(sparse_path, "rb") as f:
                sent = 0
                while sent < size:
                    n = os.sendfile(self.connection.fileno(), f.fileno(), sent, size - sent)
                    if n <= 0:
                        break
                    sent += n

        def log_message(self, *args):
            pass

    return Handler


def download(fx, runs, sizes):
    sparse = os.path.join(fx.work, "sparse.bin")
    with open(sparse, "wb") as f:
        f.truncate(max(sizes))
    server = ZeroServer(("127.0.0.1", 0), make_handler(sparse))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d/bytes/" % server.server_address[1]
    # Both programs write the same file, in memory where the machine has a tmpfs, so that the disk's
    # moods do not drown the clients' difference.
    shm = "/dev/shm"
    target_dir = shm if os.path.isdir(shm) and os.access(shm, os.W_OK) else fx.work
    target = os.path.join(target_dir, "qm-bench-download-%d.bin" % os.getpid())
    tool = os.path.join(fx.bin, "qm-bench-download")
    curl = shutil.which("curl")
    result = {}
    try:
        for size in sizes:
            got = {"curl": [], "launcher": []}
            for _ in range(runs):
                for who, cmd in (("curl", [curl, "-s", "-f", "-o", target, base + str(size)]),
                                 ("launcher", [tool, base + str(size), target])):
                    seconds, rss, _ = run_measured(cmd)
                    if os.path.getsize(target) != size:
                        raise RuntimeError("%s wrote %d bytes" % (who, os.path.getsize(target)))
                    os.remove(target)
                    got[who].append((size / seconds, rss))
            result[size] = {who: {"rate": median([g[0] for g in v]),
                                  "rss": median([g[1] for g in v])} for who, v in got.items()}
    finally:
        server.shutdown()
        os.remove(sparse)
    return result


def child_output(fx, runs, line_count, flood_seconds):
    lines = os.path.join(fx.work, "lines.txt")
    with open(lines, "wb") as f:
        subprocess.run([os.path.join(fx.bin, "qm-bench-flood"), "0", str(line_count)], stdout=f,
                       check=True)
    tool = os.path.join(fx.bin, "qm-bench-output")
    cat = shutil.which("cat")
    ours, theirs = [], []
    for _ in range(runs):
        t0 = time.monotonic()
        with open(os.devnull, "wb") as null:
            subprocess.run([cat, lines], stdout=null, check=True)
        theirs.append(line_count / (time.monotonic() - t0))
        f = fields(run_measured([tool, "lines", cat, lines])[2])
        if f["lines"] != line_count:
            raise RuntimeError("plat::Process delivered %d of %d lines" % (f["lines"], line_count))
        ours.append(f["lines"] / f["seconds"])
    os.remove(lines)
    frames = []
    flood = os.path.join(fx.bin, "qm-bench-flood")
    for _ in range(runs):
        out = run_measured([tool, "frames", str(flood_seconds), flood, "1000000",
                            str(flood_seconds + 30)])[2]
        frames.append(fields(out))
    result = {"ours": median(ours), "cat": median(theirs)}
    for key in ("p50_ms", "p99_ms", "cpu_p50_ms", "cpu_p99_ms"):
        result[key] = median([f[key] for f in frames])
    return result


# --- growth ----------------------------------------------------------------------------------------


def first_frame_median(fx, release, user, runs):
    times = []
    for _ in range(runs):
        p, first = start_until_first_frame([fx.launcher, "--release", release], fx.env(user))
        stop(p)
        times.append(first)
    return median(times)


def exponent(sizes, costs, empty):
    """k in cost ~ size^k from the two largest sizes; None (flat) when either cost is within the
    noise of the start-up itself (under 5 % of the empty release's time)."""
    (s1, c1), (s2, c2) = (sizes[-2], costs[-2]), (sizes[-1], costs[-1])
    noise = 0.05 * empty
    if s1 <= 0 or c1 <= noise or c2 <= noise:
        return None
    return math.log(c2 / c1) / math.log(s2 / s1)


def growth(fx, runs, changelog_sizes, report_counts):
    base_release = fx.release("release-growth")
    empty_user = fx.user("user-growth")
    empty = first_frame_median(fx, base_release, empty_user, runs)
    rows = []
    costs = []
    for size in changelog_sizes:
        release = fx.release("release-changelog", changelog_bytes=size)
        t = first_frame_median(fx, release, empty_user, runs)
        costs.append(t - empty)
        rows.append(("changelog %d MB" % round(size / 1e6), t, empty))
    k1 = exponent(changelog_sizes, costs, empty)
    costs = []
    for count in report_counts:
        user = fx.user("user-reports", crash_reports=count)
        t = first_frame_median(fx, base_release, user, runs)
        costs.append(t - empty)
        rows.append(("%d crash reports" % count, t, empty))
        shutil.rmtree(user)
    k2 = exponent(report_counts, costs, empty)
    return rows, k1, k2


# --- table -----------------------------------------------------------------------------------------


def ratio(a, b):
    return a / b if a is not None and b else None


def fmt(v, spec="%.2f"):
    return "-" if v is None else spec % v


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, ours, reference, r, goal, ok):
        self.rows.append((figure, ours, reference, fmt(r), goal,
                          "" if ok is None else ("yes" if ok else "NO")))

    def print(self):
        head = ("figure", "launcher", "reference", "ratio", "goal", "met")
        widths = [max(len(str(row[i])) for row in self.rows + [head]) for i in range(6)]
        line = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for row in self.rows:
            print(line(row))


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for l in f:
            if l.startswith("model name"):
                cpu = l.split(":", 1)[1].strip()
                break
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    load = os.getloadavg()[0]
    return "%s, %d cores, %.0f GiB, %s; load average at start %.1f" % (
        cpu, os.cpu_count(), mem, platform.platform(), load)


PARTS = ("welcome", "idle", "selftest", "ui", "download", "output", "growth")


# --- the table's rows, a part each -----------------------------------------------------------------
# Each takes the table, the fixtures, the settings of the run (quick, runs) and what earlier parts
# measured (the floor's figures), and adds its rows.


class Run:
    def __init__(self, fx, quick, runs, discs):
        self.fx, self.quick, self.runs, self.discs = fx, quick, runs, discs
        self.floor = None  # the floor's figures of the welcome part
        self.spread = None  # the note under the table of the self-test part


def add_welcome(t, run):
    w = welcome(run.fx, run.runs, 1 if run.quick else 5, 1 if run.quick else 5)
    run.floor = fl = w["floor"]
    la = w["launcher"]
    r = ratio(la["first"], fl["first"])
    t.add("time to first frame (s)", fmt(la["first"], "%.3f"),
          fmt(fl["first"], "%.3f") + " floor", r, "<= 1.3", r is not None and r <= 1.3)
    r = ratio(la["rss"], fl["rss"])
    t.add("peak memory after 5 s (MiB)", fmt(la["rss"] / 1024, "%.1f"),
          fmt(fl["rss"] / 1024, "%.1f") + " floor", r, "<= 1.3", r is not None and r <= 1.3)
    # A launcher that gets fewer frames out than the floor also spends less per second: the goal
    # counts as met only at the floor's frame rate, where the motion is meant to run.
    r = ratio(la["cpu"], fl["cpu"])
    paced = (ratio(la["fps"], fl["fps"]) or 0) >= 0.9
    t.add("cpu visible, welcome, motion on (cores)", fmt(la["cpu"], "%.3f"),
          fmt(fl["cpu"], "%.3f") + " floor", r, "<= 1.5 at 0.9x fps",
          r is not None and r <= 1.5 and paced)
    t.add("  the same, frames/s", fmt(la["fps"], "%.1f"), fmt(fl["fps"], "%.1f") + " floor",
          ratio(la["fps"], fl["fps"]), "report", None)
    per_frame = {who: v["cpu"] / v["fps"] * 1000 if v["fps"] else None for who, v in w.items()}
    t.add("  the same, cpu per frame (ms)", fmt(per_frame["launcher"], "%.1f"),
          fmt(per_frame["floor"], "%.1f") + " floor",
          ratio(per_frame["launcher"], per_frame["floor"]), "report", None)


def add_idle(t, run):
    # The disc check of the Ready screen ends within the settling time.
    i = idle(run.fx, run.runs, run.discs, 2 if run.quick else 5, 1 if run.quick else 5)
    floor = run.floor["cpu"]
    for screen in i:
        t.add("cpu visible idle, %s, motion off (cores)" % screen, fmt(i[screen], "%.3f"),
              fmt(floor, "%.3f") + " floor", ratio(i[screen], floor), "<= 0.05 core",
              i[screen] is not None and i[screen] <= 0.05)


def add_selftest(t, run):
    # The floor again right before each run: the machine's load drifts over the minutes between
    # the welcome part and this one, and a reference taken next to its measurement shares more of
    # it. As many pairs as the welcome part has: the floor alone has moved from 0.41 to 0.98 cores
    # within minutes on the 2-core build machine, and the median of two is their mean.
    got, floors = [], []
    floor_env = run.fx.env(run.fx.user("user-floor"))
    for _ in range(run.runs):
        floors.append(window_run([run.fx.floor], floor_env, 5, 5)["cpu"])
        got.append(selftest_run(run.fx, run.discs, 5, 30))
    run.spread = "floor* from %.3f to %.3f cores, the preparing panel from %.3f to %.3f" % (
        min(floors), max(floors), min(g[0] for g in got), max(g[0] for g in got))
    prep, hidden = median([g[0] for g in got]), median([g[1] for g in got])
    near = median(floors)
    r = ratio(prep, near)
    t.add("cpu visible, preparing (cores)", fmt(prep, "%.3f"), fmt(near, "%.3f") + " floor*", r,
          "<= 1.5", r is not None and r <= 1.5)
    t.add("cpu hidden, game running (% core)", fmt(hidden * 100, "%.3f"), "0 ideal", None,
          "<= 0.5 %", hidden * 100 <= 0.5)


def add_ui(t, run):
    ui = ui_frames(run.fx, run.runs, run.quick)
    demo = ui.pop("imgui_demo_window")
    for name, v in ui.items():
        t.add("ui frame %s (us, allocs %g)" % (name, v["allocs"]), fmt(v["us"], "%.1f"),
              fmt(demo["us"], "%.1f") + " demo window", ratio(v["us"], demo["us"]), "report",
              None)


def add_download(t, run):
    sizes = [16 << 20, 64 << 20] if run.quick else [256 << 20, 1 << 30]
    d = download(run.fx, run.runs, sizes)
    big, small = d[sizes[-1]], d[sizes[0]]
    r = ratio(big["launcher"]["rate"], big["curl"]["rate"])
    t.add("download %d MiB (MB/s)" % (sizes[-1] >> 20), fmt(big["launcher"]["rate"] / 1e6, "%.0f"),
          fmt(big["curl"]["rate"] / 1e6, "%.0f") + " curl", r, ">= 0.95",
          r is not None and r >= 0.95)
    grow = big["launcher"]["rss"] - small["launcher"]["rss"]
    t.add("download peak memory %d/%d MiB (MiB)" % (sizes[0] >> 20, sizes[-1] >> 20),
          "%.1f/%.1f" % (small["launcher"]["rss"] / 1024, big["launcher"]["rss"] / 1024),
          "%.1f/%.1f curl" % (small["curl"]["rss"] / 1024, big["curl"]["rss"] / 1024), None,
          "flat", abs(grow) < 4096)


def add_output(t, run):
    c = child_output(run.fx, run.runs, 100000 if run.quick else 2000000, 1 if run.quick else 5)
    t.add("child output (lines/s)", fmt(c["ours"], "%.3g"), fmt(c["cat"], "%.3g") + " cat",
          ratio(c["ours"], c["cat"]), "report", None)
    t.add("pollBuild at 1M lines/s, p99 (ms)", fmt(c["p99_ms"], "%.2f"), "4 ms goal",
          ratio(c["p99_ms"], 4), "< 4 ms", c["p99_ms"] < 4)
    t.add("  the same, frame thread cpu p50/p99 (ms)",
          "%.2f/%.2f" % (c["cpu_p50_ms"], c["cpu_p99_ms"]), "4 ms goal",
          ratio(c["cpu_p99_ms"], 4), "report", None)


def add_growth(t, run):
    if run.quick:
        rows, k1, k2 = growth(run.fx, 1, [1 << 20, 2 << 20], [500, 1000])
    else:
        rows, k1, k2 = growth(run.fx, run.runs, [12500000, 25000000, 50000000],
                              [25000, 50000, 100000])
    for name, tt, empty in rows:
        t.add("first frame, %s (s)" % name, fmt(tt, "%.3f"), fmt(empty, "%.3f") + " empty",
              ratio(tt, empty), "linear", None)
    for name, k in (("changelog", k1), ("crash reports", k2)):
        t.add("growth exponent, %s" % name, "flat" if k is None else "%.2f" % k, "1 linear", None,
              "<= 1", k is None or k <= 1.15)


# part: (what it measures, its rows; the self-test part is left out of a quick run)
ROWS = {
    "welcome": ("welcome screen: launcher and floor", add_welcome),
    "idle": ("idle window: welcome, Ready, a wandering pad and Wayland, motion off", add_idle),
    "selftest": ("self-test: preparing panel and hidden window", add_selftest),
    "ui": ("interface frame cost (headless)", add_ui),
    "download": ("download", add_download),
    "output": ("child output", add_output),
    "growth": ("growth of the start-up time", add_growth),
}


def parse_args():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("work")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default=",".join(PARTS),
                    help="comma-separated parts to run, of: " + ", ".join(PARTS))
    a = ap.parse_args()
    a.only = set(a.only.split(","))
    if a.only - set(PARTS):
        ap.error("no such part: " + ", ".join(sorted(a.only - set(PARTS))))
    if a.only & {"idle", "selftest"}:
        a.only.add("welcome")  # their figures are divided by the floor's
    return a


def main():
    a = parse_args()
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    discs = os.path.join(work, "discs")
    subprocess.run([sys.executable, os.path.join(ROOT, "fixtures", "make_discs.py"), discs],
                   check=True, stdout=subprocess.DEVNULL)
    run = Run(Fixtures(os.path.abspath(a.bin), work), a.quick, 1 if a.quick else a.runs, discs)
    print("machine: " + machine(), flush=True)
    t = Table()
    for part in PARTS:
        if part not in a.only or (part == "selftest" and a.quick):
            continue
        what, add = ROWS[part]
        print("[bench] " + what, file=sys.stderr, flush=True)
        add(t, run)
    print()
    t.print()
    if run.spread:
        print("floor*: measured right before each self-test run; " + run.spread)
    return 0


if __name__ == "__main__":
    sys.exit(main())
