#!/usr/bin/env python3
"""Fails on an include that points up a layer.

Each folder is a library that may use only the folders below it:
app > updater > console > runctl > platform. Run as
`check_layers.py SOURCE_DIR`; prints every offending include.
"""
import pathlib
import re
import sys

LAYERS = ["platform", "runctl", "console", "updater", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def offending_includes(root):
    for folder in LAYERS:
        rank = LAYERS.index(folder)
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".hpp", ".h", ".c"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in LAYERS and LAYERS.index(match.group(1)) > rank:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ may not use {match.group(1)}/"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    missing = [folder for folder in LAYERS if not (root / folder).is_dir()]
    if missing:
        print(f"no such folder under {root}: {', '.join(missing)}")
        return 1
    found = list(offending_includes(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
