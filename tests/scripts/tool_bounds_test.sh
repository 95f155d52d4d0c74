#!/usr/bin/env bash
# anitool on files claiming far more than they hold, under a memory limit, and on FIFOs.
# Arguments: the anitool binary, the project root. ANI_XCURSOR_DUMP names libXcursor's loader.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_bounds.py" "$1"
