#!/usr/bin/env bash
# CI, second part: the unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer (g++,
# the `sanitize` preset, build-sanitize/), then every fuzz target, built with clang, replaying the
# saved crash inputs of tests/crashers/, the seed corpora and the real corpus when it is there.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== unit tests with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize)"
CXX=${SANITIZE_CXX:-g++} cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$JOBS" >/dev/null
ctest --preset sanitize -j "$JOBS"

echo "== fuzz targets replaying crash inputs and seeds (build-fuzz)"
bash fuzz/build.sh

replay() {
  local target=$1
  shift
  local files=()
  local f
  for f in "$@"; do
    if [ -d "$f" ]; then
      while IFS= read -r -d '' x; do files+=("$x"); done < <(find "$f" -maxdepth 1 -type f -print0)
    elif [ -f "$f" ]; then
      files+=("$f")
    fi
  done
  [ ${#files[@]} -eq 0 ] && return 0
  local log=build-fuzz/replay-$target.log
  # Given files rather than a directory, libFuzzer runs each one once, whole, and stops at the
  # first failure with its name in the log.
  if ! printf '%s\0' "${files[@]}" | xargs -0 -n 200 build-fuzz/fuzz/fuzz_"$target" \
      -rss_limit_mb=2048 -timeout=60 >"$log" 2>&1; then
    echo "fuzz_$target failed while replaying; the end of $log:" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
  echo "fuzz_$target: ${#files[@]} inputs replayed"
}

status=0
replayed=(info load edit save check map)
[ -x build-fuzz/fuzz/fuzz_pixbuf ] && replayed+=(pixbuf)
for target in "${replayed[@]}"; do
  inputs=(build-fuzz/seeds/"$target")
  for crasher in tests/crashers/"$target"-*; do
    [ -e "$crasher" ] && inputs+=("$crasher")
  done
  # The real files as they are (their last bytes read as the controls), large ones included.
  if [ "$target" != save ] && [ -d ../shared/corpus/real ]; then
    inputs+=(../shared/corpus/real)
  fi
  replay "$target" "${inputs[@]}" || status=1
done
exit $status
