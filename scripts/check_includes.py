#!/usr/bin/env python3
"""Draws the include graph between the folders of src/ from their #include lines, prints it, and
fails naming every include that runs up the layers below without being one of the known ones from
one of the folders named with it, every known one that is gone, every folder that has no layer,
and every circle between folders.

Usage: check_includes.py [SRC]    (SRC: the source folder, src/ beside scripts/ when left out)
"""
import os
import re
import sys

# The layers, lowest first. A folder may include its own layer and the layers below it.
LAYERS = [
    ("plat", "the operating system: files, processes, HTTP, the window and its events, presents"),
    ("render", "the drawing engine: frames drawn through the kept frame and the still layers"),
    ("prep update", "the work: the disc check, the build and the game; the update"),
    ("ui", "the interface: screens, widgets, fonts, the background"),
    ("selftest", "the scripted self-test, the screenshot tour, the release self-check"),
    ("app", "the entry point, the command line and the frame loop"),
    ("tools", "programs beside the launcher, such as qm-icon"),
]

# The headers that lower layers include although their folders sit higher, the folders that may,
# and why. The App and the files it reads live in app/ beside the entry point, yet every layer
# above the drawing engine reads and changes that one state; the strings in both languages live
# with the interface, yet the work's messages are written in them. Each folder is named: a header
# known here is still an upward arrow from any folder not named with it (the platform layer and
# the drawing engine include none of them).
KNOWN_UPWARD = {
    "app/app.h": ("prep update ui selftest",
                  "the App, the launcher's one state, which the work, the screens and the "
                  "self-test read and change"),
    "app/identity.h": ("prep update ui selftest",
                       "the release's name, version and commit, which the update, the failure "
                       "report, the screens and the self-check show"),
    "app/options.h": ("selftest", "the command line, which the self-test and the self-check follow"),
    "app/settings.h": ("selftest", "the settings files, which the self-test checks after each step"),
    "app/textfile.h": ("update", "the text file reader, which What's new reads the changelog with"),
    "ui/lang.h": ("prep update", "the strings in both languages, which the work's messages are "
                                 "written in"),
    "ui/desktop.h": ("prep", "the disc image dialog, which the disc check opens"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of():
    table = {}
    for level, (folders, _) in enumerate(LAYERS):
        for folder in folders.split():
            table[folder] = level
    return table


def includes(src):
    """Yields (folder, file, line number, included header, folder of the header) for every quoted
    include of every source file below src."""
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            folder = rel.split("/")[0]
            if "/" not in rel:
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    first = header.split("/")[0]
                    # A header named from the including file's own folder ("job/protocol.h").
                    target = first if "/" in header and os.path.isdir(os.path.join(src, first)) \
                        else folder
                    yield folder, rel, number, header, target


def circles(arrows):
    """The strongly connected sets of two folders or more, by Tarjan's algorithm."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(arrows.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(arrows):
        if v not in index:
            visit(v)
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "src")
    layers = layer_of()
    problems = []
    graph = {}  # folder -> {folder: set of headers}
    used_known = set()
    ordered = {}  # the arrows that run down or level, for the circles
    for folder, rel, number, header, target in includes(src):
        if target == folder:
            continue
        graph.setdefault(folder, {}).setdefault(target, set()).add(header)
        for name in (folder, target):
            if name not in layers:
                problems.append("%s: folder %s has no layer in LAYERS" % (rel, name))
        if folder not in layers or target not in layers:
            continue
        if layers[target] <= layers[folder]:
            ordered.setdefault(folder, set()).add(target)
        elif header in KNOWN_UPWARD and folder in KNOWN_UPWARD[header][0].split():
            used_known.add((header, folder))
        else:
            problems.append("%s:%d: %s includes %s, which is above it" %
                            (rel, number, folder, header))

    print("Layers, lowest first: " + " < ".join(" = ".join(f.split()) for f, _ in LAYERS))
    print("Arrows:")
    for folder in sorted(graph):
        for target in sorted(graph[folder]):
            headers = sorted(graph[folder][target])
            up = layers.get(target, -1) > layers.get(folder, -1)
            print("  %-8s -> %-8s %s%s" % (folder, target, "(up) " if up else "",
                                          " ".join(headers)))
    for header in sorted(KNOWN_UPWARD):
        folders, why = KNOWN_UPWARD[header]
        print("Known upward: %s from %s, %s" % (header, ", ".join(folders.split()), why))
        for folder in folders.split():
            if (header, folder) not in used_known:
                problems.append("%s no longer includes %s: take it out of KNOWN_UPWARD" %
                                (folder, header))
    for group in circles(ordered):
        problems.append("circle between " + ", ".join(group))
    every = {folder: set(targets) for folder, targets in graph.items()}
    for group in circles(every):
        print("Circle closed by the known upward headers: " + ", ".join(group))

    for p in problems:
        print("FAIL " + p)
    print("FAILED" if problems else "OK: every other arrow runs down the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
