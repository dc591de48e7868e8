#!/usr/bin/env bash
# deb_test.sh <morvane_VERSION_amd64.deb>
# Checks the Debian package as a user and the distribution's tools see it:
#   1. its desktop entry and AppStream metainfo validate, and lintian finds no error
#   2. it installs with apt; the installed `morvane --version` answers with the package's version
#   3. the installed morvane, started offscreen with --connect in a working folder of its own,
#      cuts the installed morvane-sim
#   4. removing it (purge) leaves none of its files behind
# Needs root (apt). Prints "deb figure: ..." lines and exits non-zero on the first failure.
set -uo pipefail
deb=$(realpath "${1:?usage: deb_test.sh <package.deb>}")
work=$(mktemp -d)
sim_pid=""
morvane_pid=""
installed=0
cleanup() {
  [[ -n $morvane_pid ]] && kill "$morvane_pid" 2>/dev/null
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
  wait 2>/dev/null
  if ((installed)); then DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq morvane >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "deb_test: FAILED: $*"
  exit 1
}
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

version=$(dpkg-deb -f "$deb" Version)
echo "deb_test: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
[[ $(dpkg-deb -f "$deb" Section) == video ]] || fail "the package's section is not video"
echo "deb_test: depends on $(dpkg-deb -f "$deb" Depends)"

# 1. The desktop's and the distribution's validators, on the files as packaged.
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
desktop=$(find "$work/unpacked/usr/share/applications" -name '*.desktop')
metainfo=$(find "$work/unpacked/usr/share/metainfo" -name '*.metainfo.xml')
[[ -n $desktop && -n $metainfo ]] || fail "no desktop entry or no metainfo in the package"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release entry for $version"
for size in 16 22 24 32 48 64 128 256 512; do
  [[ -f $work/unpacked/usr/share/icons/hicolor/${size}x${size}/apps/$(basename "$desktop" .desktop).png ]] ||
    fail "no ${size}x${size} icon"
done
for program in morvane morvane-sim morvane-atem morvane-config; do
  [[ -f $work/unpacked/usr/share/man/man1/$program.1.gz ]] || fail "no manual page for $program"
done
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
errors=$(grep -c '^E:' "$work/lintian.log")
echo "deb_test: lintian: $errors errors, $(grep -c '^W:' "$work/lintian.log") warnings"
sed 's/^/  /' "$work/lintian.log"
[[ $errors -eq 0 ]] || fail "lintian reports errors"

# 2. Installed with apt, which brings the run-time dependencies dpkg-shlibdeps found.
began=$(date +%s%N)
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
installed=1
echo "deb figure: install time $((($(date +%s%N) - began) / 1000000)) ms"
[[ $(/usr/bin/morvane --version) == "morvane $version" ]] || fail "morvane --version says '$(/usr/bin/morvane --version)'"
for tool in morvane-sim morvane-atem morvane-config; do
  [[ $(/usr/bin/$tool --version) == "$tool $version" ]] || fail "$tool --version says '$(/usr/bin/$tool --version)'"
done

# 3. The installed program cuts the installed simulator.
/usr/bin/morvane-sim --listen 127.0.0.1:0 </dev/null >"$work/sim.log" 2>&1 &
sim_pid=$!
address=""
for _ in $(seq 1 100); do
  address=$(sed -n 's/^morvane-sim ready on \([0-9.]*:[0-9]*\).*/\1/p' "$work/sim.log")
  [[ -n $address ]] && break
  sleep 0.1
done
[[ -n $address ]] || fail "the installed morvane-sim did not start: $(cat "$work/sim.log")"
mkdir "$work/home"
/usr/bin/morvane-config new "$work/home/switcher_config.json" --ip 127.0.0.1 --timer 1 || fail "morvane-config"
(cd "$work/home" && QT_QPA_PLATFORM=offscreen exec /usr/bin/morvane --connect "$address" >"$work/morvane.log" 2>&1) &
morvane_pid=$!
cuts=0
for _ in $(seq 1 200); do
  cuts=$(grep -c 'program now' "$work/sim.log")
  ((cuts >= 3)) && break
  kill -0 "$morvane_pid" 2>/dev/null || break
  sleep 0.1
done
((cuts >= 3)) || { cat "$work/morvane.log"; fail "the installed morvane made $cuts cuts in 20 s"; }
echo "deb_test: the installed morvane cut the installed simulator $cuts times"
kill -TERM "$morvane_pid"
wait "$morvane_pid" 2>/dev/null
morvane_pid=""
[[ -f $work/home/switcher_config.json ]] || fail "no switcher_config.json in the working folder"

# 4. Removed, nothing of the package stays: every file it listed is gone.
dpkg -L morvane >"$work/files"
DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq morvane >/dev/null 2>&1 || fail "apt-get purge"
installed=0
left=$(while read -r f; do [[ -f $f || -L $f ]] && echo "$f"; done <"$work/files")
[[ -z $left ]] || fail "files left after removal: $left"
[[ ! -d /usr/share/doc/morvane ]] || fail "/usr/share/doc/morvane left after removal"
echo "deb_test: passed"
