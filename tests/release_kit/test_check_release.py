"""Tests of scripts/check_release.py, the check that a packed Linux release runs on any current
x86-64 Linux, on archives holding small programs compiled here for each fault: a glibc symbol
above 2.31, a library that does not travel, one that travels through $ORIGIN, debug sections;
and on the kit's own faults (a venv, an interpreter stored twice, no standard library).

Run from the repository root:
    python3 -m unittest discover -s tests/release_kit -t tests/release_kit

Sections: programs | archives | the cases
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import check_release  # noqa: E402

TOP = "ZO_Duzoru-0.6.1/"

# --- programs -------------------------------------------------------------------------------------

# No C runtime start files: the program's own entry, so that what it asks of libc is exactly what
# its source names.
START = r"""
extern long write(int, const void*, unsigned long);
extern void _exit(int);
%s
void _start(void) { write(1, "x", 1); %s _exit(0); }
"""


class Programs:
    """Compiles the test programs once, into a folder of their own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="qm-check-")
        self.gone = self.compile_library("gone", "int gone(void) { return 1; }")
        self.old = self.compile("old", START % ("", ""))
        self.new = self.compile("new", START % ("extern char __libc_single_threaded;",
                                                "if (__libc_single_threaded) write(1, \"s\", 1);"))
        self.debug = self.compile("debug", START % ("", ""), "-g")
        linked = START % ("extern int gone(void);", "gone();")
        self.needs_gone = self.compile("needs_gone", linked, "-L" + self.dir, "-lgone")
        self.needs_gone_origin = self.compile("needs_gone_origin", linked, "-L" + self.dir,
                                              "-lgone", "-Wl,-rpath,$ORIGIN/lib")
        # Relative to the folder the program is started from, not to the program: it only works
        # by chance.
        self.needs_gone_relative = self.compile("needs_gone_relative", linked, "-L" + self.dir,
                                                "-lgone", "-Wl,-rpath,lib")

    def compile(self, name, source, *flags):
        src = os.path.join(self.dir, name + ".c")
        with open(src, "w") as f:
            f.write(source)
        out = os.path.join(self.dir, name)
        subprocess.run(["gcc", "-O1", "-nostartfiles", "-o", out, src, *flags, "-lc"], check=True)
        return self.read(out)

    def compile_library(self, name, source):
        src = os.path.join(self.dir, name + ".c")
        with open(src, "w") as f:
            f.write(source)
        out = os.path.join(self.dir, "lib%s.so" % name)
        subprocess.run(["gcc", "-O1", "-shared", "-fPIC", "-o", out, src], check=True)
        return self.read(out)

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()


# --- archives -------------------------------------------------------------------------------------


def archive(files):
    """A release archive in memory: {relative name: bytes}."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, content in sorted(files.items()):
            zf.writestr(TOP + name, content)
    data.seek(0)
    return data


def good_release(p):
    """A release that passes: every program asks glibc 2.31 at most, the kit is the real one."""
    return {
        "qm-launcher": p.old,
        "qm-job": p.old,
        "source/demo/qm": p.old,
        "kit/kit_manifest.json": b"{}",
        "kit/python/bin/python3": p.old,
        "kit/python/lib/python3.13/os.py": b"# os\n",
        "kit/python/lib/python3.13/lib-dynload/zlib.so": p.old,
    }


def problems(files, **limits):
    args = {"max_launcher_mb": 6, "max_kit_mb": 12}
    args.update(limits)
    return check_release.check(archive(files), out=io.StringIO(), **args)


# --- the cases ------------------------------------------------------------------------------------


@unittest.skipUnless(shutil.which("gcc"), "needs gcc to compile the test programs")
class CheckRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Programs()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.p.dir, ignore_errors=True)

    def test_a_good_release_passes(self):
        self.assertEqual(problems(good_release(self.p)), [])

    def test_each_fault_fails_with_its_reason(self):
        p = self.p
        cases = [
            # (name, changes to the good release, words of the failure)
            ("glibc 2.32 symbol", {"qm-launcher": p.new}, "qm-launcher needs GLIBC_2.32 of libc"),
            ("debug sections", {"qm-job": p.debug}, "qm-job has debug sections (.debug_"),
            ("library that does not travel", {"source/demo/qm": p.needs_gone},
             "needs libgone.so, which is neither glibc's nor in the archive"),
            ("run path not from $ORIGIN", {"qm-launcher": p.needs_gone_relative,
                                           "lib/libgone.so": p.gone}, "needs libgone.so"),
            ("$ORIGIN run path without the library", {"qm-launcher": p.needs_gone_origin},
             "needs libgone.so"),
            ("a venv kit", {"kit/python/pyvenv.cfg": b"home = /usr/bin\n"}, "is a venv"),
            ("interpreter stored twice", {"kit/python/bin/python3.13": p.old},
             "the kit's interpreter is stored 2 times"),
            ("no standard library", {"kit/python/lib/python3.13/os.py": None},
             "the kit has no standard library"),
            ("no interpreter", {"kit/python/bin/python3": None}, "kit/python/bin/python3 is missing"),
            ("test suite kept", {"kit/python/lib/python3.13/test/test_os.py": b""},
             "lib/python3.13/test, which it leaves out"),
            ("tkinter kept", {"kit/python/lib/python3.13/tkinter/__init__.py": b""},
             "lib/python3.13/tkinter"),
            ("another machine's program", {"qm-job": p.old[:18] + b"\xb7\x00" + p.old[20:]},
             "not x86-64"),
        ]
        for name, changes, words in cases:
            with self.subTest(name):
                files = good_release(self.p)
                for key, value in changes.items():
                    if value is None:
                        files.pop(key)
                    else:
                        files[key] = value
                found = problems(files)
                self.assertTrue(any(words in f for f in found), "%r not in %r" % (words, found))

    def test_a_library_that_travels_through_origin_passes(self):
        files = good_release(self.p)
        files["qm-launcher"] = self.p.needs_gone_origin
        files["lib/libgone.so"] = self.p.gone
        self.assertEqual(problems(files), [])

    def test_sizes_are_held_to_their_limits(self):
        files = good_release(self.p)
        files["kit/python/lib/python3.13/big.bin"] = os.urandom(300 * 1000)
        self.assertEqual(problems(files, max_kit_mb=0.31), [])
        found = problems(files, max_kit_mb=0.29, max_launcher_mb=0.0001)
        self.assertTrue(any("the kit takes 0.3 MB" in f for f in found), found)
        self.assertTrue(any("the launcher takes" in f for f in found), found)


if __name__ == "__main__":
    unittest.main()
