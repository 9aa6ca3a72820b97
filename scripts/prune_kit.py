#!/usr/bin/env python3
"""Turns an installed CPython (make install's prefix) into the kit's relocatable interpreter.

    prune_kit.py INSTALLED_PREFIX KIT_PYTHON_DIR --libraries-from ROOT

The result holds bin/python3, one file (no links: an archive would store a linked interpreter
once per name), and lib/python3.X with the standard library and its extension modules. Left out
is what the release's scripts never use and a user's machine has no need for: the test suite,
IDLE, tkinter and turtle, pip's bootstrap, venv with its activate scripts, the build
configuration and headers, manual pages and compiled caches. Programs and modules are stripped.
A library that a module needs beyond glibc's core (zlib) travels with the kit: it is copied from
ROOT, the system the kit was built in, into lib/, and the module finds it through a run path
relative to itself ($ORIGIN), wherever the kit lies.
CPython finds its library from the interpreter's own place (lib/python3.X/os.py beside bin/), so
the folder works wherever it is unzipped.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_release import CORE_LIBRARIES, Elf  # noqa: E402

LEFT_OUT = {"test", "idlelib", "tkinter", "turtledemo", "ensurepip", "venv", "lib2to3",
            "__pycache__", "turtle.py", "__phello__"}


def library_version(prefix):
    names = [n for n in os.listdir(os.path.join(prefix, "lib")) if re.fullmatch(r"python3\.\d+", n)]
    if len(names) != 1:
        sys.exit("prune_kit.py: expected one lib/python3.X in %s, found %s" % (prefix, names))
    return names[0]


def ignore(folder, names):
    skipped = {n for n in names if n in LEFT_OUT or n.endswith((".pyc", ".pyo"))}
    skipped |= {n for n in names if n.startswith("config-3.")}
    if os.path.basename(folder) == "site-packages":
        skipped |= {n for n in names if n != "README.txt"}
    return skipped


def strip(path, *flags):
    subprocess.run(["strip", *flags, path], check=True)


def bring_libraries(kit, programs, root):
    """Copies the libraries beyond glibc's core that the programs need into kit/lib, and points
    each program's run path there."""
    lib_dir = os.path.join(kit, "lib")
    for program in programs:
        with open(program, "rb") as f:
            needed = [n for n in Elf(f.read()).needed if n not in CORE_LIBRARIES]
        if not needed:
            continue
        for name in needed:
            found = [os.path.join(root, d, name) for d in ("lib/x86_64-linux-gnu",
                                                             "usr/lib/x86_64-linux-gnu")]
            found = [p for p in found if os.path.exists(p)]
            if not found:
                sys.exit("prune_kit.py: %s needs %s, which %s lacks" % (program, name, root))
            target = os.path.join(lib_dir, name)
            if not os.path.exists(target):
                shutil.copy2(os.path.realpath(found[0]), target)
                strip(target, "--strip-unneeded")
        relative = os.path.relpath(lib_dir, os.path.dirname(program))
        subprocess.run(["patchelf", "--set-rpath", "$ORIGIN/" + relative, program], check=True)


def main():
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument("prefix")
    ap.add_argument("out")
    ap.add_argument("--libraries-from", required=True)
    a = ap.parse_args()
    prefix, out = a.prefix, a.out
    lib = library_version(prefix)
    tmp = out + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(os.path.join(tmp, "bin"))
    interpreter = os.path.join(tmp, "bin", "python3")
    shutil.copy2(os.path.realpath(os.path.join(prefix, "bin", lib)), interpreter)
    strip(interpreter)
    shutil.copytree(os.path.join(prefix, "lib", lib), os.path.join(tmp, "lib", lib),
                    ignore=ignore, symlinks=False)
    dynload = os.path.join(tmp, "lib", lib, "lib-dynload")
    modules = [os.path.join(dynload, n) for n in sorted(os.listdir(dynload)) if n.endswith(".so")]
    for module in modules:
        strip(module, "--strip-unneeded")
    bring_libraries(tmp, [interpreter] + modules, a.libraries_from)
    if not os.path.isfile(os.path.join(tmp, "lib", lib, "os.py")):
        sys.exit("prune_kit.py: no standard library in %s" % prefix)
    shutil.rmtree(out, ignore_errors=True)
    os.replace(tmp, out)
    print("kit interpreter in %s" % out)


if __name__ == "__main__":
    main()
