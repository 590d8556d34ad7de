#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Safe to run again: apt skips what is already there.
# Usage: install-deps.sh [--web] [--browser]
#   --web      also the WebAssembly build (emscripten, source packages, font and image tools,
#              Java and npm for the closure compiler)
#   --browser  also the browser the page's end-to-end test drives (Chromium) and npm
set -euo pipefail
packages=(
  build-essential cmake ninja-build clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev clang-format pkg-config
  nlohmann-json3-dev libbox2d-dev
  libsdl2-dev libsdl2-image-dev libopenal-dev libstb-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth vorbis-tools
  libcpp-httplib-dev libsqlite3-dev libpqxx-dev libpq-dev postgresql libcurl4-openssl-dev zlib1g-dev
)
for group in "$@"; do
  case "$group" in
  --web)
    # Java and npm for the closure compiler (tools/web_closure.sh).
    packages+=(emscripten dpkg-dev python3 fonttools pngquant zopfli openjdk-17-jre-headless)
    command -v npm >/dev/null || packages+=(npm)
    ;;
  --browser)
    packages+=(chromium)
    # NodeSource's nodejs carries its own npm; Debian's nodejs needs the npm package.
    command -v npm >/dev/null || packages+=(npm)
    ;;
  *) echo "install-deps.sh: unknown option $group" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
