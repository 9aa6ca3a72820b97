#!/usr/bin/env python3
"""The launcher never hangs at start and ends with its window system.

    window_system_run.py BIN_DIR WORK_DIR

- A compositor that never lets the window show (fixtures/wayland_stall.py): the launcher ends
  after its start's time limit (QM_WINDOW_LIMIT, 5 s here) with exit code 1, saying so.
- Weston killed under a running launcher, and a virtual X server killed under another: each
  launcher ends with exit code 1 and says that the connection was lost, instead of spinning.

Each wait has a guard only against a hang. The runs' files stay in WORK_DIR.
"""
import os
import signal
import subprocess
import sys
import time

from e2e_common import (ROOT, NO_HOST, Checks, environment, fresh_dir, make_release, read_text,
                        still_background)
from xscreen import PrivateX

sys.path.insert(0, os.path.join(ROOT, "fixtures"))
from wayland_stall import StallingCompositor  # noqa: E402
from weston import Weston  # noqa: E402

LAUNCHER = "qm-launcher"
GUARD = 120
LATE = "the window did not appear within 5 s"
LOST = "the connection to the window system was lost"


class Launcher:
    def __init__(self, release, work, env_changes):
        still_background(os.path.join(work, "user"))
        self.log_path = os.path.join(work, "launcher-output.txt")
        self.log = open(self.log_path, "wb")
        env = environment({"ZOLT_USER_DIR": os.path.join(work, "user"), "QM_TRACE_WINDOW": "1",
                           **env_changes})
        self.proc = subprocess.Popen([os.path.join(release, LAUNCHER), "--release", release,
                                      "--update-url", NO_HOST], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)

    def output(self):
        if not self.log.closed:
            self.log.flush()
        return read_text(self.log_path)

    def shown(self):
        end = time.monotonic() + GUARD
        while "qm-window: shown" not in self.output():
            if self.proc.poll() is not None or time.monotonic() > end:
                return False
            time.sleep(0.05)
        return True

    def end(self):
        """The exit code, or None when the launcher did not end within the guard."""
        try:
            return self.proc.wait(timeout=GUARD)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self.log.close()


def stalled(c, release, work):
    with StallingCompositor() as compositor:
        launcher = Launcher(release, fresh_dir(os.path.join(work, "stall")),
                            {**compositor.env(), "QM_WINDOW_LIMIT": "5"})
        code = launcher.end()
        c.expect(compositor.toplevels >= 1, "stall: the launcher never asked for its window")
    c.expect(code == 1, "stall: exit code %s, wanted 1 (None: it hung)" % code)
    c.expect(LATE in launcher.output(), "stall: no word of the late window: %r" %
             launcher.output()[-400:])


def killed(c, release, work, name, server, env_changes):
    launcher = Launcher(release, work, env_changes)
    if not c.expect(launcher.shown(), "%s: the window never showed: %r" %
                    (name, launcher.output()[-400:])):
        launcher.proc.kill()
        launcher.end()
        return
    server.send_signal(signal.SIGKILL)
    code = launcher.end()
    c.expect(code == 1, "%s: exit code %s after the server ended, wanted 1 (None: it went on)" %
             (name, code))
    c.expect(LOST in launcher.output(), "%s: no word of the lost connection: %r" %
             (name, launcher.output()[-400:]))


def main():
    bin_dir, work = sys.argv[1], fresh_dir(os.path.abspath(sys.argv[2]))
    release = make_release(os.path.join(work, "release"), bin_dir)
    c = Checks("window system")
    stalled(c, release, work)
    with Weston(fresh_dir(os.path.join(work, "wayland-compositor"))) as weston:
        killed(c, release, fresh_dir(os.path.join(work, "wayland")), "Weston killed", weston.proc,
               weston.env())
    with PrivateX(os.path.join(work, "x-server"), (1920, 1080)) as x:
        killed(c, release, fresh_dir(os.path.join(work, "x11")), "X server killed", x.proc,
               {"DISPLAY": x.display, "WAYLAND_DISPLAY": None})
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
