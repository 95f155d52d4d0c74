#!/usr/bin/env bash
# anitool to-xcursor and from-xcursor, read back with libXcursor; the corpus when it is there.
# Arguments: the anitool binary, the project root. ANI_XCURSOR_DUMP names the libXcursor reader.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_xcursor.py" "$1" "$2/../shared/corpus/real"
