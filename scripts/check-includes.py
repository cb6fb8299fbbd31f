#!/usr/bin/env python3
"""Checks that includes point one way between the layers of the tree.

Every #include of a source under include/, source/ and toolkit/ is resolved the
way the compiler would find it (the including file's folder first, then the
include roots) and the file it names is put into its layer by its folder. An
include that a layer may not make is printed as `file:line: #include ...` with
the rule it breaks; the exit status is 1 when there is one, 0 otherwise.

Usage: check-includes.py [TREE]   (TREE defaults to the repository holding this script)
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hh", ".hpp"}
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')

# Layers by folder, the most specific first. The program shell is what lies
# directly in source/ (main and the application holder).
LAYERS = [
    ("messaging", "include/common/"),
    ("messaging", "source/common/"),
    ("messaging", "source/ipc/"),
    ("engine", "source/engine/"),
    ("gui", "source/gui/"),
    ("toolkit", "toolkit/"),
    ("program", "source/"),
]

# What each layer may not include, with the reason printed for a breach.
FORBIDDEN = {
    "messaging": {
        "engine": "messaging knows nothing of the engine",
        "gui": "messaging knows nothing of the GUI",
        "toolkit": "messaging knows nothing of the toolkit",
        "program": "messaging knows nothing of the program shell",
    },
    "engine": {
        "gui": "the engine includes nothing of the GUI",
        "toolkit": "the engine includes nothing of the toolkit",
        "program": "the engine includes nothing of the program shell",
    },
    "gui": {
        "engine": "the GUI includes nothing of the engine",
        "program": "the GUI includes nothing of the program shell",
    },
    "toolkit": {
        "messaging": "the toolkit includes nothing of the program",
        "engine": "the toolkit includes nothing of the program",
        "gui": "the toolkit includes nothing of the program",
        "program": "the toolkit includes nothing of the program",
    },
}


# Inside the engine, the folders stand in layers too: signals and utilities at
# the bottom, then ports, then the core, then the modules, with the exporter and
# the configuration readers above them. "root" is the engine's own folder.
ENGINE_FOLDER_FORBIDDEN = {
    "signal": {"port", "core", "module", "export", "config", "root"},
    "util": {"signal", "port", "core", "module", "export", "config", "root"},
    "port": {"core", "module", "export", "config", "root"},
    "core": {"module", "export", "config"},
    "module": {"export", "config"},
}


def engine_folder_of(relative_path):
    if relative_path is None or not relative_path.startswith("source/engine/"):
        return None
    inner = relative_path[len("source/engine/"):]
    return inner.split("/", 1)[0] if "/" in inner else "root"


def engine_folder_reason(own_path, target):
    own = engine_folder_of(own_path)
    other = engine_folder_of(target)
    if own and other and other in ENGINE_FOLDER_FORBIDDEN.get(own, set()):
        named = "the engine's own folder" if other == "root" else f"engine/{other}"
        return f"engine/{own} includes nothing of {named}"
    return None


def layer_of(relative_path):
    for layer, folder in LAYERS:
        if relative_path.startswith(folder):
            return layer
    return None


def include_roots(tree):
    roots = [tree / "include", tree / "source"]
    roots += sorted(p for p in (tree / "toolkit").glob("**/include") if p.is_dir())
    return roots


def resolve(tree, including_file, quote, name, roots):
    """The file an include names, relative to the tree, or None for a system header."""
    candidates = ([including_file.parent] if quote == '"' else []) + roots
    for folder in candidates:
        target = folder / name
        if target.is_file():
            try:
                return target.resolve().relative_to(tree).as_posix()
            except ValueError:
                return None
    return None


def sources(tree):
    for top in ("include", "source", "toolkit"):
        folder = tree / top
        if folder.is_dir():
            yield from sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def breaches(tree):
    roots = include_roots(tree)
    for path in sources(tree):
        relative = path.relative_to(tree).as_posix()
        own_layer = layer_of(relative)
        rules = FORBIDDEN.get(own_layer, {})
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE_LINE.match(line)
            if not match:
                continue
            target = resolve(tree, path, match.group(1), match.group(2), roots)
            reason = (rules.get(layer_of(target)) or engine_folder_reason(relative, target)) if target else None
            if reason:
                yield f"{relative}:{number}: {line.strip()}  ({reason}: {target})"


def main(argv):
    tree = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    found = list(breaches(tree))
    for breach in found:
        print(breach)
    if found:
        print(f"{len(found)} include(s) against the direction of the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
