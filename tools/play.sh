#!/usr/bin/env bash
# Installs what the game needs, builds it and plays it in a window.
# Extra arguments go to the game (e.g. --window 720x1280).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build hoplark
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: playing headless with the built-in player instead." >&2
  exec build/hoplark --headless --autoplay --runs 3 "$@"
fi
exec build/hoplark "$@"
