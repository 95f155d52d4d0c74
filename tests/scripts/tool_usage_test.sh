#!/usr/bin/env bash
# anitool's errors in one voice: usage mistakes of every command, value errors, missing files.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_usage.py" "$1"
