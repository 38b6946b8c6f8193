#!/usr/bin/env bash
# Sets up, builds and runs every test: the format check of the whole tree,
# the sanitized suite and the fuzz targets (when present), then the regular
# suite, whose CTest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
# Every C++ file of the tree as .clang-format lays it out.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
else
  echo "test: not a git checkout, so the format check is skipped" >&2
fi
if [ -x tools/sanitize.sh ]; then
  tools/sanitize.sh
fi
# The test preset sets the offscreen platform for the window tests; "ci"
# builds into the same folder as "regular".
ctest --preset regular -j"$(nproc)"
