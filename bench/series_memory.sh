#!/usr/bin/env bash
# Memory over a long seeded series of the built-in player: the resident set after every
# hundredth run, and the peak. usage: bench/series_memory.sh [RUNS [SKILL]] (1000, 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-1000}"
skill="${2:-1}"
binary="${HOPLARK_BINARY:-build/hoplark}"
[ -x "$binary" ] || { echo "error: $binary is not built (ninja -C build)" >&2; exit 1; }
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$binary" --headless --autoplay --runs "$runs" --seed 1 --autoplay-skill "$skill" >"$out" 2>/dev/null &
pid=$!
next=100
peak=0
while kill -0 "$pid" 2>/dev/null; do
  status="$(cat "/proc/$pid/status" 2>/dev/null || true)"
  rss="$(awk '/^VmRSS/ {print $2}' <<<"$status")"
  hwm="$(awk '/^VmHWM/ {print $2}' <<<"$status")"
  [ -n "$hwm" ] && peak="$hwm"
  done_runs="$(grep -c '^run ' "$out" || true)"
  if [ -n "$rss" ] && [ "$done_runs" -ge "$next" ]; then
    echo "after run $done_runs: resident $((rss / 1024)) MB ($rss kB)"
    next=$((next + 100))
  fi
  sleep 0.2
done
wait "$pid"
echo "peak resident over $runs runs at skill $skill: $((peak / 1024)) MB ($peak kB)"
