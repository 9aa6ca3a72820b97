"""Tests of the Linux desktop entry and the icon: the icon files drawn by scripts/make_icons.py,
the entry the release carries and the one install-desktop-entry.sh writes, both checked by
desktop-file-validate, read back as the desktop entry format says and started as a desktop would
start them, from release folders whose paths hold every character the format treats specially;
and the paths no entry can hold, which the script refuses.

Run from the repository root:
    python3 -m unittest discover -s tests/release_kit -t tests/release_kit

Sections: icon files | desktop entries
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICON_DIR = os.path.join(REPO, "res", "icon")
LINUX = os.path.join(REPO, "release_kit", "linux")


# --- icon files -------------------------------------------------------------------------------


sys.path.insert(0, os.path.join(REPO, "scripts"))
import png_file  # noqa: E402


def read_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA PNG file."""
    picture = png_file.read(path)
    assert picture.colour == png_file.RGBA, path
    return picture.width, picture.height, picture.rows()


class IconFiles(unittest.TestCase):
    def test_each_size_is_drawn_with_corners_clear_and_the_bars_bright(self):
        for size in (256, 128, 64, 32):
            with self.subTest(size=size):
                width, height, rows = read_png(os.path.join(ICON_DIR, "qm-launcher-%d.png" % size))
                self.assertEqual((width, height), (size, size))
                pixel = lambda x, y: rows[y][x * 4:x * 4 + 4]
                self.assertEqual(pixel(0, 0)[3], 0, "the rounded corner is transparent")
                self.assertEqual(pixel(size // 2, size // 2)[3], 255)
                colours = {pixel(x, y) for y in range(size) for x in range(size)}
                self.assertGreater(len(colours), size, "not a flat or blank picture")
                brightest = max(p[2] for p in colours if p[3] == 255)
                darkest = min(p[2] for p in colours if p[3] == 255)
                self.assertGreater(brightest - darkest, 100, "the bars stand out")

    def test_windows_icon_holds_the_four_pictures(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "launcher.ico")
            subprocess.run(["python3", os.path.join(REPO, "scripts", "make_icons.py"), "ico", out],
                           check=True)
            with open(out, "rb") as f:
                data = f.read()
        self.assertEqual(struct.unpack("<HHH", data[:6]), (0, 1, 4))
        for n, size in enumerate((256, 128, 64, 32)):
            side, _, _, _, _, bits, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * n:22 + 16 * n])
            self.assertEqual((side or 256, bits), (size, 32))
            with open(os.path.join(ICON_DIR, "qm-launcher-%d.png" % size), "rb") as f:
                self.assertEqual(data[offset:offset + length], f.read())


# --- desktop entries ----------------------------------------------------------------------------


def entry_values(path):
    """The raw values: blanks around "=" are not part of them, and some readers (KDE's) trim the
    blanks that end a line too."""
    values = {}
    with open(path, encoding="utf-8", newline="") as f:
        for line in f.read().split("\n"):
            if "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                values[key.rstrip(" ")] = value.strip(" ")
    return values


def unescape_string(value):
    """A value of the string type: \\s, \\n, \\t, \\r and \\\\ are its only escapes."""
    out, chars = "", iter(value)
    for c in chars:
        out += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}[next(chars)] if c == "\\" else c
    return out


RESERVED = " \t\n\"'\\><~|&;$*?#()`"


def exec_arguments(value, entry_path):
    """The program and arguments of an Exec value, read as the desktop entry format says: first the
    escapes of a string value, then quoting (inside quotes a backslash may escape only ", `, $ and
    itself; a reserved character outside quotes is a fault), then field codes (%% for a percent
    sign, %k for the entry's own path; a field code alone in an unquoted argument)."""
    args, current, quoted, started, chars = [], [], False, False, iter(unescape_string(value))
    for c in chars:
        if quoted and c == "\\":
            escaped = next(chars)
            assert escaped in '"`$\\', "\\%s inside quotes" % escaped
            current.append(escaped)
        elif c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if started or current:
                args.append(current)
            current, started = [], False
        else:
            assert quoted or c not in RESERVED, "%r outside quotes" % c
            current.append(c)
    assert not quoted, "a quotation left open"
    if started or current:
        args.append(current)
    out = []
    for arg in args:
        text, i = "", 0
        while i < len(arg):
            c = arg[i]
            if c == "%":
                code = arg[i + 1] if i + 1 < len(arg) else ""
                assert code in ("%", "k"), "field code %%%s" % code
                text += "%" if code == "%" else entry_path
                i += 2
            else:
                text += c
                i += 1
        out.append(text)
    assert "=" not in out[0], "the program's path holds '='"
    return out


