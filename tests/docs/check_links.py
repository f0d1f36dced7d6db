#!/usr/bin/env python3
"""Checks the relative links and pictures of README.md and docs/*.md.

    check_links.py ROOT                   prints each fault, exits 1 when there is one
    check_links.py ROOT --expect FILE     exits 0 only when the faults are exactly
                                          those listed in FILE (one a line)

A fault is a link or picture whose file does not exist, a #fragment that names
no heading of the page it points to, a code block that is never closed (it
hides the rest of its page), or a page in docs/ that README.md does not link
to. Web addresses are not followed; fenced code blocks and code spans are
skipped.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^)\s]*)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML = re.compile(r"<(?:img|a)\b[^>]*?\b(?:src|href)\s*=\s*\"([^\"]*)\"", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text, unclosed=None):
    """The lines outside fenced code blocks: number, line with its code spans
    blanked out, line as written. A block still open at the end is added to
    the list unclosed, by the number of its first line."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.strip()
        if fence is None:
            marker = re.match(r"(`{3,}|~{3,})", stripped)
            if marker:
                fence, opened = marker.group(1), number
                continue
            yield number, re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line), line
        elif re.fullmatch(re.escape(fence[0]) + "{%d,}" % len(fence), stripped):
            fence = None
    if fence is not None and unclosed is not None:
        unclosed.append(opened)


def slug(heading):
    """The anchor a heading gets on the usual Markdown hosts."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading.strip().rstrip("#").strip())
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        found, seen = set(), {}
        with open(path, encoding="utf-8") as f:
            for _, _, line in prose_lines(f.read()):
                m = re.match(r"^\s{0,3}#{1,6}\s+(.*)$", line)
                if not m:
                    continue
                base = slug(m.group(1))
                n = seen.get(base, 0)
                seen[base] = n + 1
                found.add(base if n == 0 else f"{base}-{n}")
        cache[path] = found
    return cache[path]


def targets(text, unclosed):
    for number, line, _ in prose_lines(text, unclosed):
        for m in LINK.finditer(line):
            yield number, m.group(1)
        for m in HTML.finditer(line):
            yield number, m.group(1)
        m = REFERENCE.match(line)
        if m:
            yield number, m.group(1)


def faults(root):
    pages = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        pages += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    found = []
    linked_from_readme = set()
    for page in pages:
        name = os.path.relpath(page, root)
        if not os.path.isfile(page):
            found.append(f"{name}: missing")
            continue
        with open(page, encoding="utf-8") as f:
            text = f.read()
        unclosed = []
        for number, target in targets(text, unclosed):
            target = target.strip("<>")
            if not target or SCHEME.match(target) or target.startswith("//"):
                continue
            path, _, fragment = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if page == pages[0]:
                linked_from_readme.add(resolved)
            if not os.path.exists(resolved):
                found.append(f"{name}:{number}: {target}: no such file")
            elif fragment and resolved.endswith(".md") and fragment not in anchors(resolved):
                found.append(f"{name}:{number}: {target}: no such heading")
        for number in unclosed:
            found.append(f"{name}:{number}: code block not closed")
    for page in pages[1:]:
        if os.path.normpath(page) not in linked_from_readme:
            found.append(f"{os.path.relpath(page, root)}: not linked from README.md")
    return found


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--expect"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = faults(argv[1])
    if len(argv) == 4:
        with open(argv[3], encoding="utf-8") as f:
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
    pages = 1 + len([n for n in os.listdir(os.path.join(argv[1], "docs")) if n.endswith(".md")]) \
        if os.path.isdir(os.path.join(argv[1], "docs")) else 1
    print(f"{pages} pages checked, {len(found)} faults")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
