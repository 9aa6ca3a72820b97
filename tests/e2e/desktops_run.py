#!/usr/bin/env python3
"""The judged self-test on the desktops people run (fixtures/desktops.py), headless, each with
XWayland beside it, as an ordinary user:

    desktops_run.py BIN_DIR WORK_DIR [--only NAME ...]

- sway at 800 x 600 and at 1024 x 600, where the tiling manager gives the window the whole output;
- cage, a kiosk that asks its client to draw its own frame;
- KDE's KWin at scale 2.

Each run must pass as the X11 run does (tests/e2e/selftest_run.py), take Wayland (a title bar is
drawn there by the compositor or libdecor, and text is sharp at scale 2), and take its screenshots
at the sizes the window had (the log says each size). The largest of those shows what the window
manager did: sway tiles the window over its output but for its own frame, cage gives it the whole
output but for the frame the launcher draws there (libdecor's), and KWin at scale 2 draws it at twice the design size in pixels. A desktop whose
compositor is not installed is named and fails the run.

The runs' files stay in WORK_DIR.
"""
import argparse
import os
import sys

from e2e_common import (ROOT, Checks, fresh_dir, log_messages, make_discs, make_release,
                        read_text, still_background, window_sizes)
from selftest_run import JUDGED_LOG, JUDGED_SHOTS, MODES, check_run, mode_env

sys.path.insert(0, os.path.join(ROOT, "fixtures"))
from desktops import Desktop, available, hand_over  # noqa: E402

# name: (compositor, output size, scale, the least and the most of the window's largest size in
# pixels). sway's frame takes a few pixels at the sides and its title bar some at the top.
DESKTOPS = {
    "sway-800x600": ("sway", (800, 600), 1, (780, 560), (800, 600)),
    "sway-1024x600": ("sway", (1024, 600), 1, (1004, 560), (1024, 600)),
    "cage": ("cage", (1280, 800), 1, (1200, 680), (1280, 800)),
    "kde-x2": ("kwin", (2560, 1600), 2, (2240, 1520), (2240, 1520)),
}


def run_desktop(c, name, bin_dir, work):
    kind, size, scale, least, most = DESKTOPS[name]
    if not c.expect(available(kind), "%s: %s is not installed (scripts/setup.sh installs it)" %
                    (name, kind)):
        return
    discs = make_discs(os.path.join(work, "discs"))
    release = make_release(os.path.join(work, "release"), bin_dir)
    shots, user = os.path.join(work, "shots"), os.path.join(work, "user")
    still_background(user)
    options, env_extra, wanted, _, _ = MODES["judged"]
    options = [o.format(other=os.path.join(discs, "other.iso")) for o in options]
    env = {"ZOLT_USER_DIR": user, "QM_BUILD_PACE": "0.05", **mode_env(env_extra, shots)}
    with Desktop(kind, work, size, scale) as desktop:
        code = desktop.run([os.path.join(release, "qm-launcher"), "--release", release,
                            "--selftest", os.path.join(discs, "good.iso"), "--shots", shots,
                            "--update-url", "http://127.0.0.1:9/none", *options], env, 900,
                           os.path.join(work, "desktop-output.txt"))
    c.expect(code == wanted, "%s: exit code %s, wanted %s (None: it did not end)" %
             (name, code, wanted))
    check_run(c, shots, JUDGED_LOG, JUDGED_SHOTS)
    messages = log_messages(read_text(os.path.join(shots, "selftest.log")))
    c.expect("window system wayland" in messages, "%s: the launcher did not take Wayland: %s" %
             (name, [m for m in messages if m.startswith("window system")]))
    sizes = window_sizes(messages)
    largest = max(sizes, key=lambda s: s[0] * s[1], default=(0, 0))
    c.expect(all(lo <= v <= hi for lo, v, hi in zip(least, largest, most)),
             "%s: the window's largest size %s, wanted from %s to %s (all: %s)" %
             (name, largest, least, most, sorted(sizes)))
    print("%s: screenshots and log in %s" % (name, shots))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("work")
    ap.add_argument("--only", choices=sorted(DESKTOPS), action="append")
    a = ap.parse_args()
    work = fresh_dir(os.path.abspath(a.work))
    hand_over(work)
    c = Checks("desktops")
    for name in a.only or sorted(DESKTOPS):
        before = len(c.failures)
        run_desktop(c, name, a.bin_dir, fresh_dir(os.path.join(work, name)))
        print("%s: %s" % (name, "passed" if len(c.failures) == before else "failed"))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
