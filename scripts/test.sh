#!/usr/bin/env bash
# Sets everything up, builds the sanitizer preset (address, undefined behaviour and
# float-to-integer checks) and the fuzz preset, and runs the whole test suite, every fuzz
# target's corpus among it. Fuzzing itself takes longer than a check should: scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang libclang-rt-14-dev
# The compiler cache keys leave out the folder a compile runs in, so the consumer check's second
# build of the library (the same commands in another build folder) is served from this build's.
export CCACHE_NOHASHDIR=1
# Any compiler warning fails the build (TORVANE_WARNINGS_AS_ERRORS), in both presets.
cmake --preset asan -DTORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset asan
# The fuzz preset (clang and libFuzzer, a build folder of its own) is built whole, the seed maker
# among it, so that what scripts/fuzz.sh fuzzes keeps compiling; the suite replays the corpora
# under the sanitizer build above.
cmake --preset fuzz -DTORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset fuzz
jobs=$(nproc 2>/dev/null || echo 2)
# On a slow or heavily loaded machine TORVANE_TEST_TIME_SCALE (1 to 100) stretches every bound the
# tests set against hangs; ctest's own limit per test (900 s in the preset) is stretched with it.
scale=${TORVANE_TEST_TIME_SCALE:-1}
if ! timeout=$(awk -v s="$scale" 'BEGIN { if (s !~ /^[0-9]+([.][0-9]+)?$/ || s < 1 || s > 100) exit 1; printf "%d", 900 * s + 0.999 }'); then
  echo "TORVANE_TEST_TIME_SCALE='$scale' is not a number from 1 to 100" >&2
  exit 2
fi
exec ctest --preset asan -j "$jobs" --timeout "$timeout" "$@"
