#!/usr/bin/env bash
# Sets everything up, builds the release preset and plays the bundled sample game headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec ./build/release/bin/torvane "$@"
