#!/usr/bin/env python3
"""Fails when an #include "..." line runs against the layers (docs/architecture.md).

Usage: check-layers.py [PROJECT_ROOT]   (default: the folder above this script)

Every C++ file of the codec, the reference host, the tool and the example belongs to one layer;
each layer names the layers it may include. A file of no layer, an include of a project header
that does not exist, an include a layer does not allow, and an allow-list entry that no longer
matches anything all fail the check, so that a mended include also leaves the list.
"""

import fnmatch
import os
import re
import sys

# (layer, file patterns relative to the root); the first matching row wins, so the named files
# of a folder come before the folder.
LAYER_OF = [
    ("host-interfaces", ["host/codec_interfaces.h", "host/bitmap_kernel.h"]),
    ("host", ["host/*"]),
    ("result-codes", ["codec/result_codes.h"]),
    # The file map's model and entry: plain records a host reads, filled by read/.
    ("map-face", ["codec/file_map.h", "codec/layout_rewrite.h"]),
    # The codec's stream helpers: whole records, owned streams, palettes and buffered reads
    # through the host's redirects. They sit between the byte layouts and the operations.
    ("streams", [
        "format/record_io.h",
        "format/resource_owners.h",
        "format/palette_conversion.*",
        "read/buffered_reader.*",
        "write/stream_cursor.h",
    ]),
    ("format", ["format/*"]),
    ("read", ["read/*"]),
    ("write", ["write/*"]),
    ("codec-face", ["codec/codec.h", "codec/library_identity.h"]),
    ("codec", ["codec/*"]),
    ("tool-files", ["tools/files/*"]),
    ("tool-images", ["tools/images/*"]),
    ("tool-cursors", ["tools/cursors/*"]),
    ("tool-conversions", ["tools/conversions/*"]),
    ("tool-commands", ["tools/commands/*"]),
    ("tool-main", ["tools/anitool.cpp"]),
    ("example", ["examples/*"]),
    # The gdk-pixbuf loader module: a host of the codec, like the tool.
    ("pixbuf-loader", ["gdk-pixbuf/*"]),
]

# What a program outside the codec may use of it: the installed headers.
PUBLIC = {"codec-face", "map-face", "result-codes", "host-interfaces", "host"}
# What the tool may use besides: the byte layouts (records, sizes), never a stream helper or
# an operation's own header.
TOOL_BASE = PUBLIC | {"format"}

MAY_INCLUDE = {
    "host-interfaces": {"host-interfaces"},
    "host": {"host", "host-interfaces"},
    "result-codes": set(),
    "map-face": {"map-face", "host-interfaces"},
    "format": {"format"},
    "streams": {"streams", "format", "host-interfaces", "result-codes"},
    "read": {"read", "streams", "format", "map-face", "host-interfaces", "result-codes"},
    "write": {"write", "streams", "format", "host-interfaces", "result-codes"},
    "codec-face": {"codec-face", "result-codes", "host-interfaces"},
    "codec": {"codec", "codec-face", "map-face", "result-codes", "read", "write",
              "host-interfaces"},
    "tool-files": {"tool-files"} | TOOL_BASE,
    "tool-images": {"tool-images", "tool-files"} | TOOL_BASE,
    "tool-cursors": {"tool-cursors", "tool-images", "tool-files"} | TOOL_BASE,
    "tool-conversions": {"tool-conversions", "tool-cursors", "tool-images", "tool-files"}
    | TOOL_BASE,
    "tool-commands": {"tool-commands", "tool-conversions", "tool-cursors", "tool-images",
                      "tool-files"} | TOOL_BASE,
    "tool-main": {"tool-main", "tool-commands", "tool-conversions", "tool-cursors",
                  "tool-images", "tool-files"} | TOOL_BASE,
    "example": PUBLIC,
    "pixbuf-loader": {"pixbuf-loader"} | TOOL_BASE,
}

# Includes that run the wrong way today and are mended in files being rewritten elsewhere:
# (including file, included file). Each entry is to be removed with its mend.
ALLOWED_TODAY = set()

CHECKED_FOLDERS = ["codec", "format", "read", "write", "host", "tools", "examples", "gdk-pixbuf"]
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    for layer, patterns in LAYER_OF:
        if any(fnmatch.fnmatchcase(path, p) for p in patterns):
            return layer
    return None


def sources(root):
    for folder in CHECKED_FOLDERS:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    problems = []
    used_allowances = set()
    checked = 0
    for path in sorted(sources(root)):
        layer = layer_of(path)
        if layer is None:
            problems.append(f"{path}: in no layer (add it to LAYER_OF)")
            continue
        checked += 1
        with open(os.path.join(root, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE_LINE.match(line)
                if not match:
                    continue
                target = match.group(1)
                where = f"{path}:{number}"
                if not os.path.isfile(os.path.join(root, target)):
                    # Third-party headers in quotes are not ours to place.
                    if target.split("/")[0] in CHECKED_FOLDERS:
                        problems.append(f"{where}: includes {target}, which does not exist")
                    continue
                target_layer = layer_of(target)
                if target_layer in MAY_INCLUDE[layer]:
                    continue
                if (path, target) in ALLOWED_TODAY:
                    used_allowances.add((path, target))
                    continue
                problems.append(f"{where}: {layer} includes {target} ({target_layer})")
    for stale in sorted(set(ALLOWED_TODAY) - used_allowances):
        problems.append(f"allow-list entry {stale[0]} -> {stale[1]} no longer needed: remove it")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layering problem(s); see docs/architecture.md")
        return 1
    print(f"{checked} files, every include runs down the layers "
          f"({len(used_allowances)} allowed for now)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
