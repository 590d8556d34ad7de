#!/usr/bin/env bash
# Installs what the tests need, checks the style, then builds and runs the tests: with g++ in
# Release and warnings as errors, with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded ones under ThreadSanitizer in a build without the
# desktop, the engine's and the game's as WebAssembly under node, and the web page in
# Chromium. The web libraries are built once into a cache outside the repository
# (tools/web_deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs="$(nproc)"

echo "== one style: clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== g++, Release, warnings as errors"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DHOPLARK_WERROR=ON \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
ninja -C build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== clang, AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOPLARK_WERROR=ON -DHOPLARK_SANITIZE=ON \
  -DHOPLARK_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== clang, ThreadSanitizer, without the desktop: the tests whose code runs threads (the board's store too)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOPLARK_WERROR=ON -DHOPLARK_TSAN=ON \
  -DHOPLARK_DESKTOP=OFF -DHOPLARK_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(preferences_test|services_test|engine_test|board_store_test)$'

echo "== shared code against libc++ 14, as the web build will use it"
for f in engine/*.cpp run/*.cpp player/*.cpp rows/*.cpp frontend/*.cpp app/*.cpp; do
  clang++ -std=c++20 -stdlib=libc++ -fsyntax-only -Wall -Wextra -Werror -I. -DHOPLARK_SOURCE_DIR='"."' "$f"
done

echo "== the engine's and the game's tests as WebAssembly under node"
HOPLARK_JOBS="$jobs" bash tools/web_build.sh tests

echo "== the web page in Chromium, on a phone-sized touch screen"
HOPLARK_JOBS="$jobs" bash tools/web_e2e.sh
echo "== the web page's sizes against docs/figures.md"
python3 tools/figures.py --check page
echo "== fuzzers, 30 s each"
HOPLARK_JOBS="$jobs" bash tools/fuzz.sh 30

echo "== headless game: 100 autoplay runs and the board's verified runs, against docs/figures.md"
python3 tools/figures.py --check series verify
echo "all tests passed"
