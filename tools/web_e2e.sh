#!/usr/bin/env bash
# The web page's end-to-end tests: builds the page, and the native game and board the board
# test plays beside it, then drives the page in Debian's Chromium through playwright-core
# (from npm, cached outside the repository) in a phone-sized touch context, one test file
# after the other. Usage: bash tools/web_e2e.sh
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
node --test --test-concurrency=1 tests/web/
