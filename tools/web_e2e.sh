#!/usr/bin/env bash
# The web page's end-to-end tests: builds the page, and the native game and board the board
# test plays beside it, then drives the page in Debian's Chromium through playwright-core
# (from npm, cached outside the repository) in a phone-sized touch context. Two lanes side by
# side: the memory test (two minutes of play by design) in one, the other test files one
# after the other in the other; each lane's lines carry its name, and the script fails if
# either lane does. Usage: bash tools/web_e2e.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/install-deps.sh --web --browser
bash tools/web_build.sh page
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C build -j "${HOPLARK_JOBS:-$(nproc)}" hoplark hoplark-board
source tools/web_npm.sh
rest=()
for file in tests/web/*_test.mjs; do
  [ "$file" = tests/web/memory_test.mjs ] || rest+=("$file")
done
(node --test tests/web/memory_test.mjs 2>&1 | sed -u 's/^/[memory] /') &
memory_lane=$!
rest_status=0
node --test --test-concurrency=1 "${rest[@]}" 2>&1 | sed -u 's/^/[rest] /' || rest_status=$?
memory_status=0
wait "$memory_lane" || memory_status=$?
if [ "$rest_status" -ne 0 ] || [ "$memory_status" -ne 0 ]; then
  echo "web_e2e: failed: the memory lane ($memory_status), the other files' lane ($rest_status)" >&2
  exit 1
fi
