#!/usr/bin/env bash
# `make bench`: builds the benchmarks (build-bench, Release), runs them with JSON output, prints
# the ratios to the limit and to gdk-pixbuf, and draws the plots.
#   scripts/bench.sh [--docs] [benchmark options, e.g. --benchmark_filter=load_all]
# --docs also writes the plots to docs/images/ and the figures into docs/performance.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build-bench"

docs=0
args=()
for a in "$@"; do
  if [ "$a" = "--docs" ]; then docs=1; else args+=("$a"); fi
done

# What the benchmarks need beyond the build's packages; installed here so that `make test`
# does not need them.
packages=(libbenchmark-dev libgdk-pixbuf-2.0-dev pkg-config python3 python3-matplotlib)
bash "$root/scripts/ensure-deps.sh" "${packages[@]}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DANI_BUILD_BENCH=ON \
  -DANI_WARNINGS_AS_ERRORS=ON -DANI_BUILD_TESTS=OFF -DANI_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target ani_bench

# Debian's interpreter, which has the Debian matplotlib (another python3 may come first in PATH).
py=/usr/bin/python3
[ -x "$py" ] || py=python3

json="$build/bench-results.json"
"$build/bench/ani_bench" --benchmark_out="$json" --benchmark_out_format=json \
  ${args[@]+"${args[@]}"}

echo
"$py" scripts/plot_bench.py ratios "$json"
plots="$build/plots"
"$py" scripts/plot_bench.py plots "$json" --out "$plots"
"$py" scripts/plot_bench.py table "$json" > "$build/bench-figures.md"
echo "Plots in $plots, figures in $build/bench-figures.md"
if [ "$docs" -eq 1 ]; then
  mkdir -p docs/images
  cp "$plots"/perf-*.png docs/images/
  "$py" scripts/plot_bench.py table "$json" --update docs/performance.md
  echo "Copied the plots to docs/images/"
fi
