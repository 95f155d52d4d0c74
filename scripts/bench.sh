#!/usr/bin/env bash
# `make bench`: builds the benchmarks (build-bench, Release), runs them with JSON output, prints
# the ratios to the limit and to gdk-pixbuf, and draws the plots.
#   scripts/bench.sh [--docs] [--tool-only] [benchmark options, e.g. --benchmark_filter=load_all]
# --docs also writes the plots to docs/images/ and the figures into docs/performance.md.
# Then the tool benchmark (bench/tool/run.py): whole anitool processes beside cat, gdk-pixbuf
# and a Pillow loop, and the conversions (bench/tool/conversions.py: previews, Xcursor files,
# themes) and the peak memory of every command on hostile files (bench/tool/peak_memory.py);
# --tool-only runs just that part.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build-bench"

docs=0
tool_only=0
args=()
for a in "$@"; do
  case "$a" in
    --docs) docs=1 ;;
    --tool-only) tool_only=1 ;;
    *) args+=("$a") ;;
  esac
done

# What the benchmarks need beyond the build's packages; installed here so that `make test`
# does not need them.
packages=(libbenchmark-dev libgdk-pixbuf-2.0-dev pkg-config python3 python3-matplotlib
  python3-pil hyperfine strace x11-apps libpixman-1-dev time)
bash "$root/scripts/ensure-deps.sh" "${packages[@]}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DANI_BUILD_BENCH=ON \
  -DANI_WARNINGS_AS_ERRORS=ON -DANI_BUILD_TESTS=OFF -DANI_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target ani_bench anitool
# gdk-pixbuf's loader as a whole process, for the tool benchmark.
gcc -O2 bench/tool/gdk_load_all.c -o "$build/gdk_load_all" \
  $(pkg-config --cflags --libs gdk-pixbuf-2.0)

# Debian's interpreter, which has the Debian matplotlib (another python3 may come first in PATH).
py=/usr/bin/python3
[ -x "$py" ] || py=python3

tool_bench() {
  "$py" bench/tool/run.py "$build/anitool" "$build/gdk_load_all" "$build" \
    --corpus "$root/../shared/corpus/real"
  if [ "$docs" -eq 1 ]; then
    mkdir -p docs/images
    cp "$build/perf-tool-per-page.png" docs/images/
    "$py" bench/tool/update_doc.py "$build/tool-bench.md" docs/performance.md
  fi
  "$py" bench/tool/conversions.py "$build/anitool" "$build" --corpus "$root/../shared/corpus/real"
  "$py" bench/tool/peak_memory.py "$build/anitool" "$build" --corpus "$root/../shared/corpus/real"
  # Writing: create and from-xcursor beside xcursorgen, each edit beside cp and sync.
  "$py" bench/tool/writing.py "$build/anitool" --json "$build/writing-bench.json" \
    --plot "$build/perf-writing-per-page.png"
  # The peak memory of every writing command on 200 to 20 000 pages.
  "$py" bench/tool/writing.py "$build/anitool" --memory --json "$build/writing-memory.json"
  if [ "$docs" -eq 1 ]; then cp "$build/perf-writing-per-page.png" docs/images/; fi
  if [ "$docs" -eq 1 ]; then
    "$py" bench/tool/update_doc.py "$build/conversions-bench.md" docs/performance.md \
      conversions-bench
  fi
}
if [ "$tool_only" -eq 1 ]; then
  tool_bench
  exit 0
fi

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
echo
tool_bench
