#!/usr/bin/env bash
# The steps of info, to-xcursor and preview against the files' own tables, wherever they stand.
# Arguments: the anitool binary, the project root. Without the corpus beside the project, only
# the made-up layouts are checked.
set -u
corpus="$2/../shared/corpus/real"
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_steps.py" "$1" "$corpus"
