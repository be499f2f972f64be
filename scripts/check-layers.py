#!/usr/bin/env python3
"""Fails when a source file includes a header from a folder above its own, from a folder beside
it, or from an adapter or host it may not use, and when two folders include each other. Prints one
line per fault, naming the file, the line and the include. The order lives in scripts/layers.txt.

Usage: check-layers.py [SOURCE_DIR] [LAYERS_FILE]
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".cpp", ".cc", ".cxx", ".inl", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Layers:
    def __init__(self, path):
        self.level = {}  # folder -> its line's index
        self.adapters = set()
        self.hosts = []
        self.errors = []
        with open(path, encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                kind, folders = words[0], [f.strip("/") for f in words[1:]]
                if kind not in ("layer", "adapters", "hosts") or not folders:
                    self.errors.append(f"{path}:{number}: expected 'layer', 'adapters' or "
                                       f"'hosts' and folders: {line.strip()}")
                    continue
                for folder in folders:
                    if folder in self.level or folder in self.hosts:
                        self.errors.append(f"{path}:{number}: {folder} is listed twice")
                if kind == "hosts":
                    self.hosts.extend(folders)
                    continue
                for folder in folders:
                    self.level[folder] = number
                    if kind == "adapters":
                        self.adapters.add(folder)

    def same_platform_below(self, folder, target):
        """An adapter of one platform may stand on that platform's adapters listed above it."""
        if folder not in self.adapters or target not in self.adapters:
            return False
        platform = os.path.dirname(target)
        return (platform == os.path.dirname(folder) and platform != "Platform"
                and self.level[target] < self.level[folder])

    def is_host(self, folder):
        return any(folder == h or folder.startswith(h + "/") for h in self.hosts)


def source_files(root):
    for directory, subdirectories, files in os.walk(root):
        relative = os.path.relpath(directory, root)
        subdirectories[:] = sorted(
            d for d in subdirectories
            if not d.startswith(".") and not (relative == "." and d.startswith("build")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(relative, name))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, ".."))
    layers_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "scripts", "layers.txt")
    shown = os.path.relpath(layers_path, root)
    layers = Layers(layers_path)
    faults = list(layers.errors)
    unplaced = set()
    edges = {}  # (from folder, to folder) -> the first "file:line: include"

    for path in source_files(root):
        folder = os.path.dirname(path)
        if layers.is_host(folder):
            continue
        if folder not in layers.level:
            unplaced.add(folder)
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                include = match.group(1)
                target = os.path.dirname(os.path.normpath(include)) if "/" in include else folder
                if target == folder:
                    continue
                where = f'{path}:{number}: #include "{include}"'
                if layers.is_host(target):
                    faults.append(f"{where}: {target} is a host; engine code never includes it")
                    continue
                if target not in layers.level:
                    if os.path.exists(os.path.join(root, include)):
                        faults.append(f"{where}: {target} has no place in {shown}")
                    continue
                edges.setdefault((folder, target), where)
                if target in layers.adapters:
                    if not layers.same_platform_below(folder, target):
                        faults.append(f"{where}: {target} is an adapter; only hosts, tests and "
                                      "the same platform's adapters above it include it")
                elif layers.level[target] == layers.level[folder]:
                    faults.append(f"{where}: {target} stands beside {folder}, not below it")
                elif layers.level[target] > layers.level[folder]:
                    faults.append(f"{where}: {target} stands above {folder}")

    for folder in sorted(unplaced):
        faults.append(f"{folder}/: a source folder with no place in {shown}")
    for (source, target), where in sorted(edges.items()):
        if source < target and (target, source) in edges:
            faults.append(f"{source} and {target} include each other: {where}; "
                          f"{edges[(target, source)]}")

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} fault(s); the order is in {shown}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
