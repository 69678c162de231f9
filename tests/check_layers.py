#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer: layers call only downward."""
import os
import re
import sys

# Lowest first; a folder may include its own layer and any layer listed before it.
LAYERS = [
    ["foundation"],
    ["graph"],
    ["molecule", "molecule/smiles", "molecule/formats", "molecule/matching"],
    ["reaction"],
    ["layout"],
    ["search_core"],
    ["core_api"],
    ["pg_common"],
    ["pg_core"],
    ["pg_am"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    folder = os.path.dirname(path)
    while folder and folder not in RANK:
        folder = os.path.dirname(folder)
    return folder or None


def violations(root):
    found = []
    for folder in RANK:
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            continue
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.join(folder, name)
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = layer_of(m.group(1))
                    if target is not None and RANK[target] > RANK[folder]:
                        found.append(f"{rel}:{number}: includes {m.group(1)} of the higher layer {target}")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} includes go up a layer")
        return 1
    print("every include goes down a layer or stays in its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
