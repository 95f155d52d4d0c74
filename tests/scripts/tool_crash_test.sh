#!/usr/bin/env bash
# anitool's edits killed at random moments, and twenty appends of one file at once.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_crash.py" "$1"
