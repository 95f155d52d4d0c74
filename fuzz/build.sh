#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and writes their seed corpora to build-fuzz/seeds/. Used by the CI scripts and by
# `make fuzz`; safe to run again, it rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD=build-fuzz

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz-build: clang++ is missing (run: make deps)" >&2
  exit 1
fi

cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DANI_WARNINGS_AS_ERRORS=ON -DANI_BUILD_FUZZ=ON -DANI_BUILD_TESTS=OFF -DANI_BUILD_TOOLS=OFF \
  >/dev/null
targets=(fuzz_info fuzz_load fuzz_edit fuzz_save fuzz_check fuzz_map)
# The gdk-pixbuf loader module's target, where gdk-pixbuf is found.
pkg-config --exists gdk-pixbuf-2.0 gmodule-2.0 && targets+=(fuzz_pixbuf)
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}" ani_fuzz_seeds >/dev/null

real=()
[ -d ../shared/corpus/real ] && real=(../shared/corpus/real)
rm -rf "$BUILD/seeds"
"$BUILD/fuzz/ani_fuzz_seeds" "$BUILD/seeds" "${real[@]}" >/dev/null
