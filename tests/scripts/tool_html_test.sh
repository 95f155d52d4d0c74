#!/usr/bin/env bash
# anitool preview -o OUT.html checked in headless Chromium (skips where it cannot start).
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_html.py" "$1"
