#!/usr/bin/env bash
# The examples of docs/anitool.md's messages and pipes, run as written.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_docs.py" "$1" "$2/docs/anitool.md" "$2/README.md"
