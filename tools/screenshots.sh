#!/usr/bin/env bash
# Takes the standard screenshot set into docs/screenshots/ (or the folder given) under Xvfb.
# Every picture comes from a fixed seed, the built-in player or scripted input, and a fresh
# data directory; with --screenshot the game runs on a simulated clock, so each picture is the
# same on every run. The frames were found with headless traces of the same seeds
# (build/hoplark --headless --autoplay --trace FILE --trace-every K).
# Usage: bash tools/screenshots.sh [OUT_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/docs/screenshots}"
game="$root/build/hoplark"
[ -x "$game" ] || { echo "error: $game is not built (ninja -C build)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "error: xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shot NAME FRAMES PREFERENCES-JSON ARGS...: one picture after FRAMES frames.
shot() {
  local name="$1" frames="$2" prefs="$3"
  shift 3
  local data="$work/$name"
  mkdir -p "$data"
  [ -n "$prefs" ] && printf '%s\n' "$prefs" > "$data/preferences.json"
  xvfb-run -a -s '-screen 0 1080x1920x24' "$game" --data-dir "$data" --frames "$frames" \
    --screenshot "$out/$name.png" "$@" 2> "$work/$name.log" ||
    { cat "$work/$name.log" >&2; echo "error: $name failed" >&2; exit 1; }
  echo "$out/$name.png"
}

# Seed 3, the built-in player: first landing at frame 400, a perfect one at 1620, the bonus
# spin created at about frame 3395, the run over at frame 62344 with 399 m.
shot splash 120 ''
shot run-start 240 '' --scene game --seed 3
shot landing 440 '' --scene game --seed 3 --autoplay
shot landing-perfect 1660 '' --scene game --seed 3 --autoplay
shot bonus-spin 3790 '' --scene game --seed 3 --autoplay
shot bonus-reward 4180 '' --scene game --seed 3 --autoplay
# Seed 330 climbs past 999 m at about frame 161700.
shot climb-999m 161700 '' --scene game --seed 330 --autoplay
# Game over: a new best from nothing stored, and a run below a stored best of 5000.
shot game-over-new-best 62680 '' --scene game --seed 3 --autoplay
shot title-panel 62680 '{"TpScre": 5000}' --scene game --seed 3 --autoplay
# The leaderboard, pressed from the panel; the ad at the fourth ended run since the last.
printf '62500 press UI_Rank\n' > "$work/rank.txt"
shot leaderboard 62620 '' --scene game --seed 3 --autoplay --input "$work/rank.txt"
shot house-ad 62800 '{"AdCntr": 3}' --scene game --seed 3 --autoplay
