#!/usr/bin/env bash
# Sets everything up, builds the sanitizer preset and runs the whole test suite, then the
# scripting, path-finding, command and runner tests once more under the number checks of the
# ubsan-num preset (float-to-integer overflow and the undefined-behaviour set), then runs every
# fuzz target briefly on its corpus (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
jobs=$(nproc 2>/dev/null || echo 2)
ctest --preset asan -j "$jobs" "$@"
cmake --preset ubsan-num >/dev/null
cmake --build --preset ubsan-num
ctest --preset ubsan-num -j "$jobs"
exec bash scripts/fuzz.sh 12
