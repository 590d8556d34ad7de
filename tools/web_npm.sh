# Sourced: playwright-core from npm in the web cache (once), on NODE_PATH. It drives the
# system's Chromium and downloads no browser of its own.
web_cache="${HOPLARK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hoplark-web}"
playwright_version=1.49.1
if [ ! -f "$web_cache/npm/node_modules/playwright-core/package.json" ] ||
  ! grep -q "\"version\": \"$playwright_version\"" "$web_cache/npm/node_modules/playwright-core/package.json"; then
  mkdir -p "$web_cache/npm"
  npm install --prefix "$web_cache/npm" --no-audit --no-fund --silent "playwright-core@$playwright_version"
fi
export NODE_PATH="$web_cache/npm/node_modules${NODE_PATH:+:$NODE_PATH}"
