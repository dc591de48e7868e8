#!/usr/bin/env bash
# Time from starting the morvane program to its main window being shown, on a
# virtual X display (Xvfb), over repeated runs with hyperfine (median printed).
#   bench/startup_time.sh [build/bin] [runs]
# Installs xvfb, xdotool and hyperfine with apt when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
runs=${2:-15}

need=()
for tool in Xvfb:xvfb xdotool:xdotool hyperfine:hyperfine; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool#*:}")
done
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1

# One run: start morvane in an empty working directory and wait until a visible
# window titled "Morvane" exists (polled every 5 ms), then close it.
cat >"$work/once.sh" <<ONCE
#!/usr/bin/env bash
cd "$work"
"$bin/morvane" >/dev/null 2>&1 &
pid=\$!
until DISPLAY=$display xdotool search --onlyvisible --name '^Morvane\$' >/dev/null 2>&1; do
  kill -0 \$pid 2>/dev/null || { echo "morvane ended before showing its window" >&2; exit 1; }
  sleep 0.005
done
kill -TERM \$pid; wait \$pid || true
ONCE
chmod +x "$work/once.sh"

DISPLAY=$display QT_QPA_PLATFORM=xcb hyperfine --warmup 2 --runs "$runs" --export-json "$work/result.json" \
  "$work/once.sh"
python3 - "$work/result.json" <<'PY'
import json, statistics, sys
times = json.load(open(sys.argv[1]))["results"][0]["times"]
print(f"start to first shown window (includes closing it): median {statistics.median(times)*1000:.0f} ms, "
      f"min {min(times)*1000:.0f} ms, max {max(times)*1000:.0f} ms over {len(times)} runs")
PY