# Release folders the entry must name whole, as a desktop reads it back.
FOLDER_NAMES = [
    ("percent", "100% games"),
    ("field codes", "QM %k %f %%u %"),
    ("spaces, even at both ends", "  my  games  "),
    ("double quotes", 'QM "new"'),
    ("single quote", "Dad's games"),
    ("backslashes", "a\\b\\\\c\\"),
    ("dollar signs", "$HOME and ${x} $(id)"),
    ("backticks", "`id` games"),
    ("line feeds", "two\nlines\n"),
    ("tab and carriage return", "a\tb\rc"),
    ("non-ASCII", "Jeux vidéo — ゲーム"),
    ("the other reserved characters", "a<b>c|d&e;f*g?h#i(j)k~l"),
    ("an equals sign", "x=y"),
    ("everything at once", 'Q "%s" `$\\` ~\n=é %%'),
]

# Paths no desktop entry can hold: not UTF-8, or with a control character it cannot escape.
REFUSED_NAMES = [
    ("Latin-1 bytes", b"Jeux vid\xe9o"),
    ("a lone continuation byte", b"a\x80b"),
    ("an overlong encoding", b"a\xc0\xafb"),
    ("an overlong three-byte encoding", b"a\xe0\x80\xafb"),
    ("a surrogate", b"a\xed\xa0\x80b"),
    ("beyond U+10FFFF", b"a\xf4\x90\x80\x80b"),
    ("a UTF-8 sequence cut short", b"a\xe2\x82"),
    ("a control character", b"a\x01b"),
    ("an escape sequence", b"a\x1b[31mb"),
    ("DEL", b"a\x7fb"),
]


@unittest.skipUnless(shutil.which("desktop-file-validate"), "desktop-file-utils is not installed")
class DesktopEntries(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.ran = os.path.join(self.tmp, "ran")
        self.data = os.path.join(self.tmp, "data")
        self.installed = os.path.join(self.data, "applications", "qm-launcher.desktop")

    def release(self, name):
        """A release folder with the two files and a stand-in launcher that says where it ran."""
        release = os.path.join(self.tmp, "Games", name)
        os.makedirs(release)
        for file in ("qm-launcher.desktop", "install-desktop-entry.sh"):
            shutil.copy2(os.path.join(LINUX, file), release)
        launcher = os.path.join(release, "qm-launcher")
        with open(launcher, "w") as f:
            f.write('#!/bin/sh\npwd -P > "%s"\n' % self.ran)
        os.chmod(launcher, 0o755)
        return release

    def install(self, release):
        env = dict(os.environ, HOME=os.path.join(self.tmp, "home"), XDG_DATA_HOME=self.data)
        return subprocess.run([os.path.join(release, "install-desktop-entry.sh")], env=env,
                              capture_output=True, cwd=self.tmp, timeout=20)

    def validate(self, path):
        done = subprocess.run(["desktop-file-validate", path], capture_output=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))

    def start(self, entry_path, cwd):
        """Where the launcher ran when started from cwd, as a desktop starts it (in Path if set)."""
        if os.path.exists(self.ran):
            os.remove(self.ran)
        values = entry_values(entry_path)
        args = exec_arguments(values["Exec"], entry_path)
        cwd = unescape_string(values.get("Path", cwd))
        subprocess.run(args, cwd=cwd, check=True, timeout=20)
        with open(self.ran, newline="") as f:
            return f.read()[:-1]  # pwd's own line feed

    def test_the_release_carries_an_entry_that_starts_the_launcher_from_its_folder(self):
        release = self.release('QM "new" $HOME `x` \\ 100% release')
        entry = os.path.join(release, "qm-launcher.desktop")
        self.validate(entry)
        self.assertEqual(self.start(entry, self.tmp), os.path.realpath(release))

    def test_install_writes_an_entry_with_the_release_s_real_path(self):
        for label, name in FOLDER_NAMES:
            with self.subTest(label, name=name):
                release = self.release(name)
                done = self.install(release)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.validate(self.installed)
                values = entry_values(self.installed)
                real = os.path.realpath(release)
                program = exec_arguments(values["Exec"], self.installed)
                self.assertEqual(program[-1], os.path.join(real, "qm-launcher"))
                self.assertEqual(unescape_string(values["Icon"]),
                                 os.path.join(real, "qm-launcher.png"))
                self.assertEqual(unescape_string(values["Path"]), real)
                self.assertEqual(values["Name"], "QM Launcher")
                self.assertEqual(self.start(self.installed, self.tmp), real)

    def test_a_path_no_entry_can_hold_is_refused_and_the_old_entry_stays(self):
        for n, (label, name) in enumerate(REFUSED_NAMES):
            with self.subTest(label):
                self.data = os.path.join(self.tmp, "data%d" % n)
                installed = os.path.join(self.data, "applications", "qm-launcher.desktop")
                os.makedirs(os.path.dirname(installed))
                with open(installed, "w") as f:
                    f.write("an entry written before\n")
                release = self.release(os.fsdecode(name))
                done = self.install(release)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(b"cannot be written in a desktop entry", done.stderr)
                self.assertIn(name, done.stderr, "the message names the folder")
                self.assertEqual(os.listdir(os.path.dirname(installed)), ["qm-launcher.desktop"])
                with open(installed) as f:
                    self.assertEqual(f.read(), "an entry written before\n")


if __name__ == "__main__":
    unittest.main()
