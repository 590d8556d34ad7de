#!/usr/bin/env bash
# Installs what the tests need, checks the style, then builds and runs the tests: with g++ in
# Release and warnings as errors, with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded ones under ThreadSanitizer in a build without the
# desktop, the engine's and the game's as WebAssembly under node, the web page in Chromium,
# and the fuzzers. The web libraries are built once into a cache outside the repository
# (tools/web_deps.sh).
# Builds run in the background from the start, so that the cores the native stages leave
# idle are used (their output: build-logs/): the web libraries, whose first build is mostly
# CMake's checks one after the other, then at a lower priority the web tests and the page
# side by side; and at the lowest the fuzzers' build. The headless figures (checked results,
# no time) join them once the g++ build is there. What runs tests or fuzzes for a time runs
# in the foreground. Each stage prints its seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --web --browser
jobs="$(nproc)"

stage_name=""
stage_start=$SECONDS
stage() {
  [ -z "$stage_name" ] || echo "-- $((SECONDS - stage_start)) s: $stage_name"
  stage_name="$1"
  stage_start=$SECONDS
  [ -z "$1" ] || echo "== $1"
}
# Waits for a background job; on failure shows its log and stops.
finish() {
  local pid="$1" log="$2"
  # Now that a stage waits for it, it runs at the stage's priority: left low, on a shared
  # machine it waited on everyone else's work. Raising a priority needs root; without it
  # the job keeps its own.
  renice -n 0 -g "$pid" >/dev/null 2>&1 || true
  if ! wait "$pid"; then
    echo "failed in the background, see $log:"
    tail -40 "$log"
    exit 1
  fi
  echo "(done in the background: $log)"
}

mkdir -p build-logs
export HOPLARK_JOBS="$jobs"
# Each in a process group of its own, stopped with all it started if a stage fails.
set -m
# Both start with the libraries: one builds them, the other waits for it (web_deps.sh locks).
bash -c 'bash tools/web_deps.sh && nice -n 10 bash tools/web_build.sh tests --build' \
  >build-logs/web-tests.txt 2>&1 &
web_tests_pid=$!
bash -c 'bash tools/web_deps.sh && nice -n 10 bash tools/web_build.sh page &&
  source tools/web_npm.sh' >build-logs/web-page.txt 2>&1 &
web_page_pid=$!
# The fuzzers: clang with coverage and the sanitizers, objects of their own.
nice -n 19 bash tools/fuzz.sh --build >build-logs/fuzz-build.txt 2>&1 &
fuzz_pid=$!
set +m
figures_pid=
trap 'kill -- -"$web_tests_pid" -"$web_page_pid" -"$fuzz_pid" ${figures_pid:+-"$figures_pid"} 2>/dev/null || true' EXIT

stage "one style: clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

stage "g++, Release, warnings as errors"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DHOPLARK_WERROR=ON \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
ninja -C build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The headless figures need only this build, and check no time: beside the stages below.
set -m
nice -n 10 python3 tools/figures.py --check series verify >build-logs/figures.txt 2>&1 &
figures_pid=$!
set +m

stage "clang, AddressSanitizer and UndefinedBehaviorSanitizer"
# Line tables are all a sanitizer's report needs (a file and line for each frame); full debug
# information cost the sanitizer builds about a tenth of their compile time.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOPLARK_WERROR=ON -DHOPLARK_SANITIZE=ON \
  -DHOPLARK_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only >/dev/null
ninja -C build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

stage "clang, ThreadSanitizer, without the desktop: the tests whose code runs threads (the board's store too)"
# Only these tests and what they run are built: every file is built with clang above.
tsan_tests=(preferences_test services_test engine_test board_store_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOPLARK_WERROR=ON -DHOPLARK_TSAN=ON \
  -DHOPLARK_DESKTOP=OFF -DHOPLARK_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only >/dev/null
ninja -C build-tsan -j "$jobs" "${tsan_tests[@]}"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"

stage "shared code against libc++ 14, as the web build will use it"
printf '%s\n' engine/*.cpp run/*.cpp player/*.cpp rows/*.cpp frontend/*.cpp app/*.cpp |
  xargs -P "$jobs" -n 8 clang++ -std=c++20 -stdlib=libc++ -fsyntax-only -Wall -Wextra -Werror -I. \
    -DHOPLARK_SOURCE_DIR='"."'

stage "the engine's and the game's tests as WebAssembly under node"
finish "$web_tests_pid" build-logs/web-tests.txt
bash tools/web_build.sh tests

stage "the web page in Chromium, on a phone-sized touch screen"
finish "$web_page_pid" build-logs/web-page.txt
bash tools/web_e2e.sh
echo "== the web page's sizes against docs/figures.md"
python3 tools/figures.py --check page

stage "fuzzers, 30 s each, $jobs at a time"
finish "$fuzz_pid" build-logs/fuzz-build.txt
bash tools/fuzz.sh 30

stage "headless game: 100 autoplay runs and the board's verified runs, against docs/figures.md"
finish "$figures_pid" build-logs/figures.txt
cat build-logs/figures.txt
stage ""
echo "all tests passed in $SECONDS s"
