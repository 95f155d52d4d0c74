#!/usr/bin/env bash
# anitool preview: animated WebP and GIF decoded back by libwebp and giflib, the page sheet, and
# refusals that leave no output. Arguments: the anitool binary, the project root.
# ANI_PREVIEW_DECODE names the outside decoder, ANI_FIXTURES the fixture program.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_preview.py" "$1"
