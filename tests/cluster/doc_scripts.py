#!/usr/bin/env python3
"""docs/batch.md shows every script of docs/cluster exactly as it is.

  doc_scripts.py [source folder]

In the document a script is the fenced block that follows the line
"<!-- docs/cluster/NAME -->". Exit status 1, with what differs, when a block
is not its file's text, a marker names no file, or a file has no block.
"""
import difflib
import pathlib
import re
import sys


def main(root):
    root = pathlib.Path(root)
    doc = (root / "docs/batch.md").read_text()
    shown = {}
    for m in re.finditer(r"^<!-- (docs/cluster/[^ ]+) -->\n```[a-z]*\n(.*?)^```$", doc, re.M | re.S):
        shown[m.group(1)] = m.group(2)
    markers = re.findall(r"^<!-- (docs/cluster/[^ ]+) -->", doc, re.M)
    problems = [f"{name}: the marker is not followed by a fenced block" for name in markers if name not in shown]
    files = {str(p.relative_to(root)) for p in (root / "docs/cluster").iterdir() if p.is_file()}
    for name in sorted(files - set(shown)):
        problems.append(f"{name}: not shown in docs/batch.md")
    for name, text in sorted(shown.items()):
        path = root / name
        if not path.is_file():
            problems.append(f"{name}: shown in docs/batch.md but there is no such file")
            continue
        actual = path.read_text()
        if text != actual:
            diff = "".join(difflib.unified_diff(actual.splitlines(True), text.splitlines(True), name, "docs/batch.md"))
            problems.append(f"{name}: the block in docs/batch.md differs from the file\n{diff}")
    for p in problems:
        print(p)
    if not problems:
        print(f"docs/batch.md shows {len(shown)} scripts of docs/cluster as they are")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2]))
