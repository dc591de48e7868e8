#!/usr/bin/env bash
# configure_windows_app.sh <build dir> [build type]
# Configures a MinGW-w64 build of the whole program (the window, Qt and RtMidi included) against
# the Qt for Windows that scripts/build_qt_windows.sh cached. Exit status 77 when that Qt is not
# there. Used by scripts/package.sh and the Windows stage of the test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: configure_windows_app.sh <build dir> [build type]}
type=${2:-Release}
cache=${MORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morvane}
# The Qt and RtMidi builds are keyed by the versions of Debian's sources, which the host's own
# packages carry too.
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
qt="$cache/qt-$qt_version-mingw64"
if [[ -z $qt_version || ! -f $qt/.complete ]]; then
  echo "no Qt for Windows in $qt: run ./scripts/build_qt_windows.sh once"
  exit 77
fi
rtmidi=$(ls -d "$cache"/rtmidi-*-mingw64 2>/dev/null | sort -V | tail -n 1 || true)
extra=""
pkgconfig=""
if [[ -n $rtmidi && -f $rtmidi/.complete ]]; then
  extra=$rtmidi
  pkgconfig=$(dirname "$(find "$rtmidi" -name rtmidi.pc | head -n 1)")
fi
# Qt's toolchain file loads the MinGW one. The programs link the compiler's runtime as DLLs, the
# way the Qt DLLs beside them do, so that one copy of it serves the whole process. An empty
# pkg-config path keeps the host's libraries out; RtMidi's own is the one it may find, and Qt's
# toolchain adds RtMidi's folder to the places the cross build may look in.
PKG_CONFIG_LIBDIR="$pkgconfig" PKG_CONFIG_PATH="" cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQT_ADDITIONAL_PACKAGES_PREFIX_PATH="$extra" \
  -DCMAKE_BUILD_TYPE="$type" -DCMAKE_EXE_LINKER_FLAGS="" \
  -DMORVANE_CORE_ONLY=OFF -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF
