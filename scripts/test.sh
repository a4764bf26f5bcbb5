#!/usr/bin/env bash
# Sets everything up, builds the sanitizer preset and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
jobs=$(nproc 2>/dev/null || echo 2)
exec ctest --preset asan -j "$jobs" "$@"
