#!/usr/bin/env bash
# anitool's page session (one open, one walk) against its page-by-page reading (--page-walk):
# the same check output and the same PNG bytes, on fixtures, damaged copies and the corpus.
# Arguments: the anitool binary, the project root. ANI_FIXTURES names the fixture program.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_identity.py" "$1" "$2/../shared/corpus/real"
