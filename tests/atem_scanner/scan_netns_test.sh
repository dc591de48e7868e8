#!/usr/bin/env bash
# Runs the real network scan inside network namespaces built here and removed
# on every exit; the machine's own networks are never touched.
#
#   A  "the computer": 10.77.3.20/16 on a veth to B with a default route over
#      it, plus 10.88.0.20/24 on a second veth to B (no route beyond it)
#   B  switchers (morvane-sim) at 10.77.3.9 (named) and 10.77.3.10 (blank
#      name), and decoys that a scan must not find: 10.77.4.9 (same /16,
#      another /24) and 10.88.0.9 (the interface without the default route)
#   C  loopback only: no route at all
#
# Usage: scan_netns_test.sh BIN_DIR   (holds morvane-atem, morvane-sim, scan_netns_probe)
# Exit 77 (skipped) where namespaces cannot be built.
set -uo pipefail

bin=${1:?usage: scan_netns_test.sh BIN_DIR}

skip() {
    echo "############################################################" >&2
    echo "SKIPPED: $*" >&2
    echo "############################################################" >&2
    exit 77
}

[[ $(id -u) -eq 0 ]] || skip "the namespace scan test needs root"
host_netns=$(readlink /proc/self/ns/net) || skip "cannot read this process's network namespace"
command -v ip >/dev/null 2>&1 || skip "the namespace scan test needs iproute2 (ip)"

tag=$(printf '%05d%03d' $(($$ % 100000)) $((RANDOM % 1000)))
A=mvscan-a-$tag
B=mvscan-b-$tag
C=mvscan-c-$tag
work=$(mktemp -d)
sims=()
made=()

cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null; done
    for ns in "${made[@]}"; do ip netns del "$ns" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

for ns in "$A" "$B" "$C"; do
    ip netns add "$ns" 2>"$work/err" || skip "cannot create network namespaces here: $(cat "$work/err")"
    made+=("$ns")
    ip -n "$ns" link set lo up
done

set -e
ip link add mva"$tag" netns "$A" type veth peer name mvb"$tag" netns "$B"
ip link add mwa"$tag" netns "$A" type veth peer name mwb"$tag" netns "$B"
ip -n "$A" addr add 10.77.3.20/16 dev mva"$tag"
ip -n "$A" addr add 10.88.0.20/24 dev mwa"$tag"
ip -n "$A" link set mva"$tag" up
ip -n "$A" link set mwa"$tag" up
ip -n "$A" route add default via 10.77.0.1 dev mva"$tag"
for address in 10.77.3.9 10.77.3.10 10.77.4.9; do
    ip -n "$B" addr add "$address"/16 dev mvb"$tag"
done
ip -n "$B" addr add 10.88.0.9/24 dev mwb"$tag"
ip -n "$B" link set mvb"$tag" up
ip -n "$B" link set mwb"$tag" up
set +e

start_sim() {
    local address=$1 model=$2 log="$work/sim-$1.log"
    ip netns exec "$B" "$bin/morvane-sim" --listen "$address:9910" --model "$model" </dev/null >"$log" 2>&1 &
    sims+=($!)
    for _ in $(seq 100); do
        grep -q "morvane-sim ready" "$log" && return 0
        sleep 0.05
    done
    echo "simulator at $address did not start:" >&2
    cat "$log" >&2
    exit 1
}
start_sim 10.77.3.9 "ATEM Television Studio HD"
start_sim 10.77.3.10 ""
start_sim 10.77.4.9 "ATEM Decoy Outside The 24"
start_sim 10.88.0.9 "ATEM Decoy Other Interface"

failures=0
check() {  # check NAME CONDITION-STATUS [DETAIL]
    if [[ $2 -eq 0 ]]; then
        echo "ok: $1"
    else
        echo "FAILED: $1${3:+ ($3)}"
        failures=$((failures + 1))
    fi
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# 1. The command-line scan from the computer's namespace.
t0=$(now)
ip netns exec "$A" "$bin/morvane-atem" scan >"$work/scan.out" 2>"$work/scan.err"
status=$?
t1=$(now)
echo "morvane-atem scan with two switchers took $(elapsed "$t0" "$t1") s"
expected=$(printf 'ATEM Television Studio HD [10.77.3.9]\t10.77.3.9\n10.77.3.10\t10.77.3.10')
check "scan exits 0" $status "$(cat "$work/scan.err")"
[[ "$(cat "$work/scan.out")" == "$expected" ]]
check "scan lists .9 (named) before .10 (bare address) and no decoy" $? "got: $(cat "$work/scan.out")"

# 2. The scanner itself, with its probe hook, in the same namespace.
ip netns exec "$A" env MORVANE_SCAN_NETNS=routed MORVANE_SCAN_HOST_NETNS="$host_netns" "$bin/scan_netns_probe" >"$work/probe.out" 2>&1
status=$?
grep -E '^\[ +\] scan' "$work/probe.out"
check "scanner probes .1-.254 minus own and reports once" $status "$(tail -n 30 "$work/probe.out")"

# 3. No route at all: nothing found, at once.
t0=$(now)
ip netns exec "$C" "$bin/morvane-atem" scan >"$work/none.out" 2>"$work/none.err"
status=$?
t1=$(now)
echo "morvane-atem scan without a route took $(elapsed "$t0" "$t1") s"
[[ $status -eq 1 && ! -s "$work/none.out" ]] && grep -q "no switcher found" "$work/none.err"
check "scan without a route finds nothing" $? "status $status: $(cat "$work/none.err")"

ip netns exec "$C" env MORVANE_SCAN_NETNS=noroute MORVANE_SCAN_HOST_NETNS="$host_netns" "$bin/scan_netns_probe" >"$work/probe-none.out" 2>&1
status=$?
grep -E '^\[ +\] scan' "$work/probe-none.out"
check "scanner without a route completes once, empty, without probes" $status \
    "$(tail -n 30 "$work/probe-none.out")"

echo "$((4 - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
