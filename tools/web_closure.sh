# Sourced by web_build.sh: the closure compiler that minifies the page's script, from npm into
# the web cache (once), run by the machine's Java. Debian's emscripten names a
# `closure-compiler` it does not ship; 20220104 is the release emscripten 3.1.6 was made with.
web_cache="${HOPLARK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hoplark-web}"
closure_version=20220104.0.0
closure_dir="$web_cache/npm-closure"
if [ ! -f "$closure_dir/node_modules/google-closure-compiler-java/compiler.jar" ] ||
  ! grep -q "\"version\": \"$closure_version\"" \
    "$closure_dir/node_modules/google-closure-compiler-java/package.json"; then
  mkdir -p "$closure_dir"
  npm install --prefix "$closure_dir" --no-audit --no-fund --silent \
    "google-closure-compiler-java@$closure_version"
fi
export HOPLARK_CLOSURE_JAR="$closure_dir/node_modules/google-closure-compiler-java/compiler.jar"
export EM_CLOSURE_COMPILER="$root/tools/closure_compiler.sh"
