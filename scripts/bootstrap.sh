#!/usr/bin/env bash
# Installs the Debian packages Lumivane needs to build, run and test. Quick when nothing is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libqt6opengl6-dev libgl-dev
  libmpv-dev
  mpv
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  ffmpeg
  libicu-dev
  libplist++-dev libplist-dev
  libtag1-dev
  libwebrtc-audio-processing-dev
  libass-dev
  iso-codes
  libgtest-dev libgmock-dev
  xvfb xauth
  dbus-daemon
  at-spi2-core python3-pyatspi
  fonts-dejavu-core
  espeak-ng
  clang libclang-rt-14-dev clang-format-14
  python3
  desktop-file-utils appstream librsvg2-bin
  qt6-l10n-tools qt6-tools-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "bootstrap: installing packages needs root: run 'bash scripts/bootstrap.sh' as root once, then this again as yourself" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
