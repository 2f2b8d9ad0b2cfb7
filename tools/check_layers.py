#!/usr/bin/env python3
"""Fails when a file under src/ includes a folder its layer may not.

Every folder of src/ is one layer, and a layer may include only itself and the layers below it.
A compiled-in text is included as <embedded/LAYER/NAME.hpp> and belongs to that layer alone: only
files of the same layer may include it (the build gives each layer's library its own texts only).
Run as: check_layers.py SRC_FOLDER
"""
import pathlib
import re
import sys

# What each layer may include, bottom to top. The README's Layout section gives the same order.
ALLOWED = {
    "base": {"base"},
    "json": {"base", "json"},
    "shell": {"base", "json", "shell"},
    "shell/gtk": {"base", "json", "shell", "shell/gtk"},
    "http": {"base", "json", "http"},
    "runtime": {"base", "json", "runtime"},
    "app/config": {"base", "json", "app/config"},
    "util": {"base", "json", "shell", "app/config", "util"},
    "app": {"base", "json", "shell", "http", "runtime", "app/config", "util", "app"},
    "main": {"base", "json", "shell", "http", "runtime", "app/config", "util", "app", "main"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
EMBEDDED = re.compile(r'^\s*#\s*include\s+[<"](embedded/([^>"]+))[>"]')


def layer_of(path):
    """The layer a path relative to src/ (a file, or the target of an include) belongs to."""
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) == 1:
        return "main" if parts[0] in ("main.cpp", "main.hpp") else None
    top = parts[0]
    if top == "shell" and len(parts) > 2 and parts[1] == "gtk":
        return "shell/gtk"
    if top == "app" and pathlib.PurePosixPath(parts[-1]).stem == "config" and len(parts) == 2:
        return "app/config"
    return top if top in ALLOWED else None


def check(source_root):
    faults = []
    files = sorted(p for p in source_root.rglob("*") if p.suffix in (".cpp", ".hpp"))
    for file in files:
        relative = file.relative_to(source_root).as_posix()
        layer = layer_of(relative)
        if layer is None:
            faults.append(f"{relative}: lies in no layer")
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), start=1):
            embedded = EMBEDDED.match(line)
            if embedded:
                target, text = embedded.groups()
                text_layer = layer_of(text) if len(pathlib.PurePosixPath(text).parts) > 1 else None
                if text_layer is None:
                    faults.append(f"{relative}:{number}: includes {target}, which lies in no layer")
                elif text_layer != layer:
                    faults.append(f"{relative}:{number}: {layer} may not include {target} ({text_layer}'s own text)")
                continue
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            target_layer = layer_of(target)
            if target_layer is None:
                faults.append(f"{relative}:{number}: includes {target}, which lies in no layer")
            elif target_layer not in ALLOWED[layer]:
                faults.append(f"{relative}:{number}: {layer} may not include {target} ({target_layer})")
    return files, faults


def main():
    if len(sys.argv) != 2:
        print("usage: check_layers.py SRC_FOLDER", file=sys.stderr)
        return 2
    source_root = pathlib.Path(sys.argv[1])
    files, faults = check(source_root)
    if not files:
        print(f"no source files under {source_root}", file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(files)} files, every include within its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
