"""Tests of the stripped release and its symbols archive: assemble_release.py --strip on programs
compiled here with debug information, then package_release.py.

Run from the repository root:
    python3 -m unittest discover -s tests/release_kit -t tests/release_kit
"""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import check_release  # noqa: E402
import package_release  # noqa: E402

PROGRAMS = ("qm-launcher", "qm-job", "qm")


def sections(path):
    with open(path, "rb") as f:
        return {s.get("name") for s in check_release.Elf(f.read()).sections}


@unittest.skipUnless(shutil.which("gcc") and shutil.which("objcopy"), "needs gcc and binutils")
class StrippedRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qm-symbols-")
        bin_dir = os.path.join(cls.tmp, "bin")
        os.makedirs(bin_dir)
        src = os.path.join(cls.tmp, "main.c")
        with open(src, "w") as f:
            f.write("int main(void) { return 0; }\n")
        for name in PROGRAMS:
            subprocess.run(["gcc", "-g", "-O1", "-o", os.path.join(bin_dir, name), src], check=True)
        commit = os.path.join(cls.tmp, "commit.txt")
        with open(commit, "w") as f:
            f.write("1" * 40 + "\n")
        cls.release = os.path.join(cls.tmp, "release")
        subprocess.run([sys.executable, os.path.join(REPO, "scripts", "assemble_release.py"),
                        "--bin", bin_dir, "--out", cls.release, "--commit-file", commit,
                        "--version", "0.6.1", "--strip"], check=True, stdout=subprocess.DEVNULL)
        cls.out = os.path.join(cls.tmp, "out")
        package_release.main([cls.release, cls.out, "--version", "0.6.1"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_programs_are_stripped_and_name_their_debug_file(self):
        for rel in ("qm-launcher", "qm-job", "source/demo/qm"):
            with self.subTest(rel):
                program = os.path.join(self.release, rel)
                found = sections(program)
                self.assertFalse([s for s in found if s.startswith(".debug_")], rel)
                self.assertIn(".gnu_debuglink", found)
                debug = os.path.join(self.release + ".symbols", rel + ".debug")
                self.assertIn(".debug_info", sections(debug))
                link = subprocess.run(["objcopy", "--dump-section", ".gnu_debuglink=/dev/stdout",
                                       program, os.path.join(self.tmp, "scratch")],
                                      check=True, capture_output=True).stdout
                self.assertEqual(link.split(b"\0")[0].decode(), os.path.basename(debug))

    def test_the_symbols_travel_beside_the_archive_and_never_in_it(self):
        archive = os.path.join(self.out, package_release.asset_name("0.6.1", "linux"))
        with zipfile.ZipFile(archive) as zf:
            self.assertFalse([n for n in zf.namelist() if n.endswith(".debug")])
        symbols = os.path.join(self.out, package_release.symbols_name("0.6.1", "linux"))
        with tarfile.open(symbols) as tar:
            names = set(tar.getnames())
        self.assertIn("ZO_Duzoru-0.6.1-symbols/qm-launcher.debug", names)
        self.assertIn("ZO_Duzoru-0.6.1-symbols/source/demo/qm.debug", names)

    def test_no_symbols_archive_can_pass_for_a_release(self):
        # A launcher downloads the archive whose name ends as its own system's does.
        for system in package_release.SYSTEMS:
            name = package_release.symbols_name("0.7.0", system)
            for _, ending in package_release.SYSTEMS.values():
                self.assertFalse(name.endswith(ending), (name, ending))


if __name__ == "__main__":
    unittest.main()
