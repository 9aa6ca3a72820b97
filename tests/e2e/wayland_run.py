#!/usr/bin/env python3
"""The launcher on Wayland: Weston's headless back end, no X server.

    wayland_run.py BIN_DIR WORK_DIR [--scale N ...]

At each output scale (1 and 2 unless given), the judged self-test runs as under X11 (the wrong
disc, the build stopped at compile and continued, play, the crash) and must exit with 0, write
the same log, and take its screenshots at the window's size in pixels: the design size times the
output's scale. Then the interface tests' file dialog runs with a real window on the same
compositor. SDL must choose Wayland by itself: nothing asks for it but the environment.

The runs' files stay in WORK_DIR.
"""
import argparse
import os
import shutil
import subprocess
import sys

from e2e_common import (ROOT, Checks, environment, fresh_dir, make_discs, make_release,
                        run_launcher, still_background)
from selftest_run import JUDGED_SHOTS, JUDGED_LOG, MODES, check_run, mode_env

sys.path.insert(0, os.path.join(ROOT, "fixtures"))
from weston import Weston  # noqa: E402


def judged_run(c, bin_dir, work, discs, weston):
    release = make_release(os.path.join(work, "release"), bin_dir)
    shots = os.path.join(work, "shots")
    user = os.path.join(work, "user")
    still_background(user)
    options, env_extra, wanted_code, _, _ = MODES["judged"]
    options = [o.format(other=os.path.join(discs, "other.iso")) for o in options]
    env = {"ZOLT_USER_DIR": user, "QM_BUILD_PACE": "0.05",
           "ZOLT_CAPTURE_WINDOW_DIR": os.path.join(work, "captures"), **weston.env(),
           **mode_env(env_extra, shots)}
    code = run_launcher(release, ["--selftest", os.path.join(discs, "good.iso"), "--shots", shots,
                                  *options], env, 900, os.path.join(work, "launcher-output.txt"))
    c.expect(code == wanted_code, "scale %d: exit code %s, wanted %s" %
             (weston.scale, code, wanted_code))
    check_run(c, shots, JUDGED_LOG, JUDGED_SHOTS, size=(1120 * weston.scale, 760 * weston.scale))
    print("scale %d: screenshots and log in %s" % (weston.scale, shots))


def dialog_run(c, bin_dir, work, weston):
    """The interface tests' file dialog with a real window on this compositor."""
    test_ui = os.path.join(bin_dir, "test_ui")
    if not os.path.exists(test_ui):
        print("scale %d: no test_ui beside the launcher; the dialog is left out" % weston.scale)
        return
    with open(os.path.join(work, "dialog-output.txt"), "wb") as out:
        p = subprocess.run([test_ui, "--gtest_filter=UiDialog.AnswersBesideTheOpenWindow"],
                           env=environment(weston.env()), stdout=out, stderr=subprocess.STDOUT,
                           timeout=300)
    c.expect(p.returncode == 0, "scale %d: the file dialog with a window failed: see %s" %
             (weston.scale, os.path.join(work, "dialog-output.txt")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("work")
    ap.add_argument("--scale", type=int, action="append", choices=(1, 2))
    a = ap.parse_args()
    if not shutil.which("weston"):
        print("wayland: weston is not installed (scripts/setup.sh installs it)")
        return 1
    work = fresh_dir(os.path.abspath(a.work))
    discs = make_discs(os.path.join(work, "discs"))
    c = Checks("wayland")
    for scale in a.scale or (1, 2):
        run_dir = fresh_dir(os.path.join(work, "scale%d" % scale))
        with Weston(run_dir, scale) as weston:
            judged_run(c, a.bin_dir, run_dir, discs, weston)
            dialog_run(c, a.bin_dir, run_dir, weston)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
