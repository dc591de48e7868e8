#!/usr/bin/env bash
# test_windows_app.sh <build dir> <native bin dir> <Windows core bin dir>
# The whole program for Windows: builds it against the cached Qt for Windows, makes the installer
# and the portable zip from that build, and tries the installer under Wine
# (tests/windows/installer_test.sh) against the native simulator. Run by scripts/test.sh after the
# native suite and the Windows core stage (which builds read_shortcut.exe).
# Exit status: 0 passed, 1 failed, 77 skipped: no Qt for Windows has been built on this machine.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win-app}
native_bin=${2:-$root/build-test/bin}
core_bin=${3:-$root/build-win/bin}
jobs=${MORVANE_JOBS:-2}
began=$SECONDS

"$root/scripts/configure_windows_app.sh" "$build" RelWithDebInfo >"$build.configure.log" 2>&1
status=$?
if [[ $status -eq 77 ]]; then
  echo "skipped: no Qt for Windows, run ./scripts/build_qt_windows.sh once (about an hour)"
  exit 77
fi
if [[ $status -ne 0 ]] ||
  ! cmake --build "$build" -j "$jobs" --target morvane morvane-sim morvane-atem morvane-config >"$build.build.log" 2>&1; then
  echo "== the Windows program did not build; last lines of its log:"
  tail -n 40 "$build.configure.log" "$build.build.log" 2>/dev/null
  exit 1
fi
echo "built the Windows program in $((SECONDS - began)) s"
rm -rf "$build/dist"
"$root/scripts/package.sh" --windows-only --from-windows-build "$build" --dist "$build/dist" || exit 1
for f in "$build"/dist/*; do echo "windows figure: $(basename "$f") $(du -k "$f" | cut -f1) KiB"; done
"$root/tests/windows/installer_test.sh" "$build"/dist/Morvane-*-setup.exe "$native_bin/morvane-sim" \
  "$native_bin/morvane-config" "$core_bin/read_shortcut.exe" "$native_bin/morvane"
