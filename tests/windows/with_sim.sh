#!/usr/bin/env bash
# with_sim.sh <morvane-sim> -- <command...>
# Runs <command> beside a morvane-sim of its own on 127.0.0.1 (ephemeral switcher and
# control ports) and passes their addresses in the environment:
#   MORVANE_SIM          127.0.0.1:PORT, the switcher
#   MORVANE_SIM_CONTROL  the loopback TCP port of its line commands (cut, restart, state, ...)
# Used for the Windows tests under Wine, which cannot start a Linux program themselves.
# Exits with the command's status; the simulator is stopped in every case.
set -uo pipefail
sim=${1:-}
if [[ -z "$sim" || ! -x "$sim" ]]; then
  echo "with_sim.sh: no morvane-sim program at '${sim}' (a cross build needs -DMORVANE_NATIVE_SIM=...)" >&2
  exit 1
fi
shift
[[ "${1:-}" == "--" ]] && shift

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Standard input from /dev/null: the simulator reads its line commands only from the control port.
"$sim" --listen 127.0.0.1:0 --control 0 </dev/null >"$out" 2>&1 &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
}
trap 'stop_sim; rm -f "$out"' EXIT

ready=""
for _ in $(seq 1 200); do
  ready=$(grep -m1 '^morvane-sim ready on ' "$out")
  [[ -n "$ready" ]] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if [[ ! "$ready" =~ ready\ on\ ([0-9.]+:[0-9]+).*control\ port\ ([0-9]+) ]]; then
  echo "with_sim.sh: morvane-sim did not become ready; it printed:" >&2
  cat "$out" >&2
  exit 1
fi
export MORVANE_SIM=${BASH_REMATCH[1]} MORVANE_SIM_CONTROL=${BASH_REMATCH[2]}
echo "with_sim.sh: $ready"
"$@"
status=$?
if [[ $status -ne 0 ]]; then
  echo "with_sim.sh: the simulator's output:"
  cat "$out"
fi
exit $status
