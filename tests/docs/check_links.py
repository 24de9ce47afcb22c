#!/usr/bin/env python3
"""Every link of the README, of the pages under docs/ and of bench/'s and
tests/' READMEs resolves: a file or folder link names something in the
tree, and a link to a heading (`page.md#heading` or `#heading`) names a
heading of that page, by the anchor the Markdown renderer makes of it. Web
links are left alone.

    check_links.py [ROOT]      (ROOT: the source tree, by default this one's)

Prints each broken link with its file and line, and exits 1 if there is any.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# [text](target) and ![alt](target); the target ends at the first space or ')'.
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def pages(root):
    """The README, every page under docs/, and the folders' own READMEs that
    the pages link to (bench/, tests/) where they exist."""
    found = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    found += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    for folder in ("bench", "tests"):
        readme = os.path.join(root, folder, "README.md")
        if os.path.exists(readme):
            found.append(readme)
    return found


def lines_outside_code(path):
    """(number, line) of every line not inside a fenced code block, with
    inline code spans blanked out."""
    inside = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, re.sub(r"`[^`]*`", lambda m: " " * len(m.group(0)), line)


def anchor(heading):
    """The anchor a heading gets: lower case, inline markup and punctuation
    dropped (hyphens and underscores kept), spaces turned into hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        names = set()
        inside = False
        with open(path, encoding="utf-8") as f:
            for line in f:
                if FENCE.match(line):
                    inside = not inside
                    continue
                match = None if inside else HEADING.match(line)
                if match:
                    base = anchor(match.group(2))
                    count = seen.get(base, 0)
                    seen[base] = count + 1
                    names.add(base if count == 0 else "%s-%d" % (base, count))
        cache[path] = names
    return cache[path]


def broken_links(root):
    broken = []
    for page in pages(root):
        for number, line in lines_outside_code(page):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # https:, mailto:, ...
                path_part, _, fragment = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path_part)) if path_part else page
                where = "%s:%d: %s" % (os.path.relpath(page, root), number, target)
                if not resolved.startswith(root + os.sep) and resolved != root:
                    broken.append(where + " (outside the tree)")
                elif not os.path.exists(resolved):
                    broken.append(where + " (no such file)")
                elif fragment and (not resolved.endswith(".md") or fragment not in anchors(resolved)):
                    broken.append(where + " (no such heading)")
    return broken


def main():
    root = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_ROOT
    broken = broken_links(root)
    for line in broken:
        print("broken link: " + line)
    if broken:
        return 1
    print("PASS: every link of %d pages resolves" % len(pages(root)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
