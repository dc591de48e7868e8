#!/usr/bin/env bash
# GET /status throughput and latency (median, p99) of the HTTP control server on loopback, with wrk,
# then the delay one stalled client causes. Needs wrk (Debian package `wrk`; installed here with apt
# when missing) and a build of bench_rest_server:
#   cmake --build build --target bench_rest_server && bench/rest_status_bench.sh [build] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
bench=$build/bin/bench_rest_server

if ! command -v wrk >/dev/null 2>&1; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends wrk >/dev/null
fi

coproc SERVER { exec "$bench" serve 0; }
read -r _ port <&"${SERVER[0]}"
trap 'exec {SERVER[1]}>&-; wait "$SERVER_PID" 2>/dev/null || true' EXIT

for connections in 1 16; do
  echo "== wrk: GET /status, $connections connection(s), ${seconds}s"
  wrk -t"$(( connections < 2 ? 1 : 2 ))" -c"$connections" -d"${seconds}s" --latency "http://127.0.0.1:$port/status" |
    grep -E 'Requests/sec|^ +(50|99)%|Socket errors|Non-2xx'
done

echo "== a stalled client"
"$bench" stall
