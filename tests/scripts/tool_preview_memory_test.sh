#!/usr/bin/env bash
# anitool preview of hostile cursors (a page at --scale 16, hundreds of 256 x 256 pages, noise)
# under an address-space limit: each preview succeeds or is refused cleanly, never killed.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_preview_memory.py" "$1"
