#!/usr/bin/env python3
"""Checks that no product function and no product file grows too long.

    check_sizes.py ROOT [--known FILE] [--function-lines N] [--file-lines N]
        prints each fault, exits 1 when there is one
    check_sizes.py ROOT ... --expect FILE
        exits 0 only when the faults are exactly the lines of FILE (in any order)
    check_sizes.py ROOT --list N
        lists every product function longer than N lines, longest first

Product code is what ships: app/ core/ dxf/ engine/ forms/ lang/ libs/
python/ raster/ recognize/ (not tests/, bench/, fuzz/ or examples/). A
function may have at most 120 lines, a file at most 1,000.

A function's length runs from the line of its name to the line of its
closing brace, both counted; a lambda or local class inside it counts as
part of it. Functions are found by matching braces in the text with the
comments, string and character literals (raw strings included) and the
preprocessor lines blanked: a brace block at namespace or class level whose
head holds a parameter list, and no '=' outside parentheses, is a function
body. Class, struct and union bodies and namespaces are searched for
member functions; enum bodies, initialiser lists and brace initialisers are
not functions. A Python function (def) runs from its def line to its last
line; a nested def counts as part of the one around it.

FILE of --known lists functions that may stay long for now, one a line:
"path: name" (e.g. "forms/MainFormControls.cpp: TMainForm::CreateControls").
Only the folders whose long functions are still being cut elsewhere may
hold one (KNOWN_ALLOWED); an entry elsewhere, or one whose function is no
longer too long, is itself a fault, so that the list can only shrink.
"""
import ast
import os
import re
import sys

PRODUCT = ["app", "core", "dxf", "engine", "forms", "lang", "libs", "python", "raster", "recognize"]
KNOWN_ALLOWED = ["app", "forms", "engine", "python"]
C_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc")
PY_SUFFIXES = (".py",)
FUNCTION_LINES = 120
FILE_LINES = 1000

RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^ ()\\\t\n]{0,16})\(')
IDENT_CHAR = re.compile(r"[A-Za-z0-9_]")


def blanked(text):
    """The text with comments, literals and preprocessor lines replaced by
    spaces; newlines are kept, so that positions keep their line numbers."""
    out = list(text)
    n = len(text)
    i = 0
    line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuation lines.
            j = i
            while j < n:
                if text[j] == "\n" and text[j - 1] != "\\":
                    break
                if text.startswith("/*", j):
                    end = text.find("*/", j + 2)
                    j = n if end < 0 else end + 2
                    continue
                j += 1
            blank(i, j)
            i = j
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            j = n if end < 0 else end + 2
            blank(i, j)
            i = j
            continue
        m = RAW_STRING.match(text, i) if c in "uULR" else None
        if m and (i == 0 or not IDENT_CHAR.match(text[i - 1])):
            close = ")" + m.group(1) + '"'
            end = text.find(close, m.end())
            j = n if end < 0 else end + len(close)
            blank(i, j)
            i = j
            continue
        if c == "'" and i > 0 and re.match(r"[0-9A-Fa-f]", text[i - 1]) and \
                i + 1 < n and re.match(r"[0-9A-Fa-f]", text[i + 1]) and _in_number(text, i):
            i += 1  # a digit separator, as in 1'000'000
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            blank(i, j)
            i = j
            continue
        i += 1
    return "".join(out)


def _in_number(text, i):
    """Whether the quote at i stands inside a number literal."""
    k = i - 1
    while k >= 0 and re.match(r"[0-9A-Za-z_'.]", text[k]):
        k -= 1
    return re.match(r"[0-9]", text[k + 1]) is not None


def matching(s, i, open_c, close_c):
    """Index of the bracket that closes the one at i, or len(s)."""
    depth = 0
    for j in range(i, len(s)):
        if s[j] == open_c:
            depth += 1
        elif s[j] == close_c:
            depth -= 1
            if depth == 0:
                return j
    return len(s)


def without_template_heads(head):
    """The head with each "template <...>" blanked (same length, newlines kept)."""
    while True:
        m = re.search(r"\btemplate\s*<", head)
        if not m:
            return head
        depth = 0
        for j in range(m.end() - 1, len(head)):
            if head[j] == "<":
                depth += 1
            elif head[j] == ">":
                depth -= 1
                if depth == 0:
                    break
        head = head[:m.start()] + re.sub(r"[^\n]", " ", head[m.start():j + 1]) + head[j + 1:]


def top_level(head):
    """The head with everything inside parentheses removed."""
    out, depth = [], 0
    for c in head:
        if c == "(":
            depth += 1
        elif c == ")":
            depth = max(depth - 1, 0)
        elif depth == 0:
            out.append(c)
    return "".join(out)


def parameter_list(head):
    """Index in head of the "(" that opens the function's parameter list, or -1."""
    i = head.find("(")
    while i >= 0:
        before = head[:i].rstrip()
        if re.search(r"\boperator\s*$", before):
            # operator() : its own parentheses are the name.
            close = matching(head, i, "(", ")")
            i = head.find("(", close + 1)
            continue
        if re.search(r"[A-Za-z0-9_>~\]=!<+\-*/%^&|,]\s*$", before) or re.search(r"\boperator\s*\(\s*\)$", before):
            return i
        return -1
    return -1


def function_name(head, paren):
    """The (qualified) name before the parameter list and its index in head."""
    m = re.search(r"((?:[A-Za-z_][A-Za-z0-9_]*(?:<[^;{}()]*?>)?\s*::\s*)*~?"
                  r"(?:operator\s*(?:\(\s*\)|[^\s(A-Za-z_][^\s(]*|\s[A-Za-z_][A-Za-z0-9_:<>\s*&]*?)"
                  r"|[A-Za-z_][A-Za-z0-9_]*))\s*$", head[:paren])
    if not m:
        return "?", paren
    return re.sub(r"\s*::\s*", "::", re.sub(r"\s+", " ", m.group(1))), m.start(1)


def is_container(head):
    """"namespace", "class" (class, struct, union), "enum" or None."""
    h = without_template_heads(head).strip()
    if re.search(r"\bnamespace\b", h) and not re.search(r"\busing\s+namespace\b", h):
        return "namespace"
    if re.match(r"extern\s*$", h):
        return "namespace"  # extern "C" { ... }
    if re.match(r"(?:typedef\s+)?enum\b", h):
        return "enum"
    if re.match(r"(?:typedef\s+)?(?:[A-Z_][A-Z0-9_]*\s+)*(?:class|struct|union)\b", h) and "(" not in top_level(h).split(":")[0]:
        return "class"
    return None


def c_functions(text):
    """(name, first line, last line) of each function defined in C or C++ text."""
    s = blanked(text)
    line_of = [0] * (len(s) + 1)
    line = 1
    for k, c in enumerate(s):
        line_of[k] = line
        if c == "\n":
            line += 1
    line_of[len(s)] = line
    found = []

    def scope(begin, end, prefix):
        head_start = begin
        i = begin
        while i < end:
            c = s[i]
            if c == "(":
                i = matching(s, i, "(", ")") + 1
                continue
            if c in ";}":
                head_start = i + 1
                i += 1
                continue
            if c != "{":
                i += 1
                continue
            close = min(matching(s, i, "{", "}"), end)
            head = s[head_start:i]
            after = s[close + 1:end].lstrip()
            kind = is_container(head)
            if kind in ("namespace", "class"):
                inner = prefix
                if kind == "class":
                    m = re.search(r"\b(?:class|struct|union)\s+(?:[A-Z_][A-Z0-9_]*\s+)*([A-Za-z_][A-Za-z0-9_]*)",
                                  without_template_heads(head))
                    inner = prefix + (m.group(1) + "::" if m else "")
                scope(i + 1, close, inner)
                head_start = close + 1
                i = close + 1
                continue
            if kind is None and after[:1] in (",", "{") and ")" in head:
                # A brace in a constructor's member initialiser list: the head goes on.
                i = close + 1
                continue
            plain = without_template_heads(head)
            level = re.sub(r"\boperator\s*[=!<>+\-*/%^&|\[\]]*=", "operator", top_level(plain))
            paren = parameter_list(plain)
            if kind is None and paren >= 0 and "=" not in level:
                name, at = function_name(plain, paren)
                first = line_of[head_start + at]
                full = name if "::" in name or not prefix else prefix + name
                found.append((full, first, line_of[close]))
            head_start = close + 1
            i = close + 1

    scope(0, len(s), "")
    return found


def py_functions(text):
    """(name, first line, last line) of each outermost Python function or method."""
    found = []

    def visit(node, prefix):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef)):
                found.append((prefix + child.name, child.lineno, child.end_lineno))
            elif isinstance(child, ast.ClassDef):
                visit(child, prefix + child.name + ".")
            elif not isinstance(child, ast.Lambda):
                visit(child, prefix)

    visit(ast.parse(text), "")
    return found


