#!/usr/bin/env bash
# Builds the API reference (HTML) into build/docs/html with Doxygen; any Doxygen warning fails it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure-deps.sh doxygen

out=build/docs
mkdir -p "$out"
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
log=$out/doxygen-warnings.log
# The Doxyfile names its output and warning log relative to the project root; the version comes
# from the one place it is kept.
(cat docs/Doxyfile; echo "PROJECT_NUMBER = $version") | doxygen - >"$out/doxygen.log"
if [ -s "$log" ]; then
  cat "$log" >&2
  echo "Doxygen reported warnings (above); the reference is in $out/html" >&2
  exit 1
fi
echo "API reference: $out/html/index.html"
