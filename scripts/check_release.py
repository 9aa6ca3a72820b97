#!/usr/bin/env python3
"""Checks that a packed Linux release runs on any current x86-64 desktop Linux.

    check_release.py ARCHIVE.zip [--max-launcher-mb 6] [--max-kit-mb 12]

Every ELF file in the archive is read (programs, the kit's interpreter and its modules), and
each of these is a failure:
  - a GLIBC_ symbol version above 2.31 (Debian 11, Ubuntu 20.04 and the Steam runtime have 2.31);
  - a NEEDED library that is neither one of glibc's core (libc, libm, libdl, libpthread, librt
    and the loader) nor a library that travels in the archive, found through a run path that
    starts at $ORIGIN (so the system's libstdc++ fails, and so does libexpat);
  - a debug section (the symbols travel in their own archive);
  - anything but a 64-bit little-endian x86-64 file.
The kit must be the relocatable interpreter: kit/python/bin/python3 stored once, its standard
library beside it, no venv (pyvenv.cfg), and none of what the kit leaves out (test suite, IDLE,
tkinter, pip's bootstrap). Last, the archive's sizes: the launcher's and the kit's compressed
parts are printed and held to their limits.

Prints one line per failure and a summary; exits 1 when anything failed.
"""
import argparse
import posixpath
import struct
import sys
import zipfile

GLIBC_MAX = (2, 31)
CORE_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
                  "ld-linux-x86-64.so.2"}
KIT_LEFT_OUT = ("test", "idlelib", "tkinter", "ensurepip", "venv", "turtledemo")
MB = 1000 * 1000

DT_NEEDED, DT_STRTAB, DT_RPATH, DT_RUNPATH = 1, 5, 15, 29
SHT_DYNAMIC, SHT_GNU_VERNEED = 6, 0x6FFFFFFE


class ElfError(Exception):
    pass


class Elf:
    """What the checks need from one ELF file: its needed libraries, run paths, the versions it
    asks of each library, and its section names."""

    def __init__(self, data):
        if data[:4] != b"\x7fELF":
            raise ElfError("not an ELF file")
        if data[4] != 2 or data[5] != 1:
            raise ElfError("not a 64-bit little-endian ELF file")
        machine = struct.unpack_from("<H", data, 18)[0]
        if machine != 62:
            raise ElfError("built for machine %d, not x86-64" % machine)
        self.data = data
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        self.sections = []
        for i in range(shnum):
            name, kind, _, addr, offset, size, link, _, _, entsize = struct.unpack_from(
                "<IIQQQQIIQQ", data, shoff + i * shentsize)
            self.sections.append({"name_at": name, "type": kind, "addr": addr, "offset": offset,
                                  "size": size, "link": link})
        if shnum:
            names = self.sections[shstrndx]
            for s in self.sections:
                s["name"] = self._string(names["offset"], s["name_at"])
        self.needed, self.run_paths, self.versions = [], [], {}
        self._read_dynamic()
        self._read_verneed()

    def _string(self, table_offset, at):
        start = table_offset + at
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("utf-8", "replace")

    def _read_dynamic(self):
        for s in self.sections:
            if s["type"] != SHT_DYNAMIC:
                continue
            strtab = self.sections[s["link"]]["offset"]
            for at in range(s["offset"], s["offset"] + s["size"], 16):
                tag, value = struct.unpack_from("<qQ", self.data, at)
                if tag == DT_NEEDED:
                    self.needed.append(self._string(strtab, value))
                elif tag in (DT_RPATH, DT_RUNPATH):
                    self.run_paths += self._string(strtab, value).split(":")

    def _read_verneed(self):
        for s in self.sections:
            if s["type"] != SHT_GNU_VERNEED:
                continue
            strtab = self.sections[s["link"]]["offset"]
            at = s["offset"]
            while True:
                _, count, file_at, aux, following = struct.unpack_from("<HHIII", self.data, at)
                library = self._string(strtab, file_at)
                entry = at + aux
                for _ in range(count):
                    _, _, _, name_at, next_aux = struct.unpack_from("<IHHII", self.data, entry)
                    self.versions.setdefault(library, []).append(self._string(strtab, name_at))
                    entry += next_aux
                if not following:
                    break
                at += following

    def debug_sections(self):
        return [s["name"] for s in self.sections
                if s.get("name", "").startswith((".debug_", ".zdebug_"))]


def version_tuple(text):
    return tuple(int(p) for p in text.split(".") if p.isdigit())


def glibc_key(version):
    return version_tuple(version[len("GLIBC_"):])


