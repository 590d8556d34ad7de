#!/usr/bin/env bash
# Memory over a long seeded series of the built-in player: the resident set after runs at a
# tenth, a quarter, half, three quarters and all of the series, its spread from the first of
# those on, and the peak. usage: bench/series_memory.sh [RUNS [SKILL]] (1000, 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-1000}"
skill="${2:-1}"
binary="${HOPLARK_BINARY:-build/hoplark}"
[ -x "$binary" ] || { echo "error: $binary is not built (ninja -C build)" >&2; exit 1; }
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# Line-buffered, so that the runs counted are the runs played when the sample is taken; one
# run more than asked, so that the last sample too is taken while a run plays, not while the
# program winds down.
stdbuf -oL "$binary" --headless --autoplay --runs "$((runs + 1))" --seed 1 --autoplay-skill "$skill" \
  >"$out" 2>/dev/null &
pid=$!
checkpoints=($((runs / 10)) $((runs / 4)) $((runs / 2)) $((runs * 3 / 4)) "$runs")
next=0
peak=0
low=""
high=0
last=""
while kill -0 "$pid" 2>/dev/null; do
  status="$(cat "/proc/$pid/status" 2>/dev/null || true)"
  rss="$(awk '/^VmRSS/ {print $2}' <<<"$status")"
  hwm="$(awk '/^VmHWM/ {print $2}' <<<"$status")"
  [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak="$hwm"
  done_runs="$(grep -c '^run ' "$out" || true)"
  if [ -n "$rss" ]; then
    if [ "$done_runs" -ge "${checkpoints[0]}" ] && [ "$done_runs" -le "$runs" ]; then
      [ -z "$low" ] || [ "$rss" -lt "$low" ] && low="$rss"
      [ "$rss" -gt "$high" ] && high="$rss"
      last="after run $done_runs: resident $rss kB"
    fi
    if [ "$next" -lt "${#checkpoints[@]}" ] && [ "$done_runs" -ge "${checkpoints[$next]}" ]; then
      echo "after run $done_runs: resident $((rss / 1024)) MB ($rss kB)"
      while [ "$next" -lt "${#checkpoints[@]}" ] && [ "$done_runs" -ge "${checkpoints[$next]}" ]; do
        next=$((next + 1))
      done
    fi
  fi
  sleep 0.05
done
wait "$pid"
[ -n "$last" ] && echo "last sample, $last"
[ -n "$low" ] && echo "from run ${checkpoints[0]} on: resident $low to $high kB (spread $((high - low)) kB)"
echo "peak resident over $((runs + 1)) runs at skill $skill: $((peak / 1024)) MB ($peak kB)"
