#!/usr/bin/env bash
# The layering check fails where it must: on a copy of the sources, one planted fault per case.
# Arguments: the anitool binary (unused), the project root.
set -u
root=$2
check="$root/scripts/check-layers.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# CASE EXPECTED-LINE EDIT: EDIT runs in a fresh copy; the check must fail and print the line.
expect_failure() {
  local name=$1 expected=$2 edit=$3 copy="$work/$1"
  mkdir -p "$copy"
  (cd "$root" && cp -r codec format read write host tools examples scripts "$copy/")
  (cd "$copy" && eval "$edit")
  local out
  if out=$(python3 "$copy/scripts/check-layers.py" "$copy" 2>&1); then
    echo "FAIL $name: the check passed"; failures=$((failures + 1))
  elif ! grep -qF -- "$expected" <<<"$out"; then
    echo "FAIL $name: no line '$expected' in:"; echo "$out"; failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

python3 "$check" "$root" >/dev/null || { echo "FAIL: the check fails on the tree itself"; exit 1; }
# A stream helper that reaches up into an operation.
expect_failure upward "read/buffered_reader.h:" \
  "printf '#include \"read/page_loading.h\"\n' >> read/buffered_reader.h"
# The byte layouts know nothing of the host's streams.
expect_failure format-stream "format/ani_records.h:" \
  "printf '#include \"host/codec_interfaces.h\"\n' >> format/ani_records.h"
# The tool's lower rooms do not reach its commands.
expect_failure tool-upward "tools/files/display_text.h:" \
  "printf '#include \"tools/commands/info_command.h\"\n' >> tools/files/display_text.h"
# The tool is a host of the codec: no operation's own header.
expect_failure tool-private "tools/commands/preview_command.cpp:" \
  "printf '#include \"read/page_loading.h\"\n' >> tools/commands/preview_command.cpp"
# An include of a header that was moved away.
expect_failure missing "includes codec/gone.h, which does not exist" \
  "printf '#include \"codec/gone.h\"\n' >> codec/codec.cpp"
# A new folder has to be given its place.
expect_failure no-layer "tools/widgets/knob.cpp: in no layer" \
  "mkdir tools/widgets && touch tools/widgets/knob.cpp"
# A mended include leaves the allow-list too.
expect_failure stale "allow-list entry codec/codec.cpp -> write/none.h no longer needed" \
  "sed -i 's|^ALLOWED_TODAY = set()|ALLOWED_TODAY = {(\"codec/codec.cpp\", \"write/none.h\")}|' scripts/check-layers.py"
exit $((failures > 0))
