#!/usr/bin/env bash
# The demo: builds an animated cursor from frames the tool draws itself, then shows every command
# on it. Usage: scripts/demo.sh PATH/TO/anitool   (files go to a demo/ folder beside the tool)
set -euo pipefail

tool="${1:-build/anitool}"
if [ ! -x "$tool" ]; then
  echo "demo: no anitool at $tool; run 'make build' first" >&2
  exit 1
fi
tool="$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"
out="$(dirname "$tool")/demo"
rm -rf "$out"
mkdir -p "$out"
# Every command runs in the demo folder, so that what is shown is what a user would type.
cd "$out"

step() { printf '\n== %s\n' "$*"; }
run() {
  printf '$ anitool %s\n' "$*"
  "$tool" "$@" 2>&1
}

step "Drawing 8 spinner frames (32 x 32, transparent background) and two more frames"
"$tool" demo-frames frames
ls frames | sed 's/^/   /'

step "An animated cursor from the 8 frames (6 colours each, so the tool stores 4 bits per pixel),
   each shown for 100 ms (6 jiffies), its click point (hotspot) at the centre"
run create -o spinner.ani frames/spinner-{1..8}.png --delay 100 --hotspot 16,16

step "What the codec reports about it"
run info spinner.ani
run info spinner.ani --page 3 --json | sed -n '1,20p'
echo "   ... (then a \"pages\" array and a \"steps\" array)"

step "Every page back out as a PNG, and every page loaded once more as a check"
run extract spinner.ani --all -o pages
run check spinner.ani
echo "   (a loaded page's delay is 16 per jiffy: 96 for 6 jiffies, 100 ms)"

step "A ping-pong copy: the sequence 1..8..2, each step still 100 ms"
cp spinner.ani pingpong.ani
run set pingpong.ani --sequence 1,2,3,4,5,6,7,8,7,6,5,4,3,2
run info pingpong.ani

step "Editing a copy in place: a 24-bit colour wheel inserted as page 1 (it takes page 1's
   time and hotspot)"
cp spinner.ani edited.ani
run insert edited.ani frames/insert.png --page 1

step "Page 5 replaced by a two-colour cross (stored at 1 bit per pixel)"
run replace edited.ani frames/replace.png --page 5

step "The last page (page 9) deleted"
run delete edited.ani --page 9

step "The edited file"
run info edited.ani
run check edited.ani
run extract edited.ani --all -o edited-pages

step "A refused edit says why, exits with status 1 and leaves the file as it was"
run delete edited.ani --page 12 || echo "   (exit status $?)"

step "The spinner played: an animated WebP (soft alpha, every browser), 4 times as large, and a
   web page that plays it at its real timing, lists its steps and pages and uses it as the pointer"
run preview spinner.ani -o spinner.webp --scale 4
run preview spinner.ani -o spinner.html

step "The spinner for Linux desktops: an Xcursor file (one image per step, hotspot and times kept)"
run to-xcursor spinner.ani -o spinner.xcursor

# The gdk-pixbuf loader module, where the build made it: registered in a cache file of its own,
# never in the system's, and used by gdk-pixbuf's thumbnailer as a file manager would.
module="$(dirname "$tool")/gdk-pixbuf/libpixbufloader-nimbrel-ani.so"
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0 2>/dev/null || true)
[ -x "$query" ] || query=$(command -v gdk-pixbuf-query-loaders || true)
thumbnail=""
if [ -f "$module" ] && [ -n "$query" ]; then
  step "GTK programs read it through the gdk-pixbuf loader module. Registered in a loaders cache
   of its own (the system's cache is left alone), which GDK_PIXBUF_MODULE_FILE names"
  printf '$ gdk-pixbuf-query-loaders %s > loaders.cache\n' "$module"
  "$query" "$module" >loaders.cache
  sed -n '5,9p' loaders.cache | sed 's/^/   /'
  if command -v gdk-pixbuf-thumbnailer >/dev/null; then
    step "A file manager's thumbnail of it, through the module (the Exec line of the installed
   nimbrel-ani.thumbnailer)"
    printf '$ GDK_PIXBUF_MODULE_FILE=loaders.cache gdk-pixbuf-thumbnailer -s 128 spinner.ani spinner-thumbnail.png\n'
    GDK_PIXBUF_MODULE_FILE=loaders.cache gdk-pixbuf-thumbnailer -s 128 spinner.ani spinner-thumbnail.png
    thumbnail=yes
  fi
  echo "   (installed, a distribution registers it in the system's cache: see docs/gdk-pixbuf.md)"
fi

step "Done. The files are in $out"
echo "   frames/        the PNGs the demo drew"
echo "   spinner.ani    the cursor made from them ($(wc -c <spinner.ani) bytes)"
echo "   pages/         its pages as PNGs"
echo "   pingpong.ani   the spinner going back and forth"
echo "   edited.ani     the copy after insert, replace and delete"
echo "   edited-pages/  its pages as PNGs"
echo "   spinner.webp   the spinner playing (open it in a browser)"
echo "   spinner.html   its web page: the animation, its steps and pages, and a test area"
echo "                  where the pointer is the cursor itself"
echo "   spinner.xcursor  the spinner as an Xcursor file, as Linux desktops read cursors"
if [ -n "$thumbnail" ]; then
  echo "   loaders.cache  a gdk-pixbuf loaders cache that lists the ANI module alone"
  echo "   spinner-thumbnail.png  its thumbnail, 128 pixels, made through the module"
fi
echo
echo "   The manual:      man -l $(dirname "$tool")/anitool.1   (anitool help COMMAND for one command)"
echo "   Shell completion: source $(dirname "$tool")/completions/anitool   (bash; zsh and fish beside it)"
echo "   cmake --install installs both with the tool."
