#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer with the address and undefined-behaviour sanitizers)
# and runs every fuzz target on its seed corpus for SECONDS each (default 12), JOBS at a time
# (default 4). New inputs go to a scratch folder, the corpora in the tree stay as they are; a
# failing input is kept as build/fuzz/findings/<target>/crash-*.
#   scripts/fuzz.sh [SECONDS] [TARGET...]       e.g. scripts/fuzz.sh 600 savegame
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang libclang-rt-14-dev
seconds=${1:-12}
shift || true
jobs=${FUZZ_JOBS:-4}
cmake --preset fuzz >/dev/null
# The build uses every core; FUZZ_JOBS only says how many targets run at once.
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
bin=build/fuzz/tests/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in tests/fuzz/*.cpp; do
    name=$(basename "$f" .cpp)
    [ "$name" = FuzzSupport ] || targets+=("$name")
  done
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvane-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
run() {
  local name=$1 out=build/fuzz/findings/$1
  mkdir -p "$scratch/$name" "$out" "tests/fuzz/corpus/$name"
  if tests/support/run_isolated.sh "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$out/" "$scratch/$name" "tests/fuzz/corpus/$name" \
      >"$scratch/$name.log" 2>&1; then
    echo "fuzz_$name: ok, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$') runs"
  else
    echo "fuzz_$name: FAILED (input kept in $out)"
    grep -E 'ERROR|broken promise|runtime error|SUMMARY' "$scratch/$name.log" | head -5
    return 1
  fi
}
start=$(date +%s)
status=0
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || status=1; done
  run "$name" &
done
while (($(jobs -rp | wc -l) > 0)); do wait -n || status=1; done
echo "fuzz: ${#targets[@]} targets in $(($(date +%s) - start)) s"
exit $status
