#!/usr/bin/env bash
# Installs what Morvane needs on a Debian 12 / Ubuntu machine (apt), skipping
# packages that are already there. `setup.sh` installs what running needs;
# `setup.sh --test` adds what the test suite needs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev libasio-dev librtmidi-dev
  fonts-dejavu-core
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev clang-format clang-tidy
    g++-mingw-w64-x86-64-posix
    iproute2 procps
  )
  # The independent protocol peer runs on Node.js; keep a Node that is already installed.
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: all packages present"
fi
