#!/usr/bin/env bash
# anitool's outputs: files of another kind, links, FIFOs and devices, killed writers, a full disk.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_outputs.py" "$1"
