#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for SECONDS (default 30), from seed corpora made of the
# project's own files, as many side by side as there are cores (HOPLARK_JOBS): each has a
# core of its own for its SECONDS. Usage: bash tools/fuzz.sh [SECONDS|--build] [TARGET...]
# --build only builds the harnesses (the CI builds them beside other work, then runs them).
# Targets: scene template project linked settings preferences leaderboard input_script replay
# replay_play.
# What each run finds stays in build-fuzz/corpus/TARGET; crashes go to build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
jobs="${HOPLARK_JOBS:-$(nproc)}"
all=(scene template project linked settings preferences leaderboard input_script replay replay_play)
[ $# -gt 0 ] && targets=("$@") || targets=("${all[@]}")

# Line tables only: a finding's stack has its files and lines, for a tenth less compile time.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPLARK_FUZZ=ON \
  -DHOPLARK_DESKTOP=OFF -DHOPLARK_TESTS=OFF -DHOPLARK_BENCH=OFF -DHOPLARK_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" >/dev/null
ninja -C build-fuzz -j "$jobs" hoplark $(printf 'fuzz_%s ' "${targets[@]}")
[ "$seconds" = --build ] && exit 0

# Seeds: the scenes, templates, settings and scripts as they are, and the stored files a
# few games of the built-in player leave behind.
seeds=build-fuzz/seeds
rm -rf "$seeds" && mkdir -p "$seeds"/{scene,template,project,linked,settings,preferences,leaderboard,input_script,replay,replay_play}
cp scenes/game.json scenes/splash.json tests/scenes/*.json "$seeds/scene/"
index=0
for t in $(ls scenes/templates/*.json | LC_ALL=C sort); do
  # The first byte picks the template the input replaces (the fuzzer sorts the names alike).
  { printf "\\x$(printf %02x "$index")"; cat "$t"; } >"$seeds/template/$(basename "$t")"
  index=$((index + 1))
done
cp scenes/project.json "$seeds/project/"
# Several files in one input, split at lines "#": a scene, then templates T0 to T6. A spawner
# that copies itself, two that copy each other, and a chain through the 4,096 link templates.
gen='{"type": "BubbleGen", "prf_Bubble": {"template": "%s"}}'
spawner() { printf '{"name": "%s", "behaviours": [%s]}' "$1" "$(printf "$gen" "$2")"; }
{ printf '{"objects": [%s]}\n#\n' "$(spawner Gen T0)"; printf '{"object": %s}' "$(spawner Gen T0)"; } \
  >"$seeds/linked/self-copy.txt"
{ printf '{"objects": [%s]}\n#\n' "$(spawner A T0)"; printf '{"object": %s}\n#\n' "$(spawner A T1)"
  printf '{"object": %s}' "$(spawner B T0)"; } >"$seeds/linked/each-other.txt"
printf '{"objects": [%s]}' "$(spawner Chain L0)" >"$seeds/linked/chain.txt"
cp scenes/game.json "$seeds/linked/"
cp settings/deployment.json "$seeds/settings/"
# The verifier's runs: a claim of 10^9 frames over 17 real ones, and 256 frames of the game's
# own step with a tap, a key and a press (the harness reads a seed, a claim, then records).
printf '\x01\x00\x00\x00\x00\x77\x35\x94\x01\x00\x00\x10\x00' >"$seeds/replay_play/claims-a-billion"
printf '\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x01\x00\x05\x01\x02\x00\x09\x00\x03\x00\x20\x01' \
  >"$seeds/replay_play/steps-and-input"
cp tests/input/*.txt "$seeds/input_script/"
cp tests/replays/*.replay "$seeds/replay/" 2>/dev/null || true
played="$(mktemp -d)"
for seed in 2 3; do # each game ends, and its score is stored
  build-fuzz/hoplark --headless --autoplay --autoplay-skill 0.3 --seed "$seed" --frames 4000 \
    --data-dir "$played" >/dev/null 2>&1
  cp "$played/preferences.json" "$seeds/preferences/after-game-$seed.json"
  cp "$played/leaderboard.json" "$seeds/leaderboard/after-game-$seed.json"
done
rm -rf "$played"

mkdir -p build-fuzz/findings build-fuzz/logs
# One harness for SECONDS; its verdict goes to build-fuzz/logs/TARGET.verdict.
fuzz_one() {
  local t="$1" rss=2048
  # Content that copies itself or chains templates without bound once took gigabytes, or the
  # whole stack; its harness is held to what the bounds allow.
  [ "$t" = linked ] && rss=768
  # A run's claimed frames once cost 4 bytes each before any check: 10^9 of them, 4 GB.
  [ "$t" = replay_play ] && rss=512
  mkdir -p "build-fuzz/corpus/$t"
  local log="build-fuzz/logs/$t.txt" verdict="build-fuzz/logs/$t.verdict"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb="$rss" \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t-" \
      "build-fuzz/corpus/$t" "$seeds/$t" >"$log" 2>&1; then
    local runs
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz $t: $runs inputs in ${seconds} s, no crash" >"$verdict"
  else
    { echo "fuzz $t: FAILED, see $log and build-fuzz/findings/"
      grep -m 5 -E "ERROR|SUMMARY|terminate|Test unit written" "$log" || tail -20 "$log"; } >"$verdict"
  fi
}
running=0
for t in "${targets[@]}"; do
  rm -f "build-fuzz/logs/$t.verdict"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait || true
failed=()
for t in "${targets[@]}"; do
  cat "build-fuzz/logs/$t.verdict" 2>/dev/null || echo "fuzz $t: no verdict"
  grep -q ', no crash$' "build-fuzz/logs/$t.verdict" 2>/dev/null || failed+=("$t")
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzers that failed: ${failed[*]}"; exit 1; }
