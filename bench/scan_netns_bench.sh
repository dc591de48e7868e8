#!/usr/bin/env bash
# Wall time of `morvane-atem scan` over a /24, inside network namespaces built
# here and removed on exit: once with no switcher on the network, once with
# two (morvane-sim at .9 and .10). Needs root and iproute2.
#
# Usage: scan_netns_bench.sh BIN_DIR [RUNS]   (BIN_DIR holds morvane-atem and morvane-sim)
set -uo pipefail

bin=${1:?usage: scan_netns_bench.sh BIN_DIR [RUNS]}
runs=${2:-3}
[[ $(id -u) -eq 0 ]] || { echo "needs root to build network namespaces" >&2; exit 77; }
command -v ip >/dev/null 2>&1 || { echo "needs iproute2 (ip)" >&2; exit 77; }

tag=$(printf '%05d%03d' $(($$ % 100000)) $((RANDOM % 1000)))
A=mvbench-a-$tag
B=mvbench-b-$tag
sims=()
made=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null; done
    for ns in "${made[@]}"; do ip netns del "$ns" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

set -e
for ns in "$A" "$B"; do
    ip netns add "$ns"
    made+=("$ns")
    ip -n "$ns" link set lo up
done
ip link add mxa"$tag" netns "$A" type veth peer name mxb"$tag" netns "$B"
ip -n "$A" addr add 10.77.3.20/24 dev mxa"$tag"
ip -n "$A" link set mxa"$tag" up
ip -n "$A" route add default via 10.77.3.1 dev mxa"$tag"
ip -n "$B" link set mxb"$tag" up
set +e

time_scans() {
    local label=$1 times=() t0 t1
    for _ in $(seq "$runs"); do
        t0=$(date +%s.%N)
        ip netns exec "$A" "$bin/morvane-atem" scan >/dev/null 2>&1
        t1=$(date +%s.%N)
        times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')")
    done
    echo "$label: ${times[*]} s"
}

time_scans "scan of 10.77.3.0/24, no switcher"

for address in 10.77.3.9 10.77.3.10; do
    ip -n "$B" addr add "$address"/24 dev mxb"$tag"
    ip netns exec "$B" "$bin/morvane-sim" --listen "$address:9910" </dev/null >/dev/null 2>&1 &
    sims+=($!)
done
sleep 0.5
time_scans "scan of 10.77.3.0/24, two switchers"