def elf_problems(name, elf, names):
    """The failures of one ELF file; names is the set of every file path in the archive."""
    problems = []
    for library, versions in sorted(elf.versions.items()):
        too_new = sorted((v for v in versions if v.startswith("GLIBC_") and
                          version_tuple(v[len("GLIBC_"):]) > GLIBC_MAX), key=glibc_key)
        if too_new:
            problems.append("%s needs %s of %s, above GLIBC_%d.%d"
                            % (name, ", ".join(too_new), library, *GLIBC_MAX))
    folder = posixpath.dirname(name)
    for library in elf.needed:
        if library in CORE_LIBRARIES:
            continue
        found = [p for p in elf.run_paths if p.startswith("$ORIGIN") and posixpath.normpath(
            posixpath.join(folder, p.replace("$ORIGIN", "."), library)) in names]
        if not found:
            problems.append("%s needs %s, which is neither glibc's nor in the archive beside it "
                            "(run paths: %s)" % (name, library, ":".join(elf.run_paths) or "none"))
    debug = elf.debug_sections()
    if debug:
        problems.append("%s has debug sections (%s)" % (name, ", ".join(debug[:3])))
    return problems


def kit_problems(names, elves, top):
    kit = top + "kit/python/"
    interpreter = kit + "bin/python3"
    problems = []
    if kit + "pyvenv.cfg" in names:
        problems.append("kit/python is a venv (pyvenv.cfg): it needs the build machine's Python")
    if interpreter not in elves:
        problems.append("kit/python/bin/python3 is missing or no program")
    copies = [n for n in elves if n.startswith(kit + "bin/")]
    if len(copies) > 1:
        problems.append("the kit's interpreter is stored %d times: %s" % (
            len(copies), ", ".join(n[len(top):] for n in copies)))
    libraries = {n[len(kit) + 4:].split("/")[0] for n in names if n.startswith(kit + "lib/python3.")}
    if not any(kit + "lib/%s/os.py" % lib in names for lib in libraries):
        problems.append("the kit has no standard library (kit/python/lib/python3.X/os.py)")
    for lib in sorted(libraries):
        for part in KIT_LEFT_OUT:
            if any(n.startswith(kit + "lib/%s/%s/" % (lib, part)) for n in names):
                problems.append("the kit carries lib/%s/%s, which it leaves out" % (lib, part))
    return problems


def sizes(zf, top):
    archive = sum(i.compress_size for i in zf.infolist())
    kit = sum(i.compress_size for i in zf.infolist() if i.filename.startswith(top + "kit/"))
    launcher = sum(i.compress_size for i in zf.infolist() if i.filename == top + "qm-launcher")
    return archive, kit, launcher


def check(path, max_launcher_mb, max_kit_mb, out=sys.stdout):
    problems = []
    with zipfile.ZipFile(path) as zf:
        names = {i.filename for i in zf.infolist() if not i.is_dir()}
        tops = {n.split("/")[0] + "/" for n in names}
        if len(tops) != 1:
            return ["the archive has %d top folders" % len(tops)]
        top = tops.pop()
        elves = {}
        for name in sorted(names):
            with zf.open(name) as f:
                if f.read(4) != b"\x7fELF":
                    continue
            data = zf.read(name)
            try:
                elves[name] = Elf(data)
            except (ElfError, struct.error, ValueError, IndexError) as e:
                problems.append("%s: %s" % (name, e))
        for name, elf in sorted(elves.items()):
            problems += elf_problems(name, elf, names)
        problems += kit_problems(names, elves, top)
        archive, kit, launcher = sizes(zf, top)
    print("sizes: archive %.1f MB (compressed entries), kit %.1f MB, launcher %.1f MB; %d ELF files"
          % (archive / MB, kit / MB, launcher / MB, len(elves)), file=out)
    if launcher > max_launcher_mb * MB:
        problems.append("the launcher takes %.1f MB of the archive, above %g MB"
                        % (launcher / MB, max_launcher_mb))
    if kit > max_kit_mb * MB:
        problems.append("the kit takes %.1f MB of the archive, above %g MB" % (kit / MB, max_kit_mb))
    return problems


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("archive")
    ap.add_argument("--max-launcher-mb", type=float, default=6)
    ap.add_argument("--max-kit-mb", type=float, default=12)
    a = ap.parse_args(argv)
    problems = check(a.archive, a.max_launcher_mb, a.max_kit_mb)
    for p in problems:
        print("FAIL " + p)
    print("release check: %s" % ("FAILED, %d problems" % len(problems) if problems else "OK"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
