#!/usr/bin/env bash
# What following the speaker costs: the real program on a virtual X display (its meters drawn),
# connected to morvane-sim as a 40-input Constellation 8K (Fairlight) whose meters move every tenth
# of a second, following the speaker; then the same switcher without a mixer, for comparison.
# CPU share (utime + stime from /proc over the measured span) and resident memory of the program.
#   cmake --build build --target morvane morvane-sim morvane-config
#   bench/speaker_cost_bench.sh [build] [seconds]
# QT_QPA_PLATFORM=offscreen draws into memory instead, leaving out the X server's share.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-30}
bin=$build/bin
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Every input's voice moves each tenth of a second; a speaker changes every 4 s.
python3 - "$work/talk.txt" "$((seconds + 30))" <<'PY'
import random, sys
random.seed(1)
path, length = sys.argv[1], int(sys.argv[2])
with open(path, "w") as out:
    for step in range(length * 10):
        t = step / 10
        speaker = 1 + (step // 40) % 40
        for audio in range(1, 41):
            db = -14 + random.uniform(-4, 3) if audio == speaker else -55 + random.uniform(-5, 5)
            out.write(f"{t:.1f} {audio} {db:.1f}\n")
PY

run() {  # mixer label
  local mixer=$1 label=$2 port
  port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$work/$mixer"
  "$bin/morvane-sim" --listen "127.0.0.1:$port" --model "ATEM Constellation 8K" --inputs 40 \
    --mixer "$mixer" --talk "$work/talk.txt" >"$work/$mixer/sim.log" 2>&1 &
  local sim_pid=$!
  pids+=($sim_pid)
  "$bin/morvane-config" new "$work/$mixer/switcher_config.json" --ip "127.0.0.1:$port" --timer 10 >/dev/null
  python3 - "$work/$mixer/switcher_config.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
preset = config["presets"][config["active_preset"]]
preset.update(follow_speaker=True, wide_shot_input=1)
json.dump(config, open(sys.argv[1], "w"), indent=4)
PY
  (cd "$work/$mixer" && DISPLAY=$display QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb} exec "$bin/morvane" --connect >"$work/$mixer/morvane.log" 2>&1) &
  local pid=$!
  pids+=($pid)
  sleep 5
  local hz ticks0 ticks1
  hz=$(getconf CLK_TCK)
  ticks0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  ticks1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  local rss speaker_cuts
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  speaker_cuts=$(grep -c 'Speaker on input' "$work/$mixer/morvane.log" || true)
  python3 -c "print(f'$label: CPU {($ticks1 - $ticks0) / $hz / $seconds * 100:.2f} % of one core, RSS {$rss / 1024:.1f} MB, speaker cuts $speaker_cuts in {$seconds + 5} s')"
  kill "$pid" "$sim_pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

run fairlight "40-input Fairlight, levels at 10 Hz, meters drawn, following the speaker"
run none "40 inputs, no mixer (no levels)"
