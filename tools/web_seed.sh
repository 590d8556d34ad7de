#!/usr/bin/env bash
# Writes tools/web_seeds/NAME.cmake, the check results tools/web_deps.sh gives the configure
# of the web library NAME, from a real configure with every check, then builds the libraries
# again with the seeds and stops unless both installs are the same, byte for byte.
# Run it when emscripten, Debian's source of the library or its options change: until then,
# web_deps.sh finds the seed's key differs and runs every check.
# Usage: bash tools/web_seed.sh [NAME...]       (default: sdl2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
names="${*:-sdl2}"
usual="${HOPLARK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hoplark-web}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Both builds in the same folder: the installed CMake files name their prefix.
cache="$work/cache"
mkdir -p "$cache"
# Debian's sources from the usual cache where they are, rather than fetched again.
[ ! -d "$usual/src" ] || cp -a "$usual/src" "$cache/src"

echo "web seed: a real configure of $names, every check run" >&2
HOPLARK_WEB_CACHE="$cache" HOPLARK_WEB_SEED_WRITE="$names" bash "$root/tools/web_deps.sh" >/dev/null
mv "$cache/prefix" "$work/real"
rm -rf "$cache/build"
echo "web seed: again with the seeds" >&2
HOPLARK_WEB_CACHE="$cache" bash "$root/tools/web_deps.sh" >/dev/null
for name in $names; do
  grep -q "^set(" "$root/tools/web_seeds/$name.cmake"
  if grep -qE '^-- (Performing Test|Looking for) ' "$cache/build/$name.log"; then
    echo "web seed: $name's configure with the seed still ran checks:" >&2
    grep -E '^-- (Performing Test|Looking for) ' "$cache/build/$name.log" | head >&2
    exit 1
  fi
done
if ! diff -r --exclude='.built-*' "$work/real" "$cache/prefix"; then
  echo "web seed: the libraries built with the seeds differ from those of the real configure" >&2
  exit 1
fi
echo "web seed: the same install with and without the seeds ($(find "$work/real" -type f | wc -l) files, SDL_config.h among them)" >&2
