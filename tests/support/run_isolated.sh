#!/bin/sh
# Runs one test process with runtime and temporary folders of its own, as a separate user
# session would have, so process-wide guards and temporary files never meet between tests.
dir=$(mktemp -d "${TMPDIR:-/tmp}/torvane-test.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT INT TERM
XDG_RUNTIME_DIR="$dir" TMPDIR="$dir" "$@"
