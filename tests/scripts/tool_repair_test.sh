#!/usr/bin/env bash
# anitool repair and the edits of files in any layout that loads: fixtures, and the corpus when
# it is there. Arguments: the anitool binary, the project root. ANI_FIXTURES names the fixture
# program; ANI_GDK_CHECK, when set, the gdk-pixbuf checker.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_repair.py" "$1" "$2/../shared/corpus/real"