def product_files(root):
    for folder in PRODUCT:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d != "__pycache__")
            for name in sorted(filenames):
                if name.endswith(C_SUFFIXES + PY_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def measured(root):
    """(file, its line count, [(name, first, last)]) for each product source file."""
    for rel in product_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
        functions = py_functions(text) if rel.endswith(PY_SUFFIXES) else c_functions(text)
        yield rel, lines, functions


def read_known(path):
    known = set()
    if path:
        with open(path, encoding="utf-8") as f:
            for raw in f:
                line = raw.split("#", 1)[0].strip()
                if line:
                    rel, _, name = line.partition(":")
                    known.add((rel.strip(), name.strip()))
    return known


def faults(root, known, function_limit, file_limit):
    found = []
    used = set()
    for rel, lines, functions in measured(root):
        if lines > file_limit:
            found.append(f"{rel}: {lines} lines (at most {file_limit})")
        for name, first, last in functions:
            length = last - first + 1
            if length <= function_limit:
                continue
            if (rel, name) in known and rel.split("/")[0] in KNOWN_ALLOWED:
                used.add((rel, name))
                continue
            found.append(f"{rel}:{first}: {name}: {length} lines (at most {function_limit})")
    for rel, name in sorted(known):
        if rel.split("/")[0] not in KNOWN_ALLOWED:
            found.append(f"{rel}: {name}: listed as known, but {rel.split('/')[0]}/ may not keep long functions")
        elif (rel, name) not in used:
            found.append(f"{rel}: {name}: listed as known, but no longer above {function_limit} lines")
    return found


def main(argv):
    args = argv[1:]
    options = {"--known": None, "--expect": None, "--function-lines": str(FUNCTION_LINES),
               "--file-lines": str(FILE_LINES), "--list": None}
    rest = []
    while args:
        if args[0] in options and len(args) > 1:
            options[args[0]] = args[1]
            args = args[2:]
        else:
            rest.append(args.pop(0))
    if len(rest) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = rest[0]
    if options["--list"] is not None:
        limit = int(options["--list"])
        rows = [(last - first + 1, rel, first, name)
                for rel, _, functions in measured(root) for name, first, last in functions
                if last - first + 1 > limit]
        for length, rel, first, name in sorted(rows, key=lambda r: (-r[0], r[1], r[2])):
            print(f"{length:5d}  {rel}:{first}: {name}")
        return 0
    found = faults(root, read_known(options["--known"]), int(options["--function-lines"]),
                   int(options["--file-lines"]))
    if options["--expect"] is not None:
        with open(options["--expect"], encoding="utf-8") as f:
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
