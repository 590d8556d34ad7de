#!/usr/bin/env bash
# Installs what the game needs, builds it and plays it in a window.
# Extra arguments go to the game (e.g. --window 720x1280).
#
# --web: builds the web version and serves it at http://127.0.0.1:8080/ instead.
#   --host ADDRESS  listen on ADDRESS too (0.0.0.0: every network the machine is on), for
#                   a phone on the same network; --port N  another port.
# --board: also builds and starts a local board (hoplark-board on 127.0.0.1 with SQLite in
#   build/board-data) and points the game at it; the board stops when the game ends. A board
#   already running there (another play.sh --board) is joined instead.
# --board --web: the board, the page pointed at it (http://127.0.0.1:8080/?board=...) and,
#   when there is a display, a desktop window on the same board: two games, one leaderboard.
#   Ctrl-C stops them all.
# --board-port N: the local board's port (default 8470, or $HOPLARK_BOARD_PORT); implies --board.
set -euo pipefail
cd "$(dirname "$0")/.."
with_board=0
web=0
board_port="${HOPLARK_BOARD_PORT:-8470}"
while [ $# -gt 0 ]; do
  case "$1" in
  --board) with_board=1; shift ;;
  --web) web=1; shift ;;
  --board-port)
    [ $# -ge 2 ] || { echo "play.sh: --board-port needs a value" >&2; exit 2; }
    board_port="$2"; with_board=1; shift 2 ;;
  *) break ;;
  esac
done
if [ "$with_board" = 1 ] && { ! [[ "$board_port" =~ ^[0-9]+$ ]] || [ "$board_port" -lt 1 ] ||
  [ "$board_port" -gt 65535 ]; }; then
  echo "play.sh: the board's port is a number from 1 to 65535, got \"$board_port\"" >&2
  exit 2
fi
web_port=8080
web_host=127.0.0.1

serve=()
if [ "$web" = 1 ]; then
  while [ $# -gt 0 ]; do
    case "$1" in
    --host | --port)
      [ $# -ge 2 ] || { echo "play.sh: $1 needs a value" >&2; exit 2; }
      serve+=("$1" "$2")
      [ "$1" = --port ] && web_port="$2"
      [ "$1" = --host ] && web_host="$2"
      shift 2
      ;;
    *) echo "play.sh --web: unknown option $1 (known: --host ADDRESS, --port N)" >&2; exit 2 ;;
    esac
  done
fi
# The address a phone opens: the one given, or for every network (0.0.0.0) the machine's
# first. The board then listens there too and answers the page from that origin.
public_host=127.0.0.1
case "$web_host" in
127.0.0.1 | localhost) ;;
0.0.0.0) public_host="$(hostname -I 2>/dev/null | awk '{print $1}')"
  [ -n "$public_host" ] || { echo "play.sh: this machine has no network address for a phone" >&2; exit 2; } ;;
*) public_host="$web_host" ;;
esac
board_host=127.0.0.1
[ "$public_host" != 127.0.0.1 ] && board_host="$web_host"
board_url="http://$public_host:$board_port"

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT

board_answers() {
  python3 - "$board_url" <<'PY'
import sys, urllib.request
try:
    urllib.request.urlopen(sys.argv[1] + "/v1/board", timeout=1).read()
except Exception:
    sys.exit(1)
PY
}

native_targets=()
if [ "$web" = 0 ] || [ "$with_board" = 1 ]; then
  bash tools/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  native_targets+=(hoplark)
  [ "$with_board" = 1 ] && native_targets+=(hoplark-board)
  ninja -C build "${native_targets[@]}"
fi

if [ "$with_board" = 1 ]; then
  if board_answers; then
    echo "board: joining the one running at $board_url" >&2
  else
    # The page's origin may call it: the board answers browsers from that page only.
    build/hoplark-board --host "$board_host" --port "$board_port" --data build/board-data \
      --allow-origin "http://$public_host:$web_port" >build/board.log 2>&1 &
    board_pid=$!
    pids+=("$board_pid")
    for _ in $(seq 50); do
      grep -q "listening" build/board.log 2>/dev/null && break
      kill -0 "$board_pid" 2>/dev/null || { cat build/board.log >&2; exit 1; }
      sleep 0.1
    done
    echo "board: $board_url (log in build/board.log, data in build/board-data)" >&2
  fi
fi

if [ "$web" = 1 ]; then
  bash tools/web_build.sh page
  if [ "$with_board" = 1 ]; then
    echo "open http://$public_host:$web_port/?board=$board_url to play on the board" >&2
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
      build/hoplark --board "$board_url" &
      pids+=($!)
      echo "desktop: a window plays on the same board" >&2
    else
      echo "desktop: no display here; 'bash tools/play.sh --board' elsewhere on this machine joins the board" >&2
    fi
  fi
  python3 tools/serve_web.py build-web/page "${serve[@]}" &
  pids+=($!)
  wait "${pids[-1]}"
  exit
fi

args=("$@")
if [ "$with_board" = 1 ]; then args+=(--board "$board_url"); fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: playing headless with the built-in player instead." >&2
  build/hoplark --headless --autoplay --runs 3 "${args[@]}"
  exit
fi
build/hoplark "${args[@]}"
