#!/usr/bin/env bash
# Builds Morvane's packages into dist/:
#   dist/morvane_<version>_amd64.deb          from a Release build in build-release/
#   dist/Morvane-<version>-setup.exe          the Windows installer, and
#   dist/Morvane-<version>-windows.zip        the portable Windows folder, from a MinGW-w64 build in
#                                             build-win-release/, when Qt for Windows is built
#                                             (./scripts/build_qt_windows.sh, once, about an hour)
# Options:
#   --deb-only | --windows-only       one kind only
#   --from-build DIR                  make the .deb from an existing native build tree, no compile
#   --from-windows-build DIR          the same for an existing Windows build tree of the program
#   --dist DIR                        where the packages go (default dist/)
# Exit status: 0 made, 1 failed, 77 a Windows package was asked for (--windows-only) but there is
# no Qt for Windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${MORVANE_JOBS:-2}
dist="$root/dist"
want_deb=1
want_windows=1
deb_build=""
windows_build=""
while (($#)); do
  case $1 in
    --deb-only) want_windows=0 ;;
    --windows-only) want_deb=0 ;;
    --from-build) deb_build=$2; shift ;;
    --from-windows-build) windows_build=$2; shift ;;
    --dist) dist=$2; shift ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)

"$root/scripts/setup.sh" --package
version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

make_deb() {
  local build=$deb_build
  if [[ -z $build ]]; then
    build="$root/build-release"
    # Debian's hardening flags, as a Debian package build would set them.
    CXXFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) \
      LDFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS) \
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=OFF \
      -DMORVANE_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$jobs"
  fi
  local work
  work=$(mktemp -d)
  (cd "$build" && cpack -G DEB -B "$work" >"$work.log" 2>&1) || { cat "$work.log"; rm -rf "$work"; return 1; }
  rm -f "$work.log"
  mv "$work"/morvane_*.deb "$dist/"
  rm -rf "$work"
  echo "package.sh: $(ls "$dist"/morvane_"${version}"_*.deb)"
}

make_windows() {
  local build=$windows_build status
  if [[ -z $build ]]; then
    build="$root/build-win-release"
    "$root/scripts/configure_windows_app.sh" "$build" Release >/dev/null
    status=$?
    if [[ $status -eq 77 ]]; then
      echo "package.sh: skipped the Windows packages: no Qt for Windows, run ./scripts/build_qt_windows.sh once"
      return 77
    fi
    [[ $status -eq 0 ]] || return 1
    cmake --build "$build" -j "$jobs" --target morvane morvane-sim morvane-atem morvane-config
  fi
  local stage
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  cmake --install "$build" --prefix "$stage/Morvane" --strip >/dev/null
  # The DLLs copied in (Qt's, the compiler's runtime) keep their symbols: strip them too.
  local strip
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
  find "$stage/Morvane" -name '*.dll' -exec "${strip:-x86_64-w64-mingw32-strip}" --strip-unneeded {} +

  # The uninstaller removes exactly the files installed: files first, then folders, deepest first.
  (cd "$stage/Morvane" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') \
    >"$stage/files.nsh"
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage/Morvane" -DFILES="$stage/files.nsh" \
    -DICON="$root/packaging/windows/morvane.ico" -DOUTFILE="$dist/Morvane-$version-setup.exe" \
    "$root/packaging/windows/morvane.nsi"
  rm -f "$dist/Morvane-$version-windows.zip"
  (cd "$stage" && cmake -E tar cf "$dist/Morvane-$version-windows.zip" --format=zip Morvane)
  echo "package.sh: $dist/Morvane-$version-setup.exe"
  echo "package.sh: $dist/Morvane-$version-windows.zip"
}

status=0
if ((want_deb)); then make_deb || status=1; fi
if ((want_windows)); then
  make_windows || {
    s=$?
    if [[ $s -eq 77 ]]; then ((want_deb)) || status=77; else status=1; fi
  }
fi
exit $status
