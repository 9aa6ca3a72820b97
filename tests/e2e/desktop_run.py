#!/usr/bin/env python3
"""The launcher's window under a real window manager, driven from another X client.

    desktop_run.py BIN_DIR WORK_DIR [--only NAME]

On a private Xvfb with openbox, another client (xdotool, wmctrl, xmessage) grows the launcher's
window past its first size and shrinks it to the minimum, maximises and restores it, minimises
and restores it, covers and uncovers it, and moves the focus away and back; once in English at
interface scale 1 and once in French at scale 2. After each action the launcher must still run,
and the server's screen over the window must show what the old way (every frame drawn whole and
swapped, QM_PRESENT_EVERY_FRAME=1) shows after the same actions: byte for byte with the motion
off, and outside the bars' area with the motion on. The launcher must report no refused present,
and its window must carry the desktop entry's class.

The runs' files (the screens that differ, the launcher's output) stay in WORK_DIR.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

from e2e_common import Checks, NO_HOST, fresh_dir, make_release
from xscreen import PrivateX, write_ppm

LAUNCHER = "qm-launcher"
WM_CLASS = "qm-launcher"

# name: (language, interface scale, screen size)
CONFIGS = {
    "en-x1": ("en", 1, (1920, 1080)),
    "fr-x2": ("fr", 2, (2880, 1800)),
}


def xdo(display, *args, check=True):
    env = dict(os.environ, DISPLAY=display)
    p = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=30)
    if check and p.returncode != 0:
        raise RuntimeError("xdotool %s: %s" % (" ".join(args), p.stderr.strip()))
    return p.stdout


def search(display, *args):
    """The ids of the windows xdotool's search finds. A window that goes away during the search
    (the launcher's start opens and closes one of its own) fails the whole search with BadWindow:
    then it is searched again."""
    for _ in range(50):
        env = dict(os.environ, DISPLAY=display)
        p = subprocess.run(["xdotool", "search", *args], env=env, capture_output=True, text=True,
                           timeout=30)
        if p.returncode == 0:
            return p.stdout.split()
        if "BadWindow" not in p.stderr:
            break
        time.sleep(0.1)
    raise RuntimeError("xdotool search %s: %s" % (" ".join(args), p.stderr.strip()))


def wmctrl(display, *args):
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["wmctrl", *args], env=env, check=True, capture_output=True, timeout=30)


def geometry(display, wid):
    """The window's inside (without the manager's frame) on the screen: x, y, width, height."""
    out = xdo(display, "getwindowgeometry", "--shell", wid)
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def window_class(display, wid):
    env = dict(os.environ, DISPLAY=display)
    p = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], env=env, capture_output=True, text=True,
                       timeout=30)
    return p.stdout.strip()


class Other:
    """A second client's window (xmessage) placed by the manager, moved where it is wanted."""

    def __init__(self, display, text):
        self.display = display
        env = dict(os.environ, DISPLAY=display)
        name = "qm-" + text  # xmessage sets no process id on its window: found by its name
        self.proc = subprocess.Popen(["xmessage", "-name", name, text], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wid = search(display, "--sync", "--onlyvisible", "--classname", name)[0]

    def place(self, x, y, w, h):
        xdo(self.display, "windowsize", self.wid, str(w), str(h))
        xdo(self.display, "windowmove", self.wid, str(x), str(y))

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def actions(display, wid, first):
    """The actions, in order, as (name, do it, the window is on screen afterwards)."""
    x0, y0, w0, h0 = first
    other = {}

    def grow():
        xdo(display, "windowsize", wid, str(w0 + 160), str(h0 + 90))

    def shrink():
        xdo(display, "windowsize", wid, "100", "100")  # the manager keeps the minimum size

    def maximise():
        wmctrl(display, "-i", "-r", wid, "-b", "add,maximized_vert,maximized_horz")

    def unmaximise():
        wmctrl(display, "-i", "-r", wid, "-b", "remove,maximized_vert,maximized_horz")

    def minimise():
        xdo(display, "windowminimize", "--sync", wid)

    def unminimise():
        wmctrl(display, "-i", "-a", wid)

    def cover():
        x, y, w, h = geometry(display, wid)
        other["cover"] = Other(display, "cover")
        other["cover"].place(x - 20, y - 40, w + 40, h + 60)
        wmctrl(display, "-i", "-a", other["cover"].wid)

    def uncover():
        other.pop("cover").close()

    def focus_away():
        other["focus"] = Other(display, "focus")
        other["focus"].place(0, 0, 200, 80)
        wmctrl(display, "-i", "-a", other["focus"].wid)

    def focus_back():
        wmctrl(display, "-i", "-a", wid)
        other.pop("focus").close()

    # With each, what the launcher says (QM_TRACE_WINDOW) once it has taken the change in: an
    # event named after the action began, or the keyboard focus it has then.
    return [("grown", grow, True, "resized"), ("shrunk", shrink, True, "resized"),
            ("maximised", maximise, True, "maximized"), ("restored", unmaximise, True, "restored"),
            ("minimised", minimise, False, "minimized"),
            ("unminimised", unminimise, True, "restored"),
            ("covered", cover, False, "focus lost"), ("uncovered", uncover, True, "exposed"),
            ("focus-away", focus_away, True, "focus lost"),
            ("focus-back", focus_back, True, "focus gained")]


FOCUS = ("focus gained", "focus lost")


def bars_top(height, scale):
    """The first row of the bars' area, as the background works it out: the bars reach up to 30 %
    of the window's height and swell by up to 7 %, their glows 31.5 pixels a scale step above."""
    return max(0, int(height * (1 - 0.30 * 1.07) - 31.5 * scale) - 3)


class Session:
    """One launcher on a server and manager of its own, the new way or the old."""

    def __init__(self, release, work, config, old_way, motion):
        language, self.scale, screen = CONFIGS[config]
        self.work, self.motion = work, motion
        user = fresh_dir(os.path.join(work, "user"))
        with open(os.path.join(user, "launcher.ini"), "w", encoding="utf-8") as f:
            f.write("language = %s\nmotion = %d\nupdate_check = 0\n" % (language, motion))
        self.env = dict(os.environ, ZOLT_USER_DIR=user, QM_TRACE_WINDOW="1")
        self.env.pop("QM_PRESENT_EVERY_FRAME", None)
        if old_way:
            self.env["QM_PRESENT_EVERY_FRAME"] = "1"
        self.x = PrivateX(os.path.join(work, "x"), screen).__enter__()
        self.display = self.env["DISPLAY"] = self.x.display
        self.wm = self.launcher = self.out = None
        # A start that fails half-way ends what it started: a launcher left running would take
        # the processors from every test after this one.
        try:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.x.wait_for_manager()
            xdo(self.display, "mousemove", "0", "0")  # nothing under the pointer to light up
            self.out = open(os.path.join(work, "launcher-output.txt"), "wb")
            self.launcher = subprocess.Popen(
                [os.path.join(release, LAUNCHER), "--release", release, "--ui-scale",
                 str(self.scale), "--update-url", NO_HOST],
                env=self.env, stdout=self.out, stderr=subprocess.STDOUT)
            self.wid = search(self.display, "--sync", "--onlyvisible", "--pid",
                              str(self.launcher.pid))[0]
            self.actions = actions(self.display, self.wid, geometry(self.display, self.wid))
        except BaseException:
            self.close()
            raise

    def picture(self):
        """The window's pixels now: (width, height, RGB rows)."""
        gx, gy, w, h = geometry(self.display, self.wid)
        return w, h, self.x.region(gx, gy, w, h)

    def compared(self, picture):
        """The part of a picture that must match the old way's: all of it with the motion off,
        the rows above the bars with it on."""
        w, h, pixels = picture
        rows = h if self.motion == 0 else bars_top(h, self.scale)
        return w, h, pixels[:rows * w * 3]

    def running(self):
        return self.launcher is not None and self.launcher.poll() is None

    def events(self):
        """The changes of its window's state the launcher has taken in so far, in order."""
        return [line[len("qm-window: "):] for line in self.output().splitlines()
                if line.startswith("qm-window: ")]

    def took_in(self, since, wanted):
        """Whether the launcher took in the change an action made: the event wanted among those
        after the first `since`, or, for the focus, the focus its events leave it with."""
        events = self.events()
        if wanted in FOCUS:
            return [e for e in events if e in FOCUS][-1:] == [wanted]
        return any(e.split()[0] == wanted.split()[0] for e in events[since:])

    def output(self):
        if self.out is None:
            return ""
        if not self.out.closed:
            self.out.flush()
        with open(os.path.join(self.work, "launcher-output.txt"), encoding="utf-8",
                  errors="replace") as f:
            return f.read()

    def close(self):
        if self.running():
            self.launcher.terminate()
            self.launcher.wait(timeout=20)
        if self.out is not None:
            self.out.close()
        if self.wm is not None:
            self.wm.terminate()
            self.wm.wait(timeout=10)
        self.x.__exit__(None, None, None)
        return self.output()


def same_in_time(new, old, seconds=60):
    """Waits until both windows show the same picture (the parts compared), as the old way may take
    a while to draw a large window on a busy machine; returns the last pictures and whether they
    matched. A picture the new way leaves stale never matches."""
    end = time.monotonic() + seconds
    while True:
        a, b = new.picture(), old.picture()
        if new.compared(a) == old.compared(b) or time.monotonic() > end:
            return a, b, new.compared(a) == old.compared(b)
        time.sleep(0.25)


def report(c, label, name, work, a, b, new):
    (w, h, pixels), (ow, oh, opixels) = a, b
    if not c.expect((w, h) == (ow, oh), "%s %s: window %dx%d, the old way's %dx%d" %
                    (label, name, w, h, ow, oh)):
        return
    x, y = new.compared(a)[2], new.compared(b)[2]
    at = [i // 3 for i in range(0, len(x), 3) if x[i:i + 3] != y[i:i + 3]]
    write_ppm(os.path.join(work, "%s-new.ppm" % name), w, h, pixels)
    write_ppm(os.path.join(work, "%s-old.ppm" % name), w, h, opixels)
    c.expect(False, "%s %s: %d pixels differ from the old way's, the first at %d,%d" %
             (label, name, len(at), at[0] % w, at[0] // w))


def run_pair(c, release, work, config, motion):
    """The new way and the old beside each other, through the same actions."""
    label = "%s-motion%d" % (config, motion)
    new = Session(release, fresh_dir(os.path.join(work, "new")), config, False, motion)
    try:
        old = Session(release, fresh_dir(os.path.join(work, "old")), config, True, motion)
    except BaseException:
        new.close()
        raise
    try:
        c.expect(WM_CLASS in window_class(new.display, new.wid),
                 "%s: the window's class is %r" % (label, window_class(new.display, new.wid)))
        refused = set()
        steps = [("first", None, None, True, None)]
        steps += [(n, act, old.actions[i][1], seen, wanted)
                  for i, (n, act, seen, wanted) in enumerate(new.actions)]
        for name, act_new, act_old, seen, wanted in steps:
            if act_new:
                since = {s: len(s.events()) for s in (new, old)}
                act_new()
                act_old()
                # SDL takes in the manager's changes of state on its own time, and an action that
                # comes before it has can leave the two disagreeing (a window minimised right after
                # it was restored may come back maximised): the next action waits until both
                # launchers say they took this one in.
                end = time.monotonic() + 60
                while not all(s.took_in(since[s], wanted) for s in (new, old)):
                    if time.monotonic() > end or not (new.running() and old.running()):
                        for way, s in (("new", new), ("old", old)):
                            c.expect(s.took_in(since[s], wanted),
                                     "%s, %s way: '%s' was never taken in (%s); its window's "
                                     "events: %s" % (label, way, name, wanted, s.events()))
                        break
                    time.sleep(0.05)
            for way, s in (("new", new), ("old", old)):
                c.expect(s.running(), "%s: the launcher (%s way) ended after '%s'" %
                         (label, way, name))
            if not (new.running() and old.running()):
                break
            if seen:
                a, b, same = same_in_time(new, old)
                if not same:
                    report(c, label, name, work, a, b, new)
            # Named at the action that brought it, which the output alone does not tell.
            for way, s in (("new", new), ("old", old)):
                if way not in refused and "refused" in s.output():
                    refused.add(way)
                    c.expect(False, "%s, %s way: a present was refused after '%s'" %
                             (label, way, name))
    finally:
        for way, s in (("new", new), ("old", old)):
            output = s.close()
            c.expect("refused" not in output,
                     "%s, %s way: a present was refused: %s" % (label, way, output.strip()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("work")
    ap.add_argument("--only", choices=sorted(CONFIGS), action="append")
    a = ap.parse_args()
    for tool in ("openbox", "xdotool", "wmctrl", "xmessage", "xprop", "Xvfb"):
        if not shutil.which(tool):
            print("desktop: %s is not installed (scripts/setup.sh installs it)" % tool)
            return 1
    work = fresh_dir(os.path.abspath(a.work))
    release = make_release(os.path.join(work, "release"), a.bin_dir)
    c = Checks("desktop")
    for config in a.only or sorted(CONFIGS):
        for motion in (0, 1):
            before = len(c.failures)
            run_pair(c, release, fresh_dir(os.path.join(work, "%s-motion%d" % (config, motion))),
                     config, motion)
            print("%s, motion %s: %s" % (config, "on" if motion else "off",
                                         "same as the old way" if len(c.failures) == before
                                         else "failed"))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
