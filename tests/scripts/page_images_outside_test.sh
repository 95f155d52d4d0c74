#!/usr/bin/env bash
# Pages of several images and PNG images written by the codec's save, read by outside readers
# (gdk-pixbuf's ANI loader, Pillow's ICO reader) and by the tool.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
[ -n "${ANI_PAGE_IMAGES_FIXTURES:-}" ] || { echo "ANI_PAGE_IMAGES_FIXTURES is not set"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/page_images_outside.py" "$1"
