#!/usr/bin/env bash
# Installs the Debian packages the project needs (when missing), then
# configures and builds into ./build with the preset "regular", or "ci"
# (CMakePresets.json). Used by run.sh and test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
  clang libclang-rt-14-dev clang-format
  xvfb xauth
  ffmpeg mjpegtools dvdauthor genisoimage python3
  libdvdread-dev
  nlohmann-json3-dev libavcodec-dev libavutil-dev
  slurm-wlm munge
  lintian appstream desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# In CI (CI or TELVARIN_WERROR set in the environment) a warning fails the
# build: the preset "ci" is "regular" with TELVARIN_WERROR on.
preset=regular
if [ -n "${CI:-}" ] || [ "${TELVARIN_WERROR:-OFF}" = ON ]; then preset=ci; fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
