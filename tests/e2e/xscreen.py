"""What an X server really shows: a private Xvfb that keeps its screen in a file (-fbdir), read
back as RGB, so that a window's pictures are compared as a user would see them, with no OpenGL
read-back in between."""
import os
import shutil
import struct
import subprocess
import time


class PrivateX:
    """A private Xvfb of the given size at 24 bits, with no pointer drawn, for a with-block."""

    def __init__(self, folder, size):
        self.folder, self.size = folder, size

    def __enter__(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % self.size, "-fbdir",
             self.folder, "-nocursor", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.file = os.path.join(self.folder, "Xvfb_screen0")
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)

    def wait_for_manager(self, seconds=20):
        env = dict(os.environ, DISPLAY=self.display)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if subprocess.run(["wmctrl", "-m"], env=env, capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("no window manager came up on %s" % self.display)

    def region(self, x, y, w, h):
        """The w × h pixels at x, y as RGB rows top-down (the parts off the screen black)."""
        with open(self.file, "rb") as f:
            data = f.read()
        field = lambda n: struct.unpack_from(">I", data, 4 * n)[0]
        if field(11) != 32:
            raise RuntimeError("the screen file is not at 32 bits a pixel")
        per_line, width, height = field(12), field(4), field(5)
        start = field(0) + field(19) * 12
        out = bytearray(w * h * 3)
        for r in range(h):
            sy = y + r
            if not 0 <= sy < height:
                continue
            x0, x1 = max(x, 0), min(x + w, width)
            if x0 >= x1:
                continue
            line = data[start + sy * per_line + x0 * 4:start + sy * per_line + x1 * 4]
            at = (r * w + (x0 - x)) * 3
            out[at:at + (x1 - x0) * 3 - 2:3] = line[2::4]
            out[at + 1:at + (x1 - x0) * 3 - 1:3] = line[1::4]
            out[at + 2:at + (x1 - x0) * 3:3] = line[0::4]
        return bytes(out)


def write_ppm(path, w, h, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(pixels)
