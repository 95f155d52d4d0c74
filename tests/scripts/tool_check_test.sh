#!/usr/bin/env bash
# anitool check on every corpus file and on damaged variants: never ok for a page not itself.
# Arguments: the anitool binary, the project root. Without the corpus beside the project, only
# the made-up files are checked.
set -u
corpus="$2/../shared/corpus/real"
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_check.py" "$1" "$corpus"
