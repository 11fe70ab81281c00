#!/usr/bin/env python3
"""Draws the folder -> folder include graph of the library from the code.

Prints one line per edge ("landmark -> pcm  3 includes") and fails (exit 1) when
  - an include runs against the layers below (a folder includes one at its own
    level or above it), or the graph has a cycle;
  - library code includes from tests/ or tools/, or climbs out with "..";
  - an include between folders is not among the dependencies the folder's
    CMakeLists.txt declares to sarnovi_layer(... DEPS ...), directly or through
    the folders it depends on (the build would refuse it too).

Usage: scripts/include-graph.py [project root]   (default: the parent of scripts/)
"""
import os
import re
import sys

# Lower number: lower layer. A folder may include folders of a lower layer only.
LAYERS = {
    "base": 0,
    "pcm": 1, "crypto": 1, "fft": 1,
    "landmark": 2, "humming": 2,
    "session": 3,
    "jni": 4,
}
# Edges between folders of one layer that stand until the code they need moves
# down (none today).
SAME_LAYER_ALLOWED = set()
OUTSIDE = ("tests", "tools", "bench", "fuzz", "java", "javatest", "scripts")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
DEPS = re.compile(r"sarnovi_layer\(\s*(\w+)((?:\s+\w+)*?)\s*\bSOURCES\b", re.S)


def declared_deps(root, folder):
    path = os.path.join(root, folder, "CMakeLists.txt")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    m = DEPS.search(text)
    if not m or m.group(1) != folder:
        return None
    words = m.group(2).split()
    return set(words[1:]) if words and words[0] == "DEPS" else set()


def closure(deps, folder, seen=None):
    seen = set() if seen is None else seen
    for d in deps.get(folder) or ():
        if d not in seen:
            seen.add(d)
            closure(deps, d, seen)
    return seen


def find_cycle(edges):
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
    state = {}

    def visit(n, path):
        state[n] = 1
        for m in sorted(graph.get(n, ())):
            if state.get(m) == 1:
                return path + [n, m]
            if m not in state:
                c = visit(m, path + [n])
                if c:
                    return c
        state[n] = 2
        return None

    for n in sorted(graph):
        if n not in state:
            c = visit(n, [])
            if c:
                return c[c.index(c[-1]):]
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    folders = [f for f in LAYERS if os.path.isdir(os.path.join(root, f))]
    edges = {}  # (from, to) -> number of include lines
    errors = []
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".in")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        where = f"{rel}:{lineno}: #include \"{target}\""
                        if ".." in target.split("/"):
                            errors.append(f"{where}: climbs out of its folder")
                            continue
                        top = target.split("/")[0] if "/" in target else None
                        if top in OUTSIDE:
                            errors.append(f"{where}: library code includes from {top}/")
                        elif top in LAYERS and top != folder:
                            edges[(folder, top)] = edges.get((folder, top), 0) + 1
    deps = {f: declared_deps(root, f) for f in folders}
    for (a, b), n in sorted(edges.items(), key=lambda e: (LAYERS[e[0][0]], e[0])):
        print(f"{a} -> {b}  {n} include{'s' if n != 1 else ''}")
        if LAYERS[b] > LAYERS[a] or (LAYERS[b] == LAYERS[a] and (a, b) not in SAME_LAYER_ALLOWED):
            errors.append(f"{a} -> {b}: runs against the layers ({a} stands on layer "
                          f"{LAYERS[a]}, {b} on layer {LAYERS[b]})")
        if deps.get(a) is not None and b not in closure(deps, a):
            errors.append(f"{a} -> {b}: {a}/CMakeLists.txt does not declare {b} among its DEPS")
    for a in folders:
        if deps[a] is None:
            errors.append(f"{a}/CMakeLists.txt: no sarnovi_layer({a} ... SOURCES ...)")
            continue
        for b in sorted(deps[a]):
            if b not in LAYERS:
                errors.append(f"{a}/CMakeLists.txt: DEPS names {b}, not a library folder")
            elif LAYERS[b] > LAYERS[a] or (LAYERS[b] == LAYERS[a] and (a, b) not in SAME_LAYER_ALLOWED):
                errors.append(f"{a}/CMakeLists.txt: DEPS {b} runs against the layers")
    cycle = find_cycle(list(edges) + [(a, b) for a in folders for b in (deps[a] or ())])
    if cycle:
        errors.append("cycle: " + " -> ".join(cycle))
    for e in errors:
        print("error: " + e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
