#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS seconds each (default 600), as many at once as the
# machine allows, and fails on any crash, leak, timeout or sanitizer report. Each target keeps a
# growing corpus in build-fuzz/corpus/<target>; an input that broke a target is left in
# build-fuzz/artifacts/ (move it to tests/crashers/<target>-<what>.bin once understood).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${FUZZ_SECONDS:-600}
CORES=$(nproc 2>/dev/null || echo 2)
# Two at a time on a small CI machine; four where there are cores for them.
PARALLEL=${FUZZ_PARALLEL:-$([ "$CORES" -ge 8 ] && echo 4 || echo 2)}
# FUZZ_TARGETS picks some of them, e.g. FUZZ_TARGETS="edit save". The gdk-pixbuf module's
# target (pixbuf) is one of them where gdk-pixbuf is found.
all_targets="info load edit save check map"
pkg-config --exists gdk-pixbuf-2.0 gmodule-2.0 && all_targets+=" pixbuf"
read -r -a TARGETS <<<"${FUZZ_TARGETS:-$all_targets}"
# FUZZ_SEED fixes libFuzzer's random seed (the CI smoke), so short runs differ less; unset, each
# run explores anew.
SEED_ARGS=()
[ -n "${FUZZ_SEED:-}" ] && SEED_ARGS=(-seed="$FUZZ_SEED")

bash fuzz/build.sh
mkdir -p build-fuzz/logs build-fuzz/artifacts
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local target=$1
  mkdir -p build-fuzz/corpus/"$target"
  build-fuzz/fuzz/fuzz_"$target" "${SEED_ARGS[@]}" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 \
    -max_len=65536 -timeout=20 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/"$target"- \
    build-fuzz/corpus/"$target" build-fuzz/seeds/"$target" >build-fuzz/logs/"$target".log 2>&1
}

echo "fuzzing ${TARGETS[*]} for ${SECONDS_EACH}s each, $PARALLEL at a time"
status=0
pids=()
names=()
for target in "${TARGETS[@]}"; do
  run_one "$target" &
  pids+=($!)
  names+=("$target")
  if [ ${#pids[@]} -ge "$PARALLEL" ]; then
    wait "${pids[0]}" || { echo "fuzz_${names[0]} FAILED" >&2; status=1; }
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "fuzz_${names[$i]} FAILED" >&2; status=1; }
done

# One line per target: executions, coverage (cov: edges, ft: features) and corpus size.
for target in "${TARGETS[@]}"; do
  log=build-fuzz/logs/$target.log
  line=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  echo "fuzz_$target: ${runs:-?} executions; ${line:-no status line}"
  if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|==ERROR|Test unit written' "$log"; then
    echo "fuzz_$target: see $log" >&2
    grep -E 'ERROR|runtime error|Test unit written|SUMMARY' "$log" | head -n 10 >&2
    status=1
  fi
done
exit $status
