#!/bin/sh
# Instructions per simulation tick of the default game, counted by callgrind: the runner is run
# for a short and a longer number of ticks, and the difference divided by the ticks between them
# leaves out start-up, map and game loading and the shut-down. Every thread is counted (the
# obstacle sets prepare their next version on worker threads). Each run has a user folder and a
# temporary folder of its own (the runner takes a single-instance lock there).
#   bench/instructions_per_tick.sh [BUILD_DIR] [SHORT] [LONG]   (default build/release 200 1200)
set -eu
build=${1:-build/release}
short=${2:-200}
long=${3:-1200}
out=$(mktemp -d)
for n in "$short" "$long"; do
    TMPDIR=$(mktemp -d) valgrind --tool=callgrind --callgrind-out-file="$out/run-$n.cg" \
        "$build/bin/torvane" --user-dir "$(mktemp -d)" --ticks "$n" --quiet >"$out/run-$n.log" 2>&1
done
ir() { grep -E '^summary:|^totals:' "$out/run-$1.cg" | head -1 | awk '{print $2}'; }
a=$(ir "$short")
b=$(ir "$long")
echo "ticks $short: $a instructions; ticks $long: $b; per tick: $(( (b - a) / (long - short) ))"
echo "profiles: $out/run-$short.cg $out/run-$long.cg (callgrind_annotate --inclusive=yes)"
