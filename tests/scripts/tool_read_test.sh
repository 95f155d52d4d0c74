#!/usr/bin/env bash
# anitool info, extract and check on files made with the tests' builder.
# Arguments: the anitool binary, the project root. ANI_FIXTURES names the fixture program.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_read.py" "$1"
