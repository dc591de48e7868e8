#!/usr/bin/env bash
# installer_test.sh <Morvane-VERSION-setup.exe> <native morvane-sim> <native morvane-config> <read_shortcut.exe>
#                   [<native morvane>]
# The Windows installer under Wine, on a virtual X display, as a user would meet it:
#   1. setup.exe /S installs, with no administrator rights, into %LOCALAPPDATA%\Programs\Morvane,
#      with a Start-menu shortcut (target and working directory: the program's folder) and an
#      entry in the installed-apps list
#   2. the installed morvane.exe --connect, started in its folder as the shortcut starts it, cuts
#      the native simulator several times; closed, it writes switcher_config.json beside itself
#   3. installed again over itself (an upgrade in place), the configuration stays
#   4. the silent uninstall removes the program, the shortcut and the entry, and keeps the
#      configuration and the log
# Prints "windows figure: ..." lines. MORVANE_SCREENSHOT=FILE.png saves the window while it cuts;
# MORVANE_KEEP=1 keeps the Wine prefix and the logs for a look after a failure.
set -uo pipefail
setup=$(realpath "${1:?usage: installer_test.sh <setup.exe> <morvane-sim> <morvane-config> <read_shortcut.exe>}")
native_sim=$(realpath "$2")
native_config=$(realpath "$3")
read_shortcut=$(realpath "$4")
native_morvane=${5:+$(realpath "$5")}
wine=${MORVANE_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
# Without FreeType, Qt's text in line edits is blank under Wine; real Windows needs nothing. Given
# as an argument: the environment variable does not reach Qt under Wine.
qt_platform=(-platform windows:fontengine=freetype)
xvfb_pid=""
sim_pid=""
cleanup() {
  "$wineserver" -k 2>/dev/null
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  [[ -n ${MORVANE_KEEP:-} ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "installer_test: FAILED: $*"
  exit 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_for <seconds> <command...>: true once the command succeeds, polled every 0.1 s.
wait_for() {
  local end=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    (($(now_ms) < end)) || return 1
    sleep 0.1
  done
}
win_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# A display of our own.
for n in $(seq 150 199); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  break
done
wait_for 10 xdotool getdisplaygeometry >/dev/null 2>&1 ||
  fail "Xvfb did not start"

"$wine" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -n 3 "$work/wineboot.log")"
"$wineserver" -w

# The simulator, on a port of its own.
"$native_sim" --listen 127.0.0.1:0 </dev/null >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_for 10 grep -q '^morvane-sim ready on ' "$work/sim.log" || fail "the simulator did not start"
address=$(sed -n 's/^morvane-sim ready on \([0-9.]*:[0-9]*\).*/\1/p' "$work/sim.log")

# 1. The silent install.
began=$(now_ms)
"$wine" "$setup" /S >"$work/setup.log" 2>&1 || fail "setup.exe /S exited with $?"
"$wineserver" -w
installed_ms=$(($(now_ms) - began))
local_appdata=$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
install_win="$local_appdata\\Programs\\Morvane"
install=$(win_path "$install_win")
for f in morvane.exe morvane-sim.exe morvane-atem.exe morvane-config.exe uninstall.exe Qt6Core.dll Qt6Gui.dll \
  Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll graphics/icon.png; do
  [[ -f $install/$f ]] || fail "not installed: $install/$f"
done
echo "installer_test: installed into $install_win in $installed_ms ms"

shortcut_win="$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Morvane.lnk"
[[ -f $(win_path "$shortcut_win") ]] || fail "no Start-menu shortcut at $shortcut_win"
"$wine" "$read_shortcut" "$shortcut_win" 2>/dev/null | tr -d '\r' >"$work/shortcut.txt"
grep -qixF "target=$install_win\\morvane.exe" "$work/shortcut.txt" &&
  grep -qixF "working_directory=$install_win" "$work/shortcut.txt" ||
  fail "the shortcut reads: $(cat "$work/shortcut.txt")"
echo "installer_test: the Start-menu shortcut starts $install_win\\morvane.exe in $install_win"

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane'
"$wine" reg query "$key" 2>/dev/null | tr -d '\r' >"$work/reg.txt"
grep -q 'DisplayName.*Morvane' "$work/reg.txt" && grep -q 'UninstallString.*uninstall.exe' "$work/reg.txt" ||
  fail "no installed-apps entry: $(cat "$work/reg.txt")"

# Start time: from launch to the main window shown, the median of three, in an empty folder;
# natively too when the native program is given.
start_time_ms() {
  local folder times=() t pid
  for _ in 1 2 3; do
    folder=$(mktemp -d "$work/start.XXXXXX")
    t=$(now_ms)
    (cd "$folder" && exec "$@" >/dev/null 2>&1) &
    pid=$!
    wait_for 60 xdotool search --onlyvisible --name '^Morvane$' >/dev/null 2>&1 || { kill "$pid"; return 1; }
    times+=($(($(now_ms) - t)))
    kill "$pid"
    wait_for 30 bash -c "! kill -0 $pid 2>/dev/null" || kill -9 "$pid" 2>/dev/null
    "$wineserver" -w
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}
wine_start=$(start_time_ms "$wine" "$install/morvane.exe" "${qt_platform[@]}") || fail "morvane.exe showed no window"
line="windows figure: start to window under Wine $wine_start ms"
if [[ -n $native_morvane ]]; then
  native_start=$(start_time_ms "$native_morvane") && line+=", native Linux $native_start ms"
fi
echo "$line (median of 3)"

# 2. The installed program in its own folder, with a short timer, cuts the simulator.
"$native_config" new "$install/switcher_config.json" --ip 127.0.0.1 --timer 2 || fail "morvane-config"
# With the log file on, as a show machine would have it, so that there is a switcher.log to keep.
sed -i 's/"log_to_file": false/"log_to_file": true/' "$install/switcher_config.json"
config_written=$(stat -c %Y "$install/switcher_config.json")
sleep 1.1  # so that a rewrite shows in the file's time
launched=$(now_ms)
(cd "$install" && exec "$wine" morvane.exe "${qt_platform[@]}" --connect "$address" >"$work/morvane.log" 2>&1) &
morvane_pid=$!
count_cuts() { grep -c 'program now' "$work/sim.log"; }
cuts_at_least() { (($(count_cuts) >= $1)); }
wait_for 60 cuts_at_least 1 || fail "no cut within 60 s of starting morvane.exe"
first_cut_ms=$(($(now_ms) - launched))
wait_for 30 cuts_at_least 4 || fail "only $(count_cuts) cuts"
echo "installer_test: morvane.exe --connect cut the simulator $(count_cuts) times"
echo "windows figure: setup.exe /S to the first cut $((installed_ms + first_cut_ms)) ms (install $installed_ms ms, start to first cut $first_cut_ms ms at a 2 s timer)"
if [[ -n ${MORVANE_SCREENSHOT:-} ]] && command -v convert >/dev/null; then
  window=$(xdotool search --onlyvisible --name '^Morvane$' | head -n 1)
  if [[ -n $window ]]; then
    xwd -silent -id "$window" -display "$DISPLAY" | convert xwd:- "$MORVANE_SCREENSHOT" &&
      echo "installer_test: screenshot in $MORVANE_SCREENSHOT"
  fi
fi
# Closing the window (as its close button does) saves the configuration beside the program.
"$wine" taskkill /im morvane.exe >/dev/null 2>&1
wait_for 30 bash -c "! kill -0 $morvane_pid 2>/dev/null" || fail "morvane.exe did not close"
(($(stat -c %Y "$install/switcher_config.json") > config_written)) ||
  fail "closing morvane.exe did not write switcher_config.json"
grep -q '"timer_interval": 2' "$install/switcher_config.json" || fail "the saved configuration lost the timer"
[[ -s $install/switcher.log ]] || fail "no switcher.log beside the program"
echo "installer_test: closed, morvane.exe saved switcher_config.json and switcher.log beside itself"

# 3. Installed again over itself: an upgrade in place keeps the configuration.
cp "$install/switcher_config.json" "$work/config-before"
"$wine" "$setup" /S >"$work/setup2.log" 2>&1 || fail "the second setup.exe /S exited with $?"
"$wineserver" -w
[[ -f $install/morvane.exe ]] || fail "the upgrade left no morvane.exe"
cmp -s "$install/switcher_config.json" "$work/config-before" || fail "the upgrade changed the configuration"
echo "installer_test: installed again over itself, the configuration kept"

# 4. The silent uninstall (it copies itself away and runs from there: wait for the prefix).
"$wine" "$install/uninstall.exe" /S >"$work/uninstall.log" 2>&1
"$wineserver" -w
for f in morvane.exe uninstall.exe Qt6Core.dll platforms styles graphics; do
  [[ ! -e $install/$f ]] || fail "the uninstall left $install/$f"
done
[[ ! -e $(win_path "$shortcut_win") ]] || fail "the uninstall left the shortcut"
"$wine" reg query "$key" >/dev/null 2>&1 && fail "the uninstall left the installed-apps entry"
[[ -f $install/switcher_config.json && -f $install/switcher.log ]] ||
  fail "the uninstall did not keep switcher_config.json and switcher.log"
echo "installer_test: uninstalled; switcher_config.json and switcher.log kept"
echo "installer_test: passed"
