#!/usr/bin/env python3
"""Checks which folders a source file may include from.

    check_includes.py ROOT [--qtcore DIR]                 prints each fault, exits 1 when there is one
    check_includes.py ROOT [--qtcore DIR] --expect FILE   exits 0 only when the faults are exactly
                                                          the lines of FILE (in any order)

The engine folders (core/, libs/pixbank3/, raster/, recognize/, dxf/, engine/) convert
a picture without any window: they include no Qt header and nothing of
forms/ or app/. The translation store and its lookup (lang/) may use QtCore
and nothing else of Qt, and nothing of forms/ or app/ either.

A Qt header is <QtModule/...> or a bare <QName...>. It counts as QtCore when
it is <QtCore/...>, or when DIR (the QtCore include folder, given with
--qtcore) holds a header of that name; without DIR no bare Qt header is
taken for QtCore.

The program in app/ converts through the engine alone and links no Qt: no
file of app/ but the window's start (WindowStart.cpp, which goes into the
window library, never into the program) includes a Qt header or anything of
forms/.

A source file and its header (X.cpp and X.h) are one unit; within these
folders no two units include each other's headers in a circle, directly or
through others. A header with no source file of its own (a folder's internal
header, a header-only part) is not a unit of its own here.

Only #include lines count: an include inside a // or /* */ comment or
written in a string is not one. An include under #if 0 still counts.
"""
import os
import re
import sys

ENGINE = ["core", "libs/pixbank3", "raster", "recognize", "dxf", "engine"]
QTCORE_ONLY = ["lang"]
FORBIDDEN = ["forms", "app"]
BATCH = "app"
WINDOW_START = ["app/WindowStart.cpp"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')
QT_MODULE = re.compile(r"^Qt[A-Z][A-Za-z0-9]*/")
QT_CLASS = re.compile(r"^Q[A-Z][A-Za-z0-9]*$")


def code_lines(text):
    """The lines of a C or C++ file with the comments and string literals blanked."""
    out = []
    in_block = False
    for line in text.split("\n"):
        kept = []
        i = 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                else:
                    in_block = False
                    i = end + 2
                    kept.append(" ")
                continue
            two = line[i:i + 2]
            if two == "//":
                break
            if two == "/*":
                in_block = True
                i += 2
                continue
            c = line[i]
            if c == "'" or (c == '"' and not INCLUDE.match("".join(kept) + line[i:])):
                # A character or string literal: skipped to its closing quote.
                j = i + 1
                while j < len(line) and line[j] != c:
                    j += 2 if line[j] == "\\" else 1
                kept.append(" ")
                i = j + 1
                continue
            kept.append(c)
            i += 1
        out.append("".join(kept))
    return out


def includes(path):
    """(line number, '<' or '"', name) of each #include of the file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = []
    for number, line in enumerate(code_lines(text), 1):
        m = INCLUDE.match(line)
        if m:
            found.append((number, m.group(1), m.group(2).strip()))
    return found


def qt_header(name):
    return bool(QT_MODULE.match(name) or QT_CLASS.match(name.split("/")[0]))


def is_qtcore(name, qtcore_dir):
    if name.startswith("QtCore/"):
        return True
    if "/" in name or not qtcore_dir:
        return False
    return os.path.isfile(os.path.join(qtcore_dir, name))


def resolved(root, folder_of_file, kind, name):
    """The include as a path from ROOT: "./" and "../" from the file's folder, other
    "..." next to the file when there is one there, else from ROOT."""
    if kind == '"' and name.startswith(("./", "../")):
        return os.path.normpath(os.path.join(folder_of_file, name))
    if kind == '"':
        beside = os.path.normpath(os.path.join(folder_of_file, name))
        if os.path.exists(os.path.join(root, beside)):
            return beside
    return os.path.normpath(name)


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def sources(root, folder):
    base = os.path.join(root, folder)
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def faults(root, qtcore_dir):
    found = []
    for folder in ENGINE + QTCORE_ONLY:
        core_allowed = folder in QTCORE_ONLY
        for rel in sources(root, folder):
            for number, kind, name in includes(os.path.join(root, rel)):
                where = f"{rel}:{number}: {kind}{name}{'>' if kind == '<' else kind}"
                if qt_header(name):
                    if not (core_allowed and is_qtcore(name, qtcore_dir)):
                        allowed = "QtCore only" if core_allowed else "no Qt"
                        found.append(f"{where}: Qt header in {folder}/ ({allowed})")
                    continue
                target = resolved(root, os.path.dirname(rel), kind, name).replace(os.sep, "/")
                for bad in FORBIDDEN:
                    if under(target, bad):
                        found.append(f"{where}: includes from {bad}/")
    for rel in sources(root, BATCH):
        if rel in WINDOW_START:
            continue
        for number, kind, name in includes(os.path.join(root, rel)):
            where = f"{rel}:{number}: {kind}{name}{'>' if kind == '<' else kind}"
            target = resolved(root, os.path.dirname(rel), kind, name).replace(os.sep, "/")
            if qt_header(name):
                found.append(f"{where}: Qt header in the batch converter")
            elif under(target, "forms"):
                found.append(f"{where}: includes from forms/ in the batch converter")
    return found


def circles(root):
    """The groups of units that include each other in a circle, each sorted."""
    units = {}
    for folder in ENGINE + QTCORE_ONLY:
        for rel in sources(root, folder):
            unit = os.path.splitext(rel)[0]
            needs = units.setdefault(unit, set())
            for _, kind, name in includes(os.path.join(root, rel)):
                if kind != '"':
                    continue
                target = resolved(root, os.path.dirname(rel), kind, name).replace(os.sep, "/")
                other = os.path.splitext(target)[0]
                if other != unit:
                    needs.add(other)
    with_source = {os.path.splitext(rel)[0] for folder in ENGINE + QTCORE_ONLY
                   for rel in sources(root, folder) if not rel.endswith((".h", ".hpp", ".inc"))}
    units = {unit: needs & with_source for unit, needs in units.items() if unit in with_source}
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    for start in sorted(units):
        if start in index:
            continue
        work = [(start, iter(sorted(units[start] & units.keys())))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, rest = work[-1]
            advanced = False
            for other in rest:
                if other not in index:
                    index[other] = low[other] = len(index)
                    stack.append(other)
                    on_stack.add(other)
                    work.append((other, iter(sorted(units[other] & units.keys()))))
                    advanced = True
                    break
                if other in on_stack:
                    low[unit] = min(low[unit], index[other])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == unit:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return sorted(groups)


def main(argv):
    args = argv[1:]
    qtcore_dir = None
    expect = None
    try:
        while len(args) > 1 and args[-2] in ("--qtcore", "--expect"):
            if args[-2] == "--qtcore":
                qtcore_dir = args[-1]
            else:
                expect = args[-1]
            args = args[:-2]
    except IndexError:
        args = []
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = args[0]
    found = faults(root, qtcore_dir)
    found += [", ".join(group) + ": include each other in a circle" for group in circles(root)]
    if expect is not None:
        with open(expect, encoding="utf-8") as f:
            expected = [line.rstrip("\n") for line in f if line.strip()]
        if sorted(found) == sorted(expected):
            print(f"{len(found)} faults found, as expected")
            return 0
        for line in sorted(set(expected) - set(found)):
            print(f"not found: {line}")
        for line in sorted(set(found) - set(expected)):
            print(f"not expected: {line}")
        return 1
    for line in found:
        print(line)
    print(f"{len(found)} faults")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
