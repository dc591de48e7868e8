#!/usr/bin/env bash
# Sets up the machine and runs Morvane's whole test suite:
#   1. format check (clang-format)
#   2. the full suite (CTest) on a normal build, and the Debian package made from that build tree,
#      checked, installed and removed
#   3. clang-tidy: every source in CI (MORVANE_TIDY=all, set by .ci/run), otherwise the sources that
#      differ from origin/main (or from the last commit)
#   4. one clang build with AddressSanitizer + UndefinedBehaviorSanitizer and libFuzzer's
#      instrumentation: the non-widget tests, then the fuzz targets for a bounded time, two at a time
#   5. the threaded tests under ThreadSanitizer
#   6. the Qt-free layers built for Windows (MinGW-w64) with their tests run under Wine
#   7. the whole program for Windows, its installer and portable zip, tried under Wine (when Qt for
#      Windows has been built once with scripts/build_qt_windows.sh; skipped otherwise)
# and ends with a table of how long each step took and one line that totals every check.
#
# Builds run one after another, each with every core; a build's tests run in the background while
# the next build compiles, since most of their time is spent waiting on the network and on timers.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${MORVANE_JOBS:-2}
fuzz_seconds=${MORVANE_FUZZ_SECONDS:-30}
began=$SECONDS

# A fresh clone elsewhere on the machine reuses what ccache already compiled: paths are taken
# relative to the tree, and the working directory is not part of the hash.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

"$root/scripts/setup.sh" --test || exit 1
if [[ -f tests/peer/package-lock.json ]]; then
  npm ci --prefix tests/peer --no-audit --no-fund --loglevel=error || exit 1
fi
# The browser test's puppeteer-core; it drives Debian's chromium and must not fetch a browser.
if [[ -f tests/browser/package-lock.json ]]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error || exit 1
fi

# Every step records its outcome and its duration in these files; the background steps are
# subshells, so nothing is kept in variables.
results=$(mktemp) times=$(mktemp)
trap 'rm -f "$results" "$times"' EXIT

# timed <name> <command...>: runs the command, records how long it took, returns its status.
timed() {
  local name=$1 start=$SECONDS status
  shift
  "$@"
  status=$?
  printf '%s\t%s\n' "$name" "$((SECONDS - start))" >>"$times"
  return $status
}

# A CTest run's figures, from its summary line.
tally_ctest() {
  local name=$1 log=$2 line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" 2>/dev/null | tail -n 1)
  if [[ -z "$line" ]]; then
    printf 'ctest\t%s\t-\t0\t1\n' "$name" >>"$results"
  else
    printf 'ctest\t%s\t%s\t%s\t%s\n' "$name" "$line" "$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")" \
      "$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")" >>"$results"
  fi
}
# One check that is not a CTest run.
tally_check() { printf 'check\t%s\t%s\n' "$1" "$2" >>"$results"; }
tally_skip() { printf 'skip\t%s\t%s\n' "$1" "$2" >>"$results"; }
note() { printf 'note\t%s\n' "$1" >>"$results"; }

# configure_and_build <dir> <targets|all> <cmake options...>
configure_and_build() {
  local dir=$1 targets=$2
  shift 2
  local target_args=()
  [[ "$targets" != all ]] && read -r -a target_args <<<"--target $targets"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" "${target_args[@]}" >"$dir.build.log" 2>&1
  local status=$?
  if [[ $status -ne 0 ]]; then
    echo "== build in $dir failed; last lines of its log:"
    tail -n 40 "$dir.configure.log" "$dir.build.log" 2>/dev/null
  fi
  return $status
}

# The test programs (one per CTest test) that carry one of these labels, for a build of only them.
test_targets() {
  local dir=$1 labels=$2
  (cd "$dir" && ctest -N -L "$labels" | sed -n 's/^ *Test *#[0-9]*: \([^ ]*\).*/\1/p' | tr '\n' ' ')
}

# run_ctest <name> <dir> <ctest options...>: the tests, their log and their tally.
# CTEST_PREFIX, if set, is a command that ctest runs under.
run_ctest() {
  local name=$1 dir=$2 prefix=()
  shift 2
  [[ -n "${CTEST_PREFIX:-}" ]] && read -r -a prefix <<<"$CTEST_PREFIX"
  (cd "$dir" && "${prefix[@]}" ctest -j "$jobs" --output-on-failure "$@") >"$dir.ctest.log" 2>&1
  tally_ctest "$name" "$dir.ctest.log"
}

background=()

