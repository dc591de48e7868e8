#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine, builds Morvane and starts it beside a
# simulated switcher, in a demo working directory whose configuration points at
# the simulator with a short timer. Morvane connects at once (--connect) and
# starts cutting; closing the window stops the simulator too. Arguments given
# to the script go to morvane in place of --connect: `./scripts/run.sh --`
# opens the window without connecting, to press Connect yourself.
# `./scripts/run.sh --talk` makes the simulator an ATEM Mini whose meters play a
# conversation over and over (sim/talks/panel.talk): tick "Follow the speaker".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target morvane morvane-sim morvane-atem morvane-config

demo="$root/demo"
mkdir -p "$demo"
if [[ ! -f "$demo/switcher_config.json" ]]; then
  # The simulator's address and a 5-second timer in every preset.
  "$build/bin/morvane-config" new "$demo/switcher_config.json" --ip 127.0.0.1 --timer 5
fi

sim_args=()
if [[ ${1:-} == --talk ]]; then
  shift
  # The conversation, repeated for a few hours.
  awk '!/^#/ && NF == 3 { for (r = 0; r < 300; ++r) printf "%.1f %s %s\n", $1 + 55 * r, $2, $3 }' \
    "$root/sim/talks/panel.talk" | sort -n -s -k1,1 >"$demo/panel.talk"
  sim_args=(--model "ATEM Mini" --talk "$demo/panel.talk")
fi

"$build/bin/morvane-sim" --listen 127.0.0.1:9910 "${sim_args[@]}" </dev/null >"$demo/simulator.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null; true' EXIT
echo "Simulated switcher on 127.0.0.1 (its log: demo/simulator.log)."

cd "$demo"
if [[ $# -eq 0 ]]; then
  echo "Morvane connects to it by itself and cuts every few seconds."
  set -- --connect
fi
"$build/bin/morvane" "$@"
