#!/usr/bin/env bash
# Builds, once, what the Windows build of the whole program needs and Debian does not ship for
# MinGW-w64: Qt (Core, Gui, Widgets, the Windows platform plugin and styles) and RtMidi, both
# cross-compiled from Debian's own source packages of the versions the host has. The result is
# cached outside the tree, keyed by the source versions, and reused:
#   ~/.cache/morvane/qt-<version>-mingw64     (override the folder with MORVANE_CACHE)
#   ~/.cache/morvane/rtmidi-<version>-mingw64
# Prints the folder it leaves on its last line. About an hour on 2 cores the first time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${MORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morvane}
jobs=${MORVANE_JOBS:-$(nproc)}
began=$SECONDS
mkdir -p "$cache"

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
need=()
for p in dpkg-dev qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64-posix cmake ninja-build; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# A private apt set-up that reads the sources of the archives this machine already uses, as
# deb-src: the machine's own apt configuration is left as it is.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
: >"$apt_dir/sources.list"
rm -f "$apt_dir/sources.list.d/"*
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] || continue
  # deb822 stanzas: keep those of type deb, as deb-src.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*(^| )deb( |\n|$)/ {
         gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
    "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $f ]] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
done
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
apt-get "${apt_opts[@]}" update -qq >/dev/null 2>&1 || apt-get "${apt_opts[@]}" update -qq

# source_version <package>: the version of the source package apt would fetch.
source_version() {
  apt-cache "${apt_opts[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# fetch <package> <version> <folder>: unpacks the Debian source (patches applied) into folder.
fetch() {
  local package=$1 version=$2 dest=$3 work
  [[ -d $dest ]] && return 0
  work=$(mktemp -d "$cache/fetch.XXXXXX")
  (cd "$work" && apt-get "${apt_opts[@]}" source -qq "$package=$version" >/dev/null)
  mv "$work/$(cd "$work" && ls -d "$package"-*/ | head -n 1)" "$dest"
  rm -rf "$work"
}

toolchain="$root/cmake/mingw-w64.cmake"

# --- Qt -------------------------------------------------------------------------------------
qt_version=$(source_version qt6-base)
[[ -n $qt_version ]] || { echo "no source package qt6-base in the machine's archives" >&2; exit 1; }
qt_prefix="$cache/qt-${qt_version}-mingw64"
if [[ ! -f $qt_prefix/.complete ]]; then
  echo "building Qt $qt_version for Windows into $qt_prefix"
  src="$cache/src/qt6-base-$qt_version"
  mkdir -p "$cache/src"
  fetch qt6-base "$qt_version" "$src"
  build="$cache/build/qt6-base-$qt_version"
  rm -rf "$build" "$qt_prefix"
  mkdir -p "$build"
  # Only what the program uses: network, SQL, D-Bus and the rest are off. Tablet events are off
  # because Debian's source leaves out the header they need; OpenGL stays on (dynamic GL), which
  # the Windows platform plugin of this version needs in order to compile.
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_vulkan=OFF -DINPUT_openssl=no \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    >"$build.configure.log" 2>&1 || { tail -n 40 "$build.configure.log"; exit 1; }
  cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log"; exit 1; }
  cmake --install "$build" >"$build.install.log" 2>&1
  touch "$qt_prefix/.complete"
  rm -rf "$build"
  echo "Qt for Windows built in $((SECONDS - began)) s, $(du -sh "$qt_prefix" | cut -f1) installed"
fi

# --- RtMidi (Windows Multimedia back-end), a static library linked into the program ----------
rtmidi_version=$(source_version rtmidi)
rtmidi_prefix="$cache/rtmidi-${rtmidi_version}-mingw64"
if [[ -n $rtmidi_version && ! -f $rtmidi_prefix/.complete ]]; then
  echo "building RtMidi $rtmidi_version for Windows into $rtmidi_prefix"
  src="$cache/src/rtmidi-$rtmidi_version"
  mkdir -p "$cache/src"
  fetch rtmidi "$rtmidi_version" "$src"
  build="$cache/build/rtmidi-$rtmidi_version"
  rm -rf "$build" "$rtmidi_prefix"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$rtmidi_prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DRTMIDI_BUILD_STATIC_LIBS=ON -DRTMIDI_BUILD_TESTING=OFF -DRTMIDI_API_WINMM=ON \
    -DRTMIDI_API_JACK=OFF >"$build.configure.log" 2>&1 || { tail -n 40 "$build.configure.log"; exit 1; }
  cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log"; exit 1; }
  cmake --install "$build" >"$build.install.log" 2>&1
  touch "$rtmidi_prefix/.complete"
  rm -rf "$build"
fi

echo "Windows libraries ready in $((SECONDS - began)) s"
echo "$qt_prefix"
