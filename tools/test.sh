#!/usr/bin/env bash
# Sets up, builds and runs every test: the sanitized suite and the fuzz
# targets first (when present), then the regular suite, whose CTest summary
# closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
if [ -x tools/sanitize.sh ]; then
  tools/sanitize.sh
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)"
