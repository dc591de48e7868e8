#!/usr/bin/env bash
# GET /status of the real program, with wrk on loopback: morvane runs offscreen, connected to
# morvane-sim with a 5-second timer (the ring animating, cuts going on), its HTTP interface on.
# Then how long one client that never finishes its request holds up the next, and a fresh client's
# GET /status under a stall attack (bench/http_stall_bench.py).
#   cmake --build build --target morvane morvane-sim morvane-config
#   bench/program_status_bench.sh [build] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
bin=$build/bin
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; [[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT

sim_port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
http_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/morvane-sim" --listen "127.0.0.1:$sim_port" >"$work/sim.log" 2>&1 &
pids+=($!)
"$bin/morvane-config" new "$work/switcher_config.json" --ip 127.0.0.1:"$sim_port" --timer 5 >/dev/null
python3 - "$work/switcher_config.json" "$http_port" <<'PY'
import json, sys
path, port = sys.argv[1], int(sys.argv[2])
config = json.load(open(path))
config.update(rest_enabled=True, rest_port=port)
json.dump(config, open(path, "w"), indent=4)
PY
(cd "$work" && QT_QPA_PLATFORM=offscreen exec "$bin/morvane" --connect >"$work/morvane.log" 2>&1) &
pids+=($!)
for _ in $(seq 100); do
  curl -s "http://127.0.0.1:$http_port/status" 2>/dev/null | grep -q '"connected": true' && break
  sleep 0.1
done
curl -s "http://127.0.0.1:$http_port/status"; echo

for connections in 1 16; do
  echo "== wrk: GET /status, $connections connection(s), ${seconds}s"
  wrk -t"$(( connections < 2 ? 1 : 2 ))" -c"$connections" -d"${seconds}s" --latency "http://127.0.0.1:$http_port/status" |
    grep -E 'Requests/sec|^ +(50|75|90|99)%|Socket errors|Non-2xx'
done

echo "== a stalled client, then GET /status"
python3 - "$http_port" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
stalled = socket.create_connection(("127.0.0.1", port))
stalled.sendall(b"GET /sta")
time.sleep(0.05)
start = time.monotonic()
client = socket.create_connection(("127.0.0.1", port))
client.sendall(b"GET /status HTTP/1.0\r\n\r\n")
answer = b""
while chunk := client.recv(4096):
    answer += chunk
status_line = answer.split(b"\r\n", 1)[0].decode()
print(f"answered after {time.monotonic() - start:.3f} s: {status_line}")
PY
echo "== stall attack: 200 connections sending a byte a second, 1000 sending nothing"
python3 "$root/bench/http_stall_bench.py" "$http_port" --slow 200 --idle 1000 --samples 300 --seconds 60

echo "== cuts during the run: $(grep -c 'Program input changed to' "$work/morvane.log" || true)"
