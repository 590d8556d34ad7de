#!/usr/bin/env bash
# Installs what the game needs, builds it and plays it in a window.
# Extra arguments go to the game (e.g. --window 720x1280).
#
# With --web: builds the web version and serves it at http://127.0.0.1:8080/ instead.
#   --host ADDRESS  listen on ADDRESS too (0.0.0.0: every network the machine is on), for
#                   a phone on the same network; --port N  another port.
# --board first: also builds and starts a local board (hoplark-board on 127.0.0.1 with SQLite
# in build/board-data) and points the game at it; the board stops when the game ends.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--web" ]; then
  shift
  serve=()
  while [ $# -gt 0 ]; do
    case "$1" in
    --host | --port)
      [ $# -ge 2 ] || { echo "play.sh: $1 needs a value" >&2; exit 2; }
      serve+=("$1" "$2")
      shift 2
      ;;
    *) echo "play.sh --web: unknown option $1 (known: --host ADDRESS, --port N)" >&2; exit 2 ;;
    esac
  done
  bash tools/web_build.sh page
  exec python3 tools/serve_web.py build-web/page "${serve[@]}"
fi
with_board=0
if [ "${1:-}" = "--board" ]; then
  with_board=1
  shift
fi
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(hoplark)
if [ "$with_board" = 1 ]; then targets+=(hoplark-board); fi
ninja -C build "${targets[@]}"
args=("$@")
if [ "$with_board" = 1 ]; then
  port="${HOPLARK_BOARD_PORT:-8470}"
  build/hoplark-board --host 127.0.0.1 --port "$port" --data build/board-data \
    >build/board.log 2>&1 &
  board_pid=$!
  trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    grep -q "listening" build/board.log 2>/dev/null && break
    kill -0 "$board_pid" 2>/dev/null || { cat build/board.log >&2; exit 1; }
    sleep 0.1
  done
  echo "board: http://127.0.0.1:$port (log in build/board.log, data in build/board-data)" >&2
  # The usual settings and the board's address.
  settings=build/board-settings.json
  python3 - "$port" >"$settings" <<'PY'
import json, sys
s = json.load(open("settings/deployment.json"))
s["boardUrl"] = "http://127.0.0.1:" + sys.argv[1]
print(json.dumps(s, indent=2))
PY
  args+=(--settings "$settings")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: playing headless with the built-in player instead." >&2
  build/hoplark --headless --autoplay --runs 3 "${args[@]}"
  exit
fi
build/hoplark "${args[@]}"
