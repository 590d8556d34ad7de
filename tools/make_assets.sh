#!/usr/bin/env bash
# Rebuilds the asset generator and regenerates every sprite and sound under assets/.
# The output is deterministic: running this again writes the same bytes.
# Usage: bash tools/make_assets.sh            (a contact sheet goes to build-assets/preview.png)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-assets"
mkdir -p "$build"
"${CXX:-g++}" -std=c++20 -O2 -Wall -Wextra -Werror -o "$build/make_assets" "$root/tools/make_assets.cpp"
"$build/make_assets" "$root/assets" "$build/preview.png"
echo "assets written to $root/assets (preview: $build/preview.png)"
