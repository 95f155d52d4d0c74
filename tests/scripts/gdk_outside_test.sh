#!/usr/bin/env bash
# Every file anitool writes or edits loads in gdk-pixbuf's ANI loader with the same frames.
# Arguments: the anitool binary, the project root. ANI_GDK_CHECK names the gdk-pixbuf checker;
# the test skips when it was not built.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/gdk_outside.py" "$1"
