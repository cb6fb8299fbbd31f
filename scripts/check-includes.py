#!/usr/bin/env python3
"""Checks that includes point one way between the layers of the tree.

Every #include of a source under include/, source/ and toolkit/ is resolved the
way the compiler would find it (the including file's folder first, then the
include roots) and the file it names is put into its layer by its folder. An
include that a layer may not make is printed as `file:line: #include ...` with
the rule it breaks; the exit status is 1 when there is one, 0 otherwise. A
widget is held to one rule more, followed through the headers it includes: it
reaches neither the project model nor a dispatcher. Inside the engine the
folders stand in layers of their own, and the voices and the module framework
reach a module type only through its registration.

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
# the configuration readers above them. "root" is the engine's own folder. Two
# folders inside them are layers of their own: the voices, which render an
# instrument's voices through the module framework, above the mixing and the
# output backend; and the sequencer's pattern records and their edits, plain
# data that needs nothing of the engine but its utilities. A rule against a
# folder holds against the folders inside it.
ENGINE_SUBFOLDERS = ("core/voice", "module/sequencer")
ENGINE_FOLDER_FORBIDDEN = {
    "signal": {"port", "core", "module", "export", "config", "root"},
    "util": {"signal", "port", "core", "module", "export", "config", "root"},
    "port": {"core", "module", "export", "config", "root"},
    "core": {"core/voice", "module", "export", "config"},
    "core/voice": {"export", "config"},
    "module": {"export", "config"},
    "module/sequencer": {"signal", "port", "core", "module", "export", "config", "root"},
}

# The module framework, by file name in source/engine/module: the base classes,
# the parameters and their value types, the factory, the registration and the
# type description, the group, the messages, the port readers, the look-up by
# name, the exported parameters and the describer. Every other file there is a
# module type or a helper of one. The voices and the framework reach a type
# only through the description it registers (ModuleType), never through its
# header.
MODULE_FOLDER = "source/engine/module/"
MODULE_FRAMEWORK = {
    "BaseModule", "IModule", "Param", "ParamBase", "Parameters", "FilterType", "WaveformType",
    "ModuleFactory", "ModuleRegistrar", "ModuleType", "ModuleGroup", "ModuleMessages",
    "PortReaders", "FirstNamed", "ExportedParameter", "GraphDescriber",
}


# A widget draws what its owner hands it and reports through callbacks, so it
# reaches neither the project model nor a dispatcher, not even through a header
# it includes. The walk stops at other widgets' files, which are checked as
# widgets themselves.
WIDGET_FOLDER = "source/gui/LVGL/v3/Widget/"
WIDGET_FORBIDDEN = {
    "source/gui/LVGL/v3/Project.hpp": "the project model",
    "source/gui/LVGL/v3/ProjectData.hpp": "the project model",
    "source/gui/LVGL/v3/ProjectFile.hpp": "the project model",
    "source/gui/LVGL/v3/SelectionState.hpp": "the project model",
    "source/gui/LVGL/v3/Preset.hpp": "the project model",
    "source/gui/LVGL/v3/PresetParameter.hpp": "the project model",
    "include/common/EventDispatcher.hpp": "the dispatcher",
    "source/gui/LVGL/GuiEventDispatcher.hpp": "the dispatcher",
}


def engine_folder_of(relative_path):
    if relative_path is None or not relative_path.startswith("source/engine/"):
        return None
    inner = relative_path[len("source/engine/"):]
    for folder in ENGINE_SUBFOLDERS:
        if inner.startswith(folder + "/"):
            return folder
    return inner.split("/", 1)[0] if "/" in inner else "root"


def engine_folder_reason(own_path, target):
    own = engine_folder_of(own_path)
    other = engine_folder_of(target)
    if not own or not other:
        return None
    forbidden = ENGINE_FOLDER_FORBIDDEN.get(own, set()) if own != other else set()
    named = next((folder for folder in (other, other.split("/", 1)[0]) if folder in forbidden), None)
    if named is None:
        return module_type_reason(own_path, target)
    named = "the engine's own folder" if named == "root" else f"engine/{named}"
    return f"engine/{own} includes nothing of {named}"


def is_module_type_file(relative_path):
    """Whether a file of the module folder is a module type's (or a helper of one)."""
    if engine_folder_of(relative_path) != "module":
        return False
    return pathlib.PurePosixPath(relative_path).stem not in MODULE_FRAMEWORK


def module_type_reason(own_path, target):
    if not is_module_type_file(target):
        return None
    if engine_folder_of(own_path) == "core/voice":
        return "engine/core/voice reaches a module type only through its registration (ModuleType)"
    if engine_folder_of(own_path) == "module" and not is_module_type_file(own_path):
        return "the module framework reaches a module type only through its registration (ModuleType)"
    return None


def widget_breach(own_path, target, includes_of):
    """The rule a widget's include breaks and the forbidden file it reaches, or None."""
    if not own_path.startswith(WIDGET_FOLDER) or target.startswith(WIDGET_FOLDER):
        return None
    if target in WIDGET_FORBIDDEN:
        return f"a widget includes nothing of {WIDGET_FORBIDDEN[target]}", target
    reached = forbidden_reached_from(target, includes_of)
    if reached is None:
        return None
    return f"a widget includes nothing of {WIDGET_FORBIDDEN[reached]}", f"{reached} through {target}"


def forbidden_reached_from(start, includes_of):
    """The first file of WIDGET_FORBIDDEN that `start` includes, directly or not."""
    seen = {start}
    pending = [start]
    while pending:
        for _, _, target in includes_of(pending.pop(0)):
            if target is None or target in seen or target.startswith(WIDGET_FOLDER):
                continue
            if target in WIDGET_FORBIDDEN:
                return target
            seen.add(target)
            pending.append(target)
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


def include_reader(tree, roots):
    """A function giving a file's includes as (line number, line, target), read once per file."""
    cache = {}

    def includes_of(relative):
        if relative not in cache:
            path = tree / relative
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            found = []
            for number, line in enumerate(lines, start=1):
                match = INCLUDE_LINE.match(line)
                if match:
                    found.append((number, line, resolve(tree, path, match.group(1), match.group(2), roots)))
            cache[relative] = found
        return cache[relative]

    return includes_of


def breaches(tree):
    includes_of = include_reader(tree, include_roots(tree))
    for path in sources(tree):
        relative = path.relative_to(tree).as_posix()
        rules = FORBIDDEN.get(layer_of(relative), {})
        for number, line, target in includes_of(relative):
            if target is None:
                continue
            reason = rules.get(layer_of(target)) or engine_folder_reason(relative, target)
            breach = (reason, target) if reason else widget_breach(relative, target, includes_of)
            if breach:
                yield f"{relative}:{number}: {line.strip()}  ({breach[0]}: {breach[1]})"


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
