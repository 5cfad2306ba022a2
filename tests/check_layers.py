#!/usr/bin/env python3
"""Fails on an include that points up a layer.

Each folder is a library that may use only the folders below it:
app > updater > console and speaker (side by side, neither using the
other) > runctl > platform. Run as `check_layers.py SOURCE_DIR`; prints
every offending include.
"""
import pathlib
import re
import sys

# Each folder's rank; a folder may include only folders of a lower rank.
LAYERS = {"platform": 0, "runctl": 1, "console": 2, "speaker": 2, "updater": 3, "app": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def offending_includes(root):
    for folder in LAYERS:
        rank = LAYERS[folder]
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".hpp", ".h", ".c"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                used = match.group(1) if match else None
                if used in LAYERS and used != folder and LAYERS[used] >= rank:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ may not use {used}/"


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
