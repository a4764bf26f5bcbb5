#!/usr/bin/env bash
# Sets everything up, builds the sanitizer preset and runs the whole test suite, then runs every
# fuzz target briefly on its corpus (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
jobs=$(nproc 2>/dev/null || echo 2)
ctest --preset asan -j "$jobs" "$@"
exec bash scripts/fuzz.sh 12
