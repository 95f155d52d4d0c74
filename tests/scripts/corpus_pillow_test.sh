#!/usr/bin/env bash
# Every file of the real-world corpus through anitool, its pages compared with Pillow.
# Arguments: the anitool binary, the project root. Skips when the corpus is not beside the project.
set -u
corpus="$2/../shared/corpus/real"
[ -d "$corpus" ] || { echo "no corpus at $corpus"; exit 77; }
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || echo "Pillow is missing: pixels are not compared"
exec /usr/bin/python3 "$2/tests/scripts/corpus_pillow.py" "$1" "$corpus"
