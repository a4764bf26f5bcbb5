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
# On a slow or heavily loaded machine TORVANE_TEST_TIME_SCALE (1 to 100) stretches every bound the
# tests set against hangs; ctest's own limit per test (900 s in the preset) is stretched with it.
scale=${TORVANE_TEST_TIME_SCALE:-1}
if ! timeout=$(awk -v s="$scale" 'BEGIN { if (s !~ /^[0-9]+([.][0-9]+)?$/ || s < 1 || s > 100) exit 1; printf "%d", 900 * s + 0.999 }'); then
  echo "TORVANE_TEST_TIME_SCALE='$scale' is not a number from 1 to 100" >&2
  exit 2
fi
ctest --preset asan -j "$jobs" --timeout "$timeout" "$@"
cmake --preset ubsan-num >/dev/null
cmake --build --preset ubsan-num
ctest --preset ubsan-num -j "$jobs" --timeout "$timeout"
exec bash scripts/fuzz.sh 12
