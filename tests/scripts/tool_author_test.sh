#!/usr/bin/env bash
# anitool's authoring: display times, hotspots, sequences, set, and outputs that name an input.
# Arguments: the anitool binary, the project root. ANI_FIXTURES names the fixture program.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_author.py" "$1"
