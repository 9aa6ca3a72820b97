#!/usr/bin/env python3
"""The Wayland compositor of the tests (fixtures/weston.py) starts from a work folder whose path is
longer than a Unix socket's address may be (108 bytes), as in a clone at a deep path, and a client
reaches it there.

    weston_path_run.py WORK_DIR
"""
import os
import shutil
import socket
import sys

from e2e_common import ROOT, Checks, fresh_dir

sys.path.insert(0, os.path.join(ROOT, "fixtures"))
from weston import Weston  # noqa: E402


def main():
    if not shutil.which("weston"):
        print("weston_path: weston is not installed (scripts/setup.sh installs it)")
        return 1
    work = fresh_dir(os.path.abspath(sys.argv[1]))
    deep = os.path.join(work, "a-folder-of-a-deep-clone")
    while len(deep) < 120:
        deep = os.path.join(deep, "a-folder-of-a-deep-clone")
    os.makedirs(deep)
    c = Checks("weston path")
    with Weston(deep) as weston:
        env = weston.env()
        path = os.path.join(env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"])
        c.expect(len(path.encode()) < 108, "the socket's path is %d bytes" % len(path.encode()))
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            client.connect(path)
        except OSError as e:
            c.expect(False, "no client reaches the compositor: %s" % e)
        finally:
            client.close()
    print("work folder of %d characters: %s" % (len(deep), deep))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
