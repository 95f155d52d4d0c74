#!/usr/bin/env bash
# anitool create, append, insert, replace and delete: round trips, page order and refusals.
# Arguments: the anitool binary, the project root. ANI_FIXTURES names the fixture program.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_edit.py" "$1"
