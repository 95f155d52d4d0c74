#!/usr/bin/env bash
# anitool extract --all and create --from: a cursor taken apart and put back as it was.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_manifest.py" "$1" "$2"
