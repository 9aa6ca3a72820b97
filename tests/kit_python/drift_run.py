#!/usr/bin/env python3
"""Holds the kit's stand-in interpreter (fixtures/kit_python/, the Windows lane's kit\\python\\python.exe)
against the release's own build script, so that the two cannot drift apart.

    drift_run.py BIN_DIR WORK_DIR

Both run on the same fixture discs in the same cases, each with its own build and game folders:
the script under this Python, the stand-in as BIN_DIR/qm-kitpy. In check mode their verdict lines
("OK ..." and "ERROR ...") and exit codes must be the same. In build mode so must be their exit
codes, their ERROR and RESULT lines (the folders' names aside), and the order of their protocol
lines by keyword and step, a run of PERCENT lines counting as one. A completed build must leave the
same game folder: the boot program, disc.iso and built_from.ini alike, the game program there and
runnable, and one log per step in build/logs. The files stay in WORK_DIR for inspection.

The cases: every kind of image the script reads (plain, raw with or without a cue sheet, MODE1
and MODE2) and every way it refuses one; builds fresh, skipped, failed and continued; a failure
inside a step's own work; a disc that changed behind the build's back into one whose folders loop;
and changes to the release's tools, after which both must run again exactly the steps whose code
changed.

Sections: discs · running both · builds · changed tools · main
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "scripts"))

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "fixtures"))

from e2e_common import Checks, fresh_dir, make_discs  # noqa: E402
import assemble_release  # noqa: E402
import make_discs as discs  # noqa: E402

PROTOCOL = ("PROGRESS", "PERCENT", "SKIP", "DONE", "ERROR", "RESULT")
STEPS = ["verify", "extract", "configure", "tools", "recompile", "packs", "compile", "stage"]


# --- discs ----------------------------------------------------------------------------------------


def with_block_size(image, size):
    """The image with its primary volume descriptor's logical block size changed."""
    data = bytearray(image)
    data[16 * 2048 + 128:16 * 2048 + 132] = discs.both16(size)
    return bytes(data)


def extra_discs(folder):
    """Damaged and odd images beside the fixture set: each ends in a different verdict."""
    with open(os.path.join(folder, "good.iso"), "rb") as f:
        good = f.read()
    ps1 = {"SYSTEM.CNF": b"BOOT = cdrom:\\SLPS_123.45;1\r\nTCB = 4\r\n",
           "SLPS_123.45": b"PS-X EXE" + bytes(2040)}
    cases = {
        "cut-short.iso": good[:20 * 2048],
        "empty.iso": b"",
        "no-track.cue": b'FILE "gone.bin" BINARY\n  TRACK 01 MODE2/2352\n',
        "audio.cue": b'FILE "good.bin" BINARY\n  TRACK 01 AUDIO\n',
        "no-file.cue": b"REM nothing here\n",
        "mode1.bin": discs.iso_to_raw(good, 1),
        "mode1.cue": discs.cue_text("mode1.bin", 1).encode(),
        "ps1.iso": discs.build_iso(ps1, "PS1_GAME"),
        "no-system-cnf.iso": discs.build_iso({"README.TXT": b"a data disc\r\n"}, "DATA_DISC"),
        "no-boot-line.iso": discs.build_iso(
            {"SYSTEM.CNF": b"BOOTER = cdrom0:\\MAIN.ELF;1\r\nVMODE = NTSC\r\n",
             "MAIN.ELF": bytes(4096)}, "NO_BOOT"),
        "empty-boot-line.iso": discs.build_iso(
            {"SYSTEM.CNF": b"BOOT2 =\r\nBOOT = \r\nVMODE = PAL\r\n", "MAIN.ELF": bytes(4096)},
            "EMPTY_BOOT"),
        "block-1024.iso": with_block_size(good, 1024),
    }
    for name, data in cases.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(folder, "a-folder.iso"), exist_ok=True)
    # good.bin: raw sectors known by the sync pattern of the first, with no cue sheet.
    return ["good.iso", "good.cue", "good.bin", "european.iso", "other.iso", "modified.iso",
            "not-an-image.bin", "missing.iso", *cases, "a-folder.iso"]


def make_loop(image):
    """Points the image's first folder in its root at the root itself, in place and keeping the
    file's times, as a disc changed behind the build's back would be."""
    times = os.stat(image)
    with open(image, "r+b") as f:
        f.seek(16 * 2048 + 156 + 2)
        root_lba = struct.unpack("<I", f.read(4))[0]
        f.seek(root_lba * 2048)
        records = f.read(2048)
        pos = 0
        while records[pos]:
            length, is_dir, ident = records[pos], records[pos + 25] & 2, records[pos + 33]
            if is_dir and ident not in (0, 1):
                f.seek(root_lba * 2048 + pos + 2)
                f.write(discs.both32(root_lba))
                break
            pos += length
    os.utime(image, ns=(times.st_atime_ns, times.st_mtime_ns))


