#!/usr/bin/env bash
# The web page's end-to-end test: builds the page, then drives it in Debian's Chromium
# through playwright-core (from npm, cached outside the repository) in a phone-sized touch
# context. Usage: bash tools/web_e2e.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/install-deps.sh --web --browser
bash tools/web_build.sh page
source tools/web_npm.sh
node --test tests/web/
