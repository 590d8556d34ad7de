#!/usr/bin/env bash
# The whole-series figure: frames per second of the built-in player's seeded series at skill
# 1 and 0.5, three times each, as min / median / max.
# usage: bench/series_speed.sh [RUNS [REPETITIONS]]   (defaults: 200 runs, 3 repetitions)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200}"
repetitions="${2:-3}"
binary="${HOPLARK_BINARY:-build/hoplark}"
[ -x "$binary" ] || { echo "error: $binary is not built (ninja -C build)" >&2; exit 1; }
for skill in 1 0.5; do
  figures=()
  for ((i = 0; i < repetitions; ++i)); do
    line="$("$binary" --headless --autoplay --runs "$runs" --seed 1 --autoplay-skill "$skill" \
      2>&1 >/dev/null | grep '^speed:')"
    figures+=("$(sed -E 's/.* ([0-9]+) frames per second.*/\1/' <<<"$line")")
  done
  sorted=($(printf '%s\n' "${figures[@]}" | sort -n))
  echo "skill $skill, $runs runs: frames/s min ${sorted[0]}, median ${sorted[$((repetitions / 2))]}, max ${sorted[$((repetitions - 1))]} (${figures[*]})"
done
