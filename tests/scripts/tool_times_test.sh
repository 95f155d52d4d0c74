#!/usr/bin/env bash
# anitool's display times: one number for one value across the commands.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_times.py" "$1"
