#!/usr/bin/env bash
# Takes the standard screenshot set into docs/screenshots/ (or the folder given) under Xvfb.
# Every picture comes from a fixed seed, the built-in player or scripted input, and a fresh
# data directory; with --screenshot the game runs on a simulated clock, so each picture is the
# same on every run. The frames were found with headless traces of the same seeds
# (build/hoplark --headless --autoplay --trace FILE --trace-every K).
# With --web, the page too (build-web/page, built by tools/web_build.sh page) in Chromium.
# Usage: bash tools/screenshots.sh [--web] [OUT_DIR]; HOPLARK_GAME=PATH takes the pictures with
# another build of the game (one of an earlier commit, for pictures before a change).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
web=0
if [ "${1:-}" = --web ]; then
  web=1
  shift
fi
out="${1:-$root/docs/screenshots}"
game="${HOPLARK_GAME:-$root/build/hoplark}"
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
  xvfb-run -a -s '-screen 0 1920x1920x24' "$game" --data-dir "$data" --frames "$frames" \
    --screenshot "$out/$name.png" "$@" 2> "$work/$name.log" ||
    { cat "$work/$name.log" >&2; echo "error: $name failed" >&2; exit 1; }
  echo "$out/$name.png"
}

# Seed 3, the built-in player: first landing at frame 400, a perfect one at 1620, the bonus
# spin created at about frame 3395, the run over at frame 62344 with 399 m.
shot splash 200 ''
shot run-start 240 '' --scene game --seed 3
shot landing 440 '' --scene game --seed 3 --autoplay
shot landing-perfect 1660 '' --scene game --seed 3 --autoplay
shot bonus-spin 3790 '' --scene game --seed 3 --autoplay
shot bonus-reward 4320 '' --scene game --seed 3 --autoplay
# Seed 330 climbs past 999 m at about frame 161700.
shot climb-999m 161700 '' --scene game --seed 330 --autoplay
# Seed 3's run ends at the left edge: the bird carried into the rapids, then the death's flash.
shot side-death-rapids 62300 '' --scene game --seed 3 --autoplay
shot side-death-flash 62350 '' --scene game --seed 3 --autoplay
# The side death at frame 62343: the bird swept off past the edge, then the panel coming in
# over the HUD.
shot side-death-sweep 62365 '' --scene game --seed 3 --autoplay
shot panel-coming-in 62390 '' --scene game --seed 3 --autoplay
# Seed 2: the bird landing as the gauge fills, by the bonus wheel (created at frame 4775);
# then high in a section, above the newest section the run has added, and in the bonus climb.
shot bonus-wheel-landing 4830 '' --scene game --seed 2 --autoplay
shot section-top 4160 '' --scene game --seed 2 --autoplay
shot bonus-climb-top 6640 '' --scene game --seed 2 --autoplay
# Game over: a new best from nothing stored, and a run below a stored best of 5000.
shot game-over-new-best 62680 '' --scene game --seed 3 --autoplay
shot title-panel 62680 '{"TpScre": 5000}' --scene game --seed 3 --autoplay
# The leaderboard, pressed from the panel after a run from the splash scene (signed in): ten
# stored scores with fixed dates, all above the run's 144 m (seed 3 from the splash ends at
# frame 26930), so the picture holds no date of today.
mkdir -p "$work/leaderboard"
python3 - "$work/leaderboard/leaderboard.json" "$root/settings/deployment.json" <<'PY'
import json, sys
board_id = json.load(open(sys.argv[2]))["leaderboardId"]
scores = [123456, 10479, 1566, 999, 825, 735, 722, 678, 608, 505]
best = [{"date": "2026-12-%02d" % (i + 1), "run": i + 1, "score": s} for i, s in enumerate(scores)]
board = {"boards": {board_id: {"best": best, "runs": len(scores)}}}
json.dump(board, open(sys.argv[1], "w"), indent=2)
PY
printf '27040 press UI_Rank\n' > "$work/rank.txt"
shot leaderboard 27160 '{"TpScre": 123456}' --seed 3 --autoplay --input "$work/rank.txt"
shot house-ad 62800 '{"AdCntr": 3}' --scene game --seed 3 --autoplay

# Watching a best run: a board of its own on a free port, a run of scripted taps sent to it,
# and that run watched from another data directory. The board draws its own seeds, so this
# picture is of another run each time.
if [ -x "$root/build/hoplark-board" ]; then
  "$root/build/hoplark-board" --port 0 --workers 1 --data "$work/board" > "$work/board.log" 2>&1 &
  board=$!
  for _ in $(seq 100); do grep -q 'listening on' "$work/board.log" && break; sleep 0.1; done
  url="$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/board.log" | cut -d' ' -f3)"
  python3 - "$root/settings/deployment.json" "$url" "$work/board-settings.json" <<'PY'
import json, sys
settings = json.load(open(sys.argv[1]))
settings["boardUrl"] = sys.argv[2]
json.dump(settings, open(sys.argv[3], "w"))
PY
  seq 200 97 200000 | sed 's/$/ tap/' > "$work/taps.txt"
  mkdir -p "$work/player"
  "$game" --headless --settings "$work/board-settings.json" --data-dir "$work/player" \
    --input "$work/taps.txt" --runs 1 --seed 3 > /dev/null 2>> "$work/board.log"
  player="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["player"])' \
    "$work/player/board.json")"
  shot watching 1500 '' --settings "$work/board-settings.json" --watch-best "$player"
  kill "$board"
fi

# Every screen: seed 3's perfect landing in the 9:16 window, on 9:19.5 phones (filled edge to
# edge, more rows ahead) and on a landscape monitor (the 9:16 column on the page's colour).
for size in 540x960 390x844 360x780 1920x1080; do
  shot "screen-$size" 1660 '' --scene game --seed 3 --autoplay --window "$size"
done
shot "title-panel-390x844" 62680 '{"TpScre": 5000}' --scene game --seed 3 --autoplay --window 390x844
shot "bonus-spin-390x844" 3790 '' --scene game --seed 3 --autoplay --window 390x844

if [ "$web" = 1 ]; then
  [ -f "$root/build-web/page/hoplark.wasm" ] ||
    { echo "error: build-web/page is not built (bash tools/web_build.sh page)" >&2; exit 1; }
  port="${HOPLARK_SCREENSHOT_PORT:-8434}"
  python3 "$root/tools/serve_web.py" "$root/build-web/page" --port "$port" --quiet &
  server=$!
  trap 'kill $server; rm -rf "$work"' EXIT
  sleep 1
  (source "$root/tools/web_npm.sh" &&
    node "$root/tools/web_screenshots.mjs" "http://127.0.0.1:$port/" "$out" 2>&1)
fi