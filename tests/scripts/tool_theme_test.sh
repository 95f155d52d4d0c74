#!/usr/bin/env bash
# anitool theme: Windows cursor folders as Xcursor themes, read back.
# Arguments: the anitool binary, the project root. ANI_XCURSOR_DUMP names libXcursor's loader;
# the corpus theme is left out when the corpus is not beside the project.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
shared="${ANI_SHARED_DIR:-$2/../shared}"
exec /usr/bin/python3 "$2/tests/scripts/tool_theme.py" "$1" "$shared/corpus/real"
