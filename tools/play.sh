#!/usr/bin/env bash
# Installs what the game needs, builds it and plays it in a window.
# Extra arguments go to the game (e.g. --window 720x1280).
#
# With --web: builds the web version and serves it at http://127.0.0.1:8080/ instead.
#   --host ADDRESS  listen on ADDRESS too (0.0.0.0: every network the machine is on), for
#                   a phone on the same network; --port N  another port.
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
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build hoplark
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: playing headless with the built-in player instead." >&2
  exec build/hoplark --headless --autoplay --runs 3 "$@"
fi
exec build/hoplark "$@"
