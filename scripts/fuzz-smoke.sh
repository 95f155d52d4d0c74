#!/usr/bin/env bash
# CI, third part: every fuzz target for a short while (FUZZ_SMOKE_SECONDS, default 60 each);
# fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SMOKE_SECONDS:-60} exec bash scripts/fuzz.sh
