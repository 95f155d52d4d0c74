#!/usr/bin/env bash
# CI, third part: every fuzz target for a short while (FUZZ_SMOKE_SECONDS, default 60 each);
# fails on any crash, leak or sanitizer report. The seed is fixed so that runs differ less (the
# order seeds are read in still varies); `make fuzz` is where new inputs are looked for.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SEED=${FUZZ_SEED:-1} FUZZ_SECONDS=${FUZZ_SMOKE_SECONDS:-60} exec bash scripts/fuzz.sh
