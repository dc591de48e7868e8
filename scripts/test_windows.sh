#!/usr/bin/env bash
# test_windows.sh <build dir> <native morvane-sim>
# Builds the Qt-free core and its tests for Windows with MinGW-w64 and runs them under Wine
# in a throw-away prefix inside the build dir. The tests that need a switcher talk to the
# native morvane-sim over loopback. Run by scripts/test.sh; usable on its own after a native
# build. Exit status: 0 all passed, 1 tests failed, 2 the build failed, 77 Wine is missing or
# cannot start (nothing was run).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win}
native_sim=${2:-$root/build/bin/morvane-sim}
jobs=${MORVANE_JOBS:-2}
wine=${MORVANE_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
began=$SECONDS

finish() {
  echo "windows stage took $((SECONDS - began))s"
  exit "$1"
}

mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON -DMORVANE_NATIVE_SIM="$native_sim" \
  >"$build.configure.log" 2>&1 ||
  ! cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1; then
  echo "== Windows build in $build failed; last lines of its log:"
  tail -n 40 "$build.configure.log" "$build.build.log" 2>/dev/null
  finish 2
fi

# Wine: a fresh prefix for this run, booted once and kept up by a persistent wineserver.
unusable() {
  echo "WINE UNUSABLE: $1"
  echo "!!! The Windows tests were built but NOT RUN: this is a skip, not a pass. !!!"
  finish 77
}
[[ -x "$wine" ]] || unusable "$wine not found (install the package wine64; scripts/setup.sh --test does)"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wineserver" -k 2>/dev/null  # a server left running on an earlier prefix here
rm -rf "$WINEPREFIX"
if ! timeout 300 "$wine" wineboot -i >"$build.wineboot.log" 2>&1; then
  unusable "wineboot -i failed in $WINEPREFIX: $(tail -n 3 "$build.wineboot.log" | tr '\n' ' ')"
fi
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null' EXIT
probe=$(timeout 60 "$wine" cmd /c echo wine-ready 2>/dev/null | tr -d '\r')
[[ "$probe" == wine-ready ]] || unusable "a program in the prefix does not run (cmd /c echo gave '$probe')"

# Connect time against the native simulator, natively and under Wine, in the same run.
native_bench=$(dirname "$native_sim")/bench_connect_time
if [[ -x "$native_bench" ]]; then
  "$root/tests/windows/with_sim.sh" "$native_sim" -- "$native_bench" "" 9 |
    grep '^connect time' | sed 's/^connect time/connect time (native)/'
fi
"$root/tests/windows/with_sim.sh" "$native_sim" -- "$wine" "$build/bin/bench_connect_time.exe" "" 9 |
  grep '^connect time' | sed 's/^connect time/connect time (Wine)/'

# Now and then a test program under Wine stops making progress (seen in about one run in five on
# a loaded machine, in a different test each time, never reproduced alone): a test that runs
# into its time-out is run once more. Every such time-out stays in the log and is counted in the
# summary; a test that fails or hangs twice fails the stage.
(cd "$build" && ctest -j "$jobs" --output-on-failure --repeat after-timeout:2) 2>&1 | tee "$build.ctest.log"
status=${PIPESTATUS[0]}
hung=$(grep -c -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*Timeout' "$build.ctest.log")
echo "windows tests that timed out and were run again: $hung"
finish $((status == 0 ? 0 : 1))
