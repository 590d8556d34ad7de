#!/usr/bin/env bash
# Builds the web version: the libraries (cached outside the repository, see web_deps.sh),
# then the page into build-web/page/, or the engine's and the game's tests as WebAssembly
# into build-web-tests/ and runs them under node.
# Usage: bash tools/web_build.sh page|tests [--build]   (--build: the tests built, not run)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
what="${1:-page}"
only_build="${2:-}"
jobs="${HOPLARK_JOBS:-$(nproc)}"
bash tools/install-deps.sh --web
source tools/web_env.sh
prefix="$(bash tools/web_deps.sh | tail -1)"
source tools/web_closure.sh
common=(-G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DHOPLARK_WERROR=ON)
case "$what" in
page)
  emcmake cmake -S . -B build-web "${common[@]}" -DCMAKE_BUILD_TYPE=Release -DHOPLARK_TESTS=OFF \
    >/dev/null
  ninja -C build-web -j "$jobs" hoplark hoplark_page_shell hoplark_page_worker
  echo "web page built in build-web/page" >&2
  ;;
tests)
  # -O1: half the build time of -O3 on two cores (86 s against 177 s), the tests as fast.
  emcmake cmake -S . -B build-web-tests "${common[@]}" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" -DHOPLARK_DESKTOP=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR=node >/dev/null
  ninja -C build-web-tests -j "$jobs"
  [ "$only_build" = --build ] && exit 0
  ctest --test-dir build-web-tests --output-on-failure -j "$jobs"
  ;;
*)
  echo "usage: web_build.sh page|tests" >&2
  exit 2
  ;;
esac
