#!/usr/bin/env bash
# anitool set --step, --sequence runs and --ping-pong; info of several files.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_finer.py" "$1"