echo "== format check"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
timed "format" clang-format --dry-run --Werror "${sources[@]}"
tally_check "format" $?

echo "== build: the full suite (gcc)"
mkdir -p build-test
if timed "suite: build" configure_and_build build-test all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON; then
  (
    timed "suite: tests" run_ctest "suite" build-test
    rm -rf build-test/dist
    if timed "debian package: make" "$root/scripts/package.sh" --deb-only --from-build build-test \
      --dist build-test/dist >build-test.package.log 2>&1; then
      timed "debian package: check" "$root/tests/packaging/deb_test.sh" build-test/dist/morvane_*.deb \
        >build-test.deb.log 2>&1
      tally_check "debian package" $?
      figures=$(grep '^deb figure' build-test.deb.log | tr '\n' ';')
      [[ -n "$figures" ]] && note "$figures"
    else
      tally_check "debian package" 1
    fi
  ) &
  background+=($!)
else
  tally_ctest "suite" /dev/null
  tally_check "debian package" 1
fi

echo "== clang-tidy"
tidy() {
  local files=() compiled
  # The sources this build compiles (not the other platform's files), relative to the tree.
  compiled=$(sed -n 's|^ *"file": "'"$root"'/\(src/.*\.cpp\)",\{0,1\}$|\1|p' build-test/compile_commands.json | sort -u)
  if [[ "${MORVANE_TIDY:-changed}" == all ]]; then
    mapfile -t files <<<"$compiled"
  else
    local base
    base=$(git merge-base HEAD origin/main 2>/dev/null || git rev-parse HEAD~1 2>/dev/null || echo HEAD)
    mapfile -t files < <(comm -12 <(echo "$compiled") \
      <({ git diff --name-only "$base"; git ls-files --others --exclude-standard; } | sort -u))
  fi
  [[ -z "${files[0]:-}" ]] && files=()
  : >build-test.tidy.log
  if ((${#files[@]})); then
    printf '%s\n' "${files[@]/#/$root/}" | xargs -P "$jobs" -n 4 clang-tidy -p build-test --quiet \
      >>build-test.tidy.log 2>&1
  fi
  local findings
  findings=$(sed 's/\x1b\[[0-9;]*m//g' build-test.tidy.log | grep -E "^$root/src/.*(warning|error):" | sort -u)
  [[ -n "$findings" ]] && echo "$findings"
  note "clang-tidy looked at ${#files[@]} files (${MORVANE_TIDY:-changed})"
  [[ -z "$findings" ]]
}
if [[ -f build-test/compile_commands.json ]]; then
  timed "clang-tidy" tidy
  tally_check "clang-tidy" $?
else
  tally_check "clang-tidy" 1
fi

echo "== build: AddressSanitizer + UndefinedBehaviorSanitizer + fuzz targets (clang)"
# One build serves both: libFuzzer's instrumentation costs the tests nothing but a little speed.
# A tree configured with another compiler is started afresh.
if [[ -f build-asan/CMakeCache.txt ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
mkdir -p build-asan
if CXX=clang++ timed "asan+ubsan+fuzz: build" configure_and_build build-asan all \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DMORVANE_SANITIZE=address,undefined \
  -DMORVANE_FUZZ=ON -DMORVANE_BUILD_BENCH=OFF \
  "-DMORVANE_SKIP_TEST_LABELS=widget;peer;netns"; then
  (
    ASAN_OPTIONS=detect_leaks=1 timed "asan+ubsan: tests" run_ctest "asan+ubsan" build-asan -LE 'widget|peer|netns'
    # fuzz <target>: one target for fuzz_seconds on its seeds and a corpus kept in the build tree.
    fuzz() {
      local target=$1 name corpus seeds=()
      name=$(basename "$target")
      corpus="build-asan/corpus/$name"
      mkdir -p "$corpus"
      [[ -d "fuzz/seeds/$name" ]] && seeds=("fuzz/seeds/$name")
      "$target" -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 "$corpus" "${seeds[@]}" \
        >"build-asan/$name.log" 2>&1
      tally_check "$name" $?
    }
    fuzz_all() {
      local running=0 target
      for target in build-asan/bin/fuzz_*; do
        fuzz "$target" &
        running=$((running + 1))
        if ((running == 2)); then
          wait -n
          running=1
        fi
      done
      wait
    }
    shopt -s nullglob
    timed "fuzzers (two at a time, ${fuzz_seconds}s each)" fuzz_all
  ) &
  background+=($!)
else
  tally_ctest "asan+ubsan" /dev/null
  tally_check "fuzz build" 1
fi

echo "== build: ThreadSanitizer (the threaded tests only)"
tsan_build() {
  cmake -S "$root" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=thread \
    -DMORVANE_BUILD_BENCH=OFF -DMORVANE_ONLY_TEST_LABELS=tsan \
    >build-tsan.configure.log 2>&1 || return 1
  # Only the test programs and what they link; not the program, the simulator's tools or the rest.
  configure_and_build build-tsan "$(test_targets build-tsan tsan)"
}
if timed "tsan: build" tsan_build; then
  (
    # TSan cannot map its shadow memory under the kernel's widest address randomisation.
    CTEST_PREFIX="setarch $(uname -m) -R" timed "tsan: tests" run_ctest tsan build-tsan -L tsan
  ) &
  background+=($!)
else
  tally_ctest "tsan" /dev/null
fi

echo "== Windows: the Qt-free layers built with MinGW-w64, their tests run under Wine"
timed "windows core: build and tests" "$root/scripts/test_windows.sh" "$root/build-win" \
  "$root/build-test/bin/morvane-sim" >build-win.log 2>&1
windows_status=$?
if [[ $windows_status -eq 77 ]]; then
  tally_skip "windows (wine)" "SKIPPED, NOT RUN: $(grep -m1 '^WINE UNUSABLE' build-win.log)"
elif [[ $windows_status -eq 2 ]]; then
  tail -n 40 build-win.log
  tally_check "windows build (mingw-w64)" 1
else
  tally_check "windows build (mingw-w64)" 0
  tally_ctest "windows (wine)" build-win.ctest.log
  hung=$(sed -n 's/^windows tests that timed out and were run again: //p' build-win.log)
  note "windows (wine): timed out and run again: ${hung:-?}"
  connect_times=$(grep '^connect time' build-win.log | tr '\n' ';')
  [[ -n "$connect_times" ]] && note "windows figures: $connect_times"
fi

echo "== Windows: the program, its installer and portable zip, under Wine"
timed "windows program: build, package, install" "$root/scripts/test_windows_app.sh" "$root/build-win-app" \
  "$root/build-test/bin" "$root/build-win/bin" >build-win-app.log 2>&1
app_status=$?
if [[ $app_status -eq 77 ]]; then
  tally_skip "windows program" "$(grep -m1 '^skipped' build-win-app.log)"
else
  [[ $app_status -ne 0 ]] && tail -n 40 build-win-app.log
  tally_check "windows program, installer and zip (wine)" "$app_status"
  app_figures=$(grep '^windows figure' build-win-app.log | tr '\n' ';')
  [[ -n "$app_figures" ]] && note "$app_figures"
fi

echo "== waiting for the tests still running"
wait "${background[@]}"

# The logs of whatever failed, now that every step is over.
for log in build-test.ctest.log build-asan.ctest.log build-tsan.ctest.log build-win.ctest.log; do
  if [[ -f "$log" ]] && grep -qE '(Failed|Timeout|Not Run|Exception)' "$log"; then
    echo "== failures in $log:"
    grep -E '(\*\*\*Failed|\*\*\*Timeout|Not Run|\*\*\*Exception)' "$log"
  fi
done
for log in build-asan/fuzz_*.log; do
  [[ -f "$log" ]] && grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' "$log" | head -n 5 | sed "s|^|$(basename "$log" .log): |"
done
[[ -f build-test.deb.log ]] && grep -E 'FAIL|not ok' build-test.deb.log | head -n 20

echo
echo "== time per step (seconds; tests overlap the next build)"
sort -t$'\t' -k1,1 -s "$times" | awk -F'\t' '{printf "  %-48s %5d\n", $1, $2}'
printf '  %-48s %5d\n' "whole run (wall clock)" "$((SECONDS - began))"

echo
echo "== summary"
passed=0 failed=0 skipped=0
while IFS=$'\t' read -r kind name a b c; do
  case $kind in
    ctest)
      if [[ "$a" == - ]]; then
        echo "$name: no CTest summary (build or run failed)"
        failed=$((failed + 1))
      else
        echo "$name: $a"
        passed=$((passed + b - c))
        failed=$((failed + c))
      fi
      ;;
    check)
      if [[ "$a" -eq 0 ]]; then
        echo "$name: passed"; passed=$((passed + 1))
      else
        echo "$name: FAILED"; failed=$((failed + 1))
      fi
      ;;
    skip) echo "$name: $a"; skipped=$((skipped + 1)) ;;
    note) echo "$name" ;;
  esac
done <"$results"
echo "total: $passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
