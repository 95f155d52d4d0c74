#!/usr/bin/env bash
# anitool and `-`: standard input and output through real pipes.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_pipes.py" "$1"
