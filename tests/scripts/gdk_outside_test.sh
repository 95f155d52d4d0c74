#!/usr/bin/env bash
# Every file anitool writes or edits loads in gdk-pixbuf's ANI loader and shows each step's page
# for its time; so does every corpus file gdk-pixbuf reads, after a page deletion.
# Arguments: the anitool binary, the project root. ANI_GDK_CHECK names the gdk-pixbuf checker;
# the test skips when it was not built, and leaves the corpus out when it is not beside the
# project.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
corpus="$2/../shared/corpus/real"
[ -d "$corpus" ] || corpus=""
exec /usr/bin/python3 "$2/tests/scripts/gdk_outside.py" "$1" $corpus
