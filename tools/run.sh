#!/usr/bin/env bash
# Sets up, builds and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
if [ ! -x build/ui/window/telvarin ]; then
  echo "The window is not built yet." >&2
  exit 1
fi
exec build/ui/window/telvarin "$@"
