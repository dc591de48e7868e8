#!/usr/bin/env bash
# Sets up the machine and runs Morvane's whole test suite:
#   1. format check (clang-format)
#   2. the full suite (CTest) on a normal build, and clang-tidy on the sources
#   3. the non-widget tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   4. the threaded tests under ThreadSanitizer
#   5. the libFuzzer targets for a bounded time each
#   6. the Debian package, made from the suite's build tree, checked, installed and removed
#   7. the Qt-free core built for Windows (MinGW-w64) with its tests run under Wine
#   8. the whole program for Windows, its installer and portable zip, tried under Wine (when Qt for
#      Windows has been built once with scripts/build_qt_windows.sh; skipped otherwise)
# and ends with one line that totals every stage.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${MORVANE_JOBS:-2}
fuzz_seconds=${MORVANE_FUZZ_SECONDS:-30}

"$root/scripts/setup.sh" --test || exit 1
if [[ -f tests/peer/package-lock.json ]]; then
  npm ci --prefix tests/peer --no-audit --no-fund --loglevel=error || exit 1
fi
# The browser test's puppeteer-core; it drives Debian's chromium and must not fetch a browser.
if [[ -f tests/browser/package-lock.json ]]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error || exit 1
fi

passed=0
failed=0
skipped=0
summaries=()

# Adds a CTest run's figures to the totals, from its summary line.
tally_ctest() {
  local name=$1 log=$2 line total fails
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z "$line" ]]; then
    summaries+=("$name: no CTest summary (build or run failed)")
    failed=$((failed + 1))
    return
  fi
  fails=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - fails))
  failed=$((failed + fails))
  summaries+=("$name: $line")
}

# Adds a single check (not a CTest run) to the totals.
tally_check() {
  local name=$1 status=$2
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1)); summaries+=("$name: passed")
  else
    failed=$((failed + 1)); summaries+=("$name: FAILED")
  fi
}

# configure_and_build <dir> <cmake options...>; BUILD_TARGET limits what is built.
configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" ${BUILD_TARGET:+--target "$BUILD_TARGET"} >"$dir.build.log" 2>&1
  local status=$?
  if [[ $status -ne 0 ]]; then
    echo "== build in $dir failed; last lines of its log:"
    tail -n 40 "$dir.configure.log" "$dir.build.log" 2>/dev/null
  fi
  return $status
}

echo "== format check"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
tally_check "format" $?

echo "== build and full suite"
mkdir -p build-test
if configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON; then
  (cd build-test && ctest -j "$jobs" --output-on-failure) 2>&1 | tee build-test.ctest.log
fi
tally_ctest "suite" build-test.ctest.log

echo "== Debian package (from the suite's build tree)"
rm -rf build-test/dist
if "$root/scripts/package.sh" --deb-only --from-build build-test --dist build-test/dist >build-test.package.log 2>&1; then
  "$root/tests/packaging/deb_test.sh" build-test/dist/morvane_*.deb 2>&1 | tee build-test.deb.log
  tally_check "debian package" "${PIPESTATUS[0]}"
  deb_figures=$(grep '^deb figure' build-test.deb.log | tr '\n' ';')
  [[ -n "$deb_figures" ]] && summaries+=("$deb_figures")
else
  tail -n 40 build-test.package.log
  tally_check "debian package" 1
fi

echo "== clang-tidy (src/)"
if [[ -f build-test/compile_commands.json ]]; then
  run-clang-tidy -p build-test -j "$jobs" -quiet "^$root/src/.*\.cpp\$" >build-test.tidy.log 2>&1
  findings=$(sed 's/\x1b\[[0-9;]*m//g' build-test.tidy.log | grep -E "^$root/src/.*(warning|error):" | sort -u)
  [[ -n "$findings" ]] && echo "$findings"
  tally_check "clang-tidy" "$([[ -z "$findings" ]] && echo 0 || echo 1)"
else
  tally_check "clang-tidy" 1
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (non-widget tests)"
if configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=address,undefined \
  -DMORVANE_BUILD_BENCH=OFF "-DMORVANE_SKIP_TEST_LABELS=widget;peer;netns"; then
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -j "$jobs" --output-on-failure -LE 'widget|peer|netns') 2>&1 |
    tee build-asan.ctest.log
fi
tally_ctest "asan+ubsan" build-asan.ctest.log

echo "== ThreadSanitizer (threaded tests)"
if configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=thread \
  -DMORVANE_BUILD_BENCH=OFF -DMORVANE_ONLY_TEST_LABELS=tsan; then
  # TSan cannot map its shadow memory under the kernel's widest address randomisation.
  (cd build-tsan && setarch "$(uname -m)" -R ctest -j "$jobs" --output-on-failure -L tsan) 2>&1 |
    tee build-tsan.ctest.log
fi
tally_ctest "tsan" build-tsan.ctest.log

echo "== fuzz targets, ${fuzz_seconds}s each"
if CXX=clang++ BUILD_TARGET=fuzz_targets configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_FUZZ=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF; then
  shopt -s nullglob
  for target in build-fuzz/bin/fuzz_*; do
    name=$(basename "$target")
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    [[ -d "fuzz/seeds/$name" ]] && seeds=("fuzz/seeds/$name")
    "$target" -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 "$corpus" "${seeds[@]}" \
      >"build-fuzz/$name.log" 2>&1
    status=$?
    grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' "build-fuzz/$name.log" | head -n 5
    tally_check "$name" $status
  done
else
  tally_check "fuzz build" 1
fi

echo "== Windows: the Qt-free core built with MinGW-w64, its tests run under Wine"
"$root/scripts/test_windows.sh" "$root/build-win" "$root/build-test/bin/morvane-sim" 2>&1 | tee build-win.log
windows_status=${PIPESTATUS[0]}
windows_time=$(sed -n 's/^windows stage took \([0-9]*\)s$/\1/p' build-win.log)
if [[ $windows_status -eq 77 ]]; then
  skipped=$((skipped + 1))
  summaries+=("windows (wine): SKIPPED, NOT RUN: $(grep -m1 '^WINE UNUSABLE' build-win.log)")
elif [[ $windows_status -eq 2 ]]; then
  tally_check "windows build (mingw-w64)" 1
else
  tally_check "windows build (mingw-w64)" 0
  tally_ctest "windows (wine)" build-win.ctest.log
  windows_hung=$(sed -n 's/^windows tests that timed out and were run again: //p' build-win.log)
  summaries[-1]+=" [stage ${windows_time:-?}s; timed out and run again: ${windows_hung:-?}]"
  connect_times=$(grep '^connect time' build-win.log | tr '\n' ';')
  [[ -n "$connect_times" ]] && summaries+=("windows figures: $connect_times")
fi

echo "== Windows: the program, its installer and portable zip, under Wine"
"$root/scripts/test_windows_app.sh" "$root/build-win-app" "$root/build-test/bin" "$root/build-win/bin" 2>&1 |
  tee build-win-app.log
app_status=${PIPESTATUS[0]}
if [[ $app_status -eq 77 ]]; then
  skipped=$((skipped + 1))
  summaries+=("windows program: $(grep -m1 '^skipped' build-win-app.log)")
else
  tally_check "windows program, installer and zip (wine)" "$app_status"
  app_figures=$(grep '^windows figure' build-win-app.log | tr '\n' ';')
  [[ -n "$app_figures" ]] && summaries+=("$app_figures")
fi

echo
echo "== summary"
printf '%s\n' "${summaries[@]}"
echo "total: $passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
