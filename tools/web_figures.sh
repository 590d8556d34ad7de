#!/usr/bin/env bash
# Measures the web page (transfer size, first picture, pictures and CPU in headless
# Chromium) and the desktop's CPU at 300 logic frames per second drawing at the display's
# refresh under Xvfb. A measurement, not a test: it prints figures for docs/figures.md.
# Usage: bash tools/web_figures.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/web_build.sh page >/dev/null
port="${HOPLARK_FIGURES_PORT:-8432}"
python3 tools/serve_web.py build-web/page --port "$port" --quiet &
server=$!
trap 'kill $server' EXIT
sleep 1
echo "## The web page (build-web/page, $(grep -o 'HOPLARK_WEB_OPTIMIZE:STRING=.*' build-web/CMakeCache.txt | cut -d= -f2))"
echo
echo "| part | bytes | gzipped |"
echo "|---|---:|---:|"
# Gzipped as the server sends it: the build's zopfli copy where there is one.
for f in build-web/page/*; do
  case "$f" in *.gz) continue ;; esac
  if [ -f "$f.gz" ]; then zipped=$(stat -c %s "$f.gz"); else zipped=$(gzip -9c "$f" | wc -c); fi
  printf "| %s | %d | %d |\n" "$(basename "$f")" "$(stat -c %s "$f")" "$zipped"
done
echo
(source tools/web_npm.sh &&
  node tools/web_figures.mjs "http://127.0.0.1:$port/" docs/screenshots/web-phone.png)

echo
echo "## The desktop under Xvfb: logic at 300 frames per second, pictures at the refresh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build hoplark >/dev/null
xvfb-run -a -s "-screen 0 1080x1920x24" build/hoplark --scene game --autoplay --frames 6000 \
  --figures --data-dir "$(mktemp -d)" 2>&1 | grep '^figures:'
