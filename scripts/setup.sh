#!/usr/bin/env bash
# Installs what Morvane needs on a Debian 12 / Ubuntu machine (apt), skipping
# packages that are already there. `setup.sh` installs what running needs;
# `setup.sh --package` adds what scripts/package.sh needs; `setup.sh --test` adds what the test
# suite needs (which checks the packages too).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev libasio-dev librtmidi-dev nlohmann-json3-dev
  fonts-dejavu-core
)
if [[ "${1:-}" == "--package" || "${1:-}" == "--test" ]]; then
  # The Debian package (CPack, dpkg-shlibdeps, manual pages, checks) and the Windows installer.
  packages+=(dpkg-dev file help2man lintian desktop-file-utils appstream nsis)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    # The Windows installer's test runs the program in a virtual X display under Wine.
    xvfb xauth xdotool
    libgtest-dev libgmock-dev
    clang clang-format clang-tidy
    g++-mingw-w64-x86-64-posix googletest wine64
    iproute2 procps curl
    # A JACK server with a dummy driver carries the MIDI end-to-end test. jackd1 matches the
    # JACK library librtmidi-dev pulls in; jackd2 would replace that library and remove RtMidi.
    jackd1
    # The browser remote's test drives Debian's Chromium (puppeteer-core never downloads one).
    chromium
  )
  # The independent protocol peer runs on Node.js; keep a Node that is already installed.
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
  fi
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
updated=0

# install <package...>: installs those not installed yet.
install() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}"
  if ((!updated)); then
    $sudo apt-get update -qq
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install "${packages[@]}"
if [[ "${1:-}" == "--test" ]]; then
  # libFuzzer ships with the clang runtime of the installed clang's version.
  clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  runtime="libclang-rt-$clang_major-dev"
  if ! dpkg-query -W -f='${Status}' "$runtime" 2>/dev/null | grep -q "install ok installed"; then
    if ((!updated)); then
      $sudo apt-get update -qq
      updated=1
    fi
    # Older releases keep libFuzzer in libclang-common-N-dev, which clang already pulls in.
    if apt-cache show "$runtime" >/dev/null 2>&1; then install "$runtime"; fi
  fi
fi
echo "setup: done"
