#!/usr/bin/env bash
# The whole-series figure: frames per second of the built-in player's seeded series at skill
# 1 and 0.5, three times each, as min / median / max, by the clock and by processor time.
# usage: bench/series_speed.sh [RUNS [REPETITIONS]]   (defaults: 200 runs, 3 repetitions)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200}"
repetitions="${2:-3}"
binary="${HOPLARK_BINARY:-build/hoplark}"
[ -x "$binary" ] || { echo "error: $binary is not built (ninja -C build)" >&2; exit 1; }
summary() { # label, figures...
  local label="$1"
  shift
  local sorted=($(printf '%s\n' "$@" | sort -n))
  echo "$label min ${sorted[0]}, median ${sorted[$(($# / 2))]}, max ${sorted[$(($# - 1))]} ($*)"
}
for skill in 1 0.5; do
  wall=()
  cpu=()
  for ((i = 0; i < repetitions; ++i)); do
    line="$("$binary" --headless --autoplay --runs "$runs" --seed 1 --autoplay-skill "$skill" \
      2>&1 >/dev/null | grep '^speed:')"
    wall+=("$(sed -E 's/.* ([0-9]+) frames per second.*/\1/' <<<"$line")")
    cpu+=("$(sed -E 's/.* ([0-9]+) frames per CPU-second.*/\1/' <<<"$line")")
  done
  summary "skill $skill, $runs runs: frames/s" "${wall[@]}"
  summary "skill $skill, $runs runs: frames/CPU-s" "${cpu[@]}"
done