# --- running both ---------------------------------------------------------------------------------


class Runner:
    def __init__(self, name, command, script, work):
        self.name, self.command, self.script = name, command, script
        self.build = os.path.join(work, name, "build")
        self.game = os.path.join(work, name, "game")

    def run(self, args, env_extra=None):
        env = dict(os.environ, QM_BUILD_PACE="0")
        env.pop("QM_BUILD_FAIL_STEP", None)
        env.update(env_extra or {})
        try:
            p = subprocess.run([*self.command, "-I", "-X", "utf8", self.script, *args], env=env,
                               cwd=os.path.dirname(os.path.dirname(self.script)),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        except subprocess.TimeoutExpired:
            return "still running after 120 s", []
        text = p.stdout.decode("utf-8", "replace")
        for folder, name in ((self.game, "GAME"), (self.build, "BUILD")):
            text = text.replace(folder, name)
        return p.returncode, text.splitlines()

    def build_args(self, disc):
        return ["--disc", disc, "--out", self.build, "--game", self.game]


def verdicts(lines):
    return [l for l in lines if l.startswith("OK") or l.startswith("ERROR") or
            l.startswith("RESULT")]


def protocol(lines):
    seq = []
    for line in lines:
        words = line.split()
        if not words or words[0] not in PROTOCOL:
            continue
        key = " ".join(words[:1] if words[0] == "RESULT" else words[:2])
        if not seq or seq[-1] != key:
            seq.append(key)
    return seq


def compare(c, what, a, b, words=True):
    """words false: the verdicts quote the system's own error texts, which differ."""
    (code_a, lines_a), (code_b, lines_b) = a, b
    c.expect(code_a == code_b, "%s: exit codes %s (script) and %s (stand-in)" % (what, code_a,
                                                                                  code_b))
    c.expect(not words or verdicts(lines_a) == verdicts(lines_b),
             "%s: verdicts\n  script:   %s\n  stand-in: %s" % (what, verdicts(lines_a),
                                                             verdicts(lines_b)))
    c.expect(protocol(lines_a) == protocol(lines_b),
             "%s: protocol\n  script:   %s\n  stand-in: %s" % (what, protocol(lines_a),
                                                             protocol(lines_b)))


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def compare_games(c, what, py, kp):
    for name in ("SQMU_404.20", "disc.iso", "built_from.ini"):
        a, b = read(os.path.join(py.game, name)), read(os.path.join(kp.game, name))
        c.expect(a is not None and a == b, "%s: game/%s differs or is missing" % (what, name))
    program = os.path.join(kp.game, "qm")
    c.expect(os.access(program, os.X_OK), "%s: the stand-in's game/qm cannot be run" % what)
    for runner in (py, kp):
        logs = sorted(os.listdir(os.path.join(runner.build, "logs")))
        c.expect(all(step + ".log" in logs for step in STEPS),
                 "%s: %s left the logs %s" % (what, runner.name, logs))


# --- builds ---------------------------------------------------------------------------------------


def fresh(*runners):
    for r in runners:
        shutil.rmtree(os.path.dirname(r.build), ignore_errors=True)


def build_both(py, kp, disc, env=None):
    return py.run(py.build_args(disc), env), kp.run(kp.build_args(disc), env)


def builds(c, py, kp, disc_dir, release):
    # The same command again and again: a fresh build, one that skips everything, and after a
    # failure at packs a run that continues from there.
    for disc in ("good.iso", "good.cue", "good.bin", "mode1.cue"):
        fresh(py, kp)
        cases = [("fresh build", {}), ("second run", {}),
                 ("failing at packs", {"QM_BUILD_FAIL_STEP": "packs"}),
                 ("continued", {}), ("without RESULT", {"QM_BUILD_NO_RESULT": "1"})]
        for what, env in cases:
            if what == "failing at packs":
                for r in (py, kp):
                    shutil.rmtree(os.path.join(r.build, "packs"), ignore_errors=True)
            compare(c, "%s, %s" % (disc, what), *build_both(py, kp, os.path.join(disc_dir, disc),
                                                           env))
        compare_games(c, disc, py, kp)

    # A failure in a step's own work: stage without the game program, then with it back.
    program = os.path.join(release, "source", "demo", "qm")
    os.rename(program, program + ".away")
    try:
        compare(c, "stage without the game program",
                *build_both(py, kp, os.path.join(disc_dir, "mode1.cue")))
    finally:
        os.rename(program + ".away", program)
    compare(c, "stage with the game program back",
            *build_both(py, kp, os.path.join(disc_dir, "mode1.cue")))

    # A disc changed behind the build's back, keeping its size and time (so verify trusts it),
    # into one whose first folder is the root again: extract, made to run again, meets the loop.
    loop = os.path.join(disc_dir, "loop.iso")
    shutil.copyfile(os.path.join(disc_dir, "good.iso"), loop)
    fresh(py, kp)
    compare(c, "loop.iso before the change", *build_both(py, kp, loop))
    make_loop(loop)
    for r in (py, kp):
        os.remove(os.path.join(r.build, "extract", "SYSTEM.CNF"))
    compare(c, "loop.iso with its folders looping", *build_both(py, kp, loop))

    # disc.iso cannot take its name (a folder holds it): the link to the image that was made for it
    # must not be written into, or the user's own image is emptied. Each gets a copy of the image.
    with open(os.path.join(disc_dir, "good.iso"), "rb") as f:
        image = f.read()
    results = []
    fresh(py, kp)
    for r in (py, kp):
        os.makedirs(os.path.join(r.game, "disc.iso", "in the way"))
        copy = os.path.join(os.path.dirname(r.build), "own.iso")
        with open(copy, "wb") as f:
            f.write(image)
        results.append(r.run(r.build_args(copy)))
        c.expect(read(copy) == image, "%s emptied or changed the user's image" % r.name)
    compare(c, "disc.iso in the way", *results, words=False)
    compare(c, "build from a missing disc",
            *build_both(py, kp, os.path.join(disc_dir, "missing.iso")))


# --- changed tools --------------------------------------------------------------------------------

# What a release changes in its tools: the file, the line after which a comment goes (None: at the
# end of the file; a pair: a replacement) and the steps that must run again, both after the change
# and after it is undone. Only code changes that leave every output as it was: the stand-in does
# not run the script's code, so it can follow what code a step runs, not what that code writes.
TOOL_CHANGES = [
    ("qm_disc.py", None, ("verify", "extract", "stage")),
    ("qm_r5900.py", None, ("tools", "recompile", "compile")),
    ("apply_update.py", None, ()),
    ("qm_build.py", None, ()),
    ("qm_build.py", "def run_check(disc):\n", ()),
    ("qm_build.py", "def step_packs(b, pace, log):\n", ("packs",)),
    ("qm_build.py", "def run_worker(job_path):\n", ("compile",)),
    ("qm_build.py", "def fresh_dir(path):\n", ("extract", "tools", "recompile", "packs", "compile")),
    ("qm_build.py", "def quoted(text):\n", ("verify", "configure", "recompile", "packs", "stage")),
    ("qm_build.py", ('TEX_MAGIC = b"TEX0"', 'TEX_MAGIC = b"TE" + b"X0"'), ("configure",)),
    ("qm_build.py", ("    from qm_disc import (", "    from qm_disc import (quoted, "), ()),
]


def changed(text, where):
    if where is None:
        return text + "\n# a comment, no code\n"
    old, new = where if isinstance(where, tuple) else (where, where + "    # a comment, no code\n")
    if text.count(old) != 1:
        raise SystemExit("drift_run.py: %r is not in the tool once" % (old,))
    return text.replace(old, new)


def reran(lines):
    return tuple(k.split()[1] for k in protocol(lines) if k.startswith("PROGRESS "))


def changed_tools(c, py, kp, disc_dir, tools):
    disc = os.path.join(disc_dir, "good.iso")
    fresh(py, kp)
    compare(c, "before the tools change", *build_both(py, kp, disc))
    for name, where, steps in TOOL_CHANGES:
        path = os.path.join(tools, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for what, content in (("changed", changed(text, where)), ("changed back", text)):
            with open(path, "w", encoding="utf-8") as f:
                f.write(content)
            label = "%s %s at %s" % (name, what, where)
            results = build_both(py, kp, disc)
            compare(c, label, *results)
            c.expect(reran(results[0][1]) == steps, "%s: the script ran %s again, not %s"
                     % (label, reran(results[0][1]), steps))


# --- main -----------------------------------------------------------------------------------------


def main():
    bin_dir, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    fresh_dir(work)
    disc_dir = make_discs(os.path.join(work, "discs"))
    names = extra_discs(disc_dir)
    release = os.path.join(work, "release")
    assemble_release.copy_source(release, "0.6.1", "1" * 40, bin_dir, windows=False)
    script = os.path.join(release, "source", "tools", "qm_build.py")
    py = Runner("script", [sys.executable], script, work)
    kp = Runner("stand-in", [os.path.join(bin_dir, "qm-kitpy")], script, work)
    c = Checks("kit stand-in drift")

    for name in names:
        args = ["--check", "--disc", os.path.join(disc_dir, name)]
        compare(c, "check " + name, py.run(args), kp.run(args))
    for args in (["--check"], ["--check", "--disc", "x", "--out", "y"], ["--disc", "x"],
                 ["--bogus"]):
        compare(c, "arguments %s" % args, py.run(args), kp.run(args))
    builds(c, py, kp, disc_dir, release)
    changed_tools(c, py, kp, disc_dir, os.path.dirname(script))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
