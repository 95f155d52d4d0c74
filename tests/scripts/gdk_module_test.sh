#!/usr/bin/env bash
# The gdk-pixbuf loader module through gdk-pixbuf's public API, on fixtures and the corpus.
# Arguments: the anitool binary, the project root. The helpers come through the environment;
# the test skips when the module was not built, and leaves the corpus out when it is absent.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
corpus="$2/../shared/corpus/real"
[ -d "$corpus" ] || corpus=""
exec /usr/bin/python3 "$2/tests/scripts/gdk_module.py" "$1" $corpus
