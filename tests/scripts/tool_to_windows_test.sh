#!/usr/bin/env bash
# anitool theme --to-windows: X themes (xcursorgen's, and theme's own) to Windows and back,
# read by libXcursor; install.inf, safe names, the output folder, --shadow; the corpus when
# it is there.
# Arguments: the anitool binary, the project root. ANI_XCURSOR_DUMP names the libXcursor reader.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_to_windows.py" "$1" "$2/../shared/corpus/real"
