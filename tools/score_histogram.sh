#!/usr/bin/env bash
# Plays many runs with the built-in player at two skills and draws the score distribution.
#   bash tools/score_histogram.sh [RUNS] [OUT.png]
# Needs gnuplot (installed from Debian's gnuplot-nox when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-1000}"
out="${2:-docs/score-histogram.png}"
if ! command -v gnuplot >/dev/null; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends gnuplot-nox >/dev/null
fi
[ -x build/hoplark ] || { cmake -S . -B build -G Ninja >/dev/null && ninja -C build hoplark; }
work="$(mktemp -d)"
for skill in 1 0.8; do
  if [ -n "${HISTOGRAM_INPUT_DIR:-}" ] && [ -f "$HISTOGRAM_INPUT_DIR/hist-$skill.txt" ]; then
    cp "$HISTOGRAM_INPUT_DIR/hist-$skill.txt" "$work/runs-$skill.txt"
  else
    build/hoplark --headless --autoplay --autoplay-skill "$skill" --runs "$runs" --seed 1 --scene game \
      --data-dir "$work/data-$skill" > "$work/runs-$skill.txt"
  fi
  sed -n 's/^run [0-9]*: score \([0-9]*\),.*/\1/p' "$work/runs-$skill.txt" > "$work/scores-$skill.txt"
  grep '^summary' "$work/runs-$skill.txt" | sed "s/^/skill $skill: /"
done
gnuplot <<PLOT
set terminal pngcairo size 1200,700 font "DejaVu Sans,13"
set output "$out"
set title "Scores of the built-in player, $runs runs each"
set xlabel "score (m)"
set ylabel "runs"
set style fill solid 0.75 border -1
set grid ytics
binwidth = 20
bin(x) = binwidth * floor(x / binwidth) + binwidth / 2.0
set boxwidth binwidth * 0.45
set xrange [0:*]
plot "$work/scores-1.txt" using (bin(\$1) - binwidth * 0.22):(1) smooth frequency with boxes lc rgb "#f2a65a" title "skill 1", \
     "$work/scores-0.8.txt" using (bin(\$1) + binwidth * 0.22):(1) smooth frequency with boxes lc rgb "#3fb8af" title "skill 0.8"
PLOT
echo "wrote $out"
rm -rf "$work"
