#!/usr/bin/env bash
# Rebuilds the asset generator and regenerates every sprite and sound under assets/.
# Needs oggenc (vorbis-tools) for the sounds.
# The output is deterministic: running this again writes the same bytes.
# Usage: bash tools/make_assets.sh            (a contact sheet goes to build-assets/preview.png)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-assets"
mkdir -p "$build"
"${CXX:-g++}" -std=c++20 -O2 -Wall -Wextra -Werror -o "$build/make_assets" "$root/tools/make_assets.cpp"
"$build/make_assets" "$root/assets" "$build/preview.png"
# Sounds ship as Ogg Vorbis, a tenth of the size of the generated PCM (the web page loads
# them all). A fixed stream serial keeps the bytes the same on every run.
for wav in "$root"/assets/sounds/*.wav; do
  oggenc -Q -q 2 --serial 1 -o "${wav%.wav}.ogg" "$wav"
  rm "$wav"
done
echo "assets written to $root/assets (preview: $build/preview.png)"
