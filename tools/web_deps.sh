#!/usr/bin/env bash
# Builds the libraries the web build links (SDL2, SDL2_image, Box2D, GoogleTest) to
# WebAssembly from Debian's source packages, into a cache outside the repository.
# Emscripten's own ports download at build time, which cannot work offline.
# Only what is missing is built: a library is built once per content of its sources (the
# digest of Debian's source package), its options and the compiler's version.
# Prints the cache's install prefix on its last line.
# Usage: bash tools/web_deps.sh        (cache: $HOPLARK_WEB_CACHE or ~/.cache/hoplark-web)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${HOPLARK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hoplark-web}"
prefix="$cache/prefix"
jobs="${HOPLARK_JOBS:-$(nproc)}"
# Smallest code: everything here goes down the wire to every player.
build_type=MinSizeRel
mkdir -p "$cache/src" "$cache/build" "$prefix"
source "$root/tools/web_env.sh"
# One checkout at a time: another's build in the same cache would pull files from under it.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  echo "web deps: waiting for another build using $cache" >&2
  flock 9
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Source lines for the mirror the machine already uses, once.
ensure_source_lines() {
  local list=/etc/apt/sources.list.d/hoplark-sources.sources
  [ -f "$list" ] && return 0
  local uri
  uri="$(grep -hoE '^(URIs: *|deb +(\[[^]]*\] +)?)[a-z]+://[^ ]*debian/?( |$)' \
    /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -1 |
    grep -oE '[a-z]+://[^ ]*' || true)"
  uri="${uri:-http://deb.debian.org/debian}"
  printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" | "${sudo_cmd[@]}" tee "$list" >/dev/null
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
}

# Unpacks Debian's source of $1 under src/ (once per version); prints the source folder.
fetch_source() {
  local package="$1" version dir
  version="$(apt-cache showsrc "$package" 2>/dev/null | awk '/^Version:/ {print $2; exit}')"
  if [ -z "$version" ]; then
    ensure_source_lines
    version="$(apt-cache showsrc "$package" | awk '/^Version:/ {print $2; exit}')"
  fi
  dir="$cache/src/$package-$version"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$dir.tmp"
    mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && apt-get source -q --only-source "$package=$version" >/dev/null 2>&1)
    local unpacked
    unpacked="$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)"
    mv "$unpacked" "$dir"
    # The .dsc holds the checksums of every file the source is made of.
    cat "$dir.tmp"/*.dsc | sha256sum | cut -c1-16 >"$dir/.digest"
    rm -rf "$dir.tmp"
    touch "$dir/.unpacked"
  fi
  # A source unpacked before its digest was kept: the digest of its files, once.
  if [ ! -s "$dir/.digest" ]; then
    (cd "$dir" && find . -type f ! -name .unpacked ! -name .digest -print0 | LC_ALL=C sort -z |
      xargs -0 sha256sum | sha256sum | cut -c1-16) >"$dir/.digest"
  fi
  echo "$dir"
}

# All of its output read: a reader that stops early fails it with a broken pipe.
compiler="$(emcc --version | sed -n 1p)"
# Configures, builds and installs one CMake project unless its stamp says it is there. The
# stamp's key: the source's digest, the options, the compiler, the files named in $inputs
# (headers the options point at) and the stamps of the libraries named in $after, which it
# is built against.
build_cmake() {
  local name="$1" source="$2"
  shift 2
  local key dep
  key="$( {
    cat "$source/.digest"
    echo "$build_type $* $compiler"
    for input in ${inputs:-}; do cat "$input"; done
    for dep in ${after:-}; do basename "$(ls "$prefix/.built-$dep-"* 2>/dev/null || echo none)"; done
  } | sha256sum | cut -c1-12)"
  local stamp="$prefix/.built-$name-$(basename "$source")-$key"
  [ -f "$stamp" ] && return 0
  echo "web deps: building $name from $(basename "$source")" >&2
  local build="$cache/build/$name"
  rm -rf "$build"
  # CMake skips a check whose result is in its cache: the results of a real configure of the
  # same key, kept in tools/web_seeds/ (tools/web_seed.sh), make SDL2's configure seconds
  # instead of minutes of compiles one after the other. Another key runs every check.
  local seed="$root/tools/web_seeds/$name.cmake" seeding=() write=
  [[ " ${HOPLARK_WEB_SEED_WRITE:-} " != *" $name "* ]] || write=1
  if [ -n "$write" ]; then
    seeding=(--trace-expand --trace-format=json-v1 --trace-redirect="$build.trace")
  elif [ -f "$seed" ] && grep -qxF "# key: $key" "$seed"; then
    seeding=(-C "$seed")
    echo "web deps: $name's checks from $(basename "$seed")" >&2
  elif [ -f "$seed" ]; then
    echo "web deps: $(basename "$seed") is for another source, options or compiler: every check runs (bash tools/web_seed.sh writes it anew)" >&2
  fi
  emcmake cmake "${seeding[@]}" -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 ||
    { tail -30 "$build.log" >&2; exit 1; }
  if [ -n "$write" ]; then
    mkdir -p "$(dirname "$seed")"
    python3 "$root/tools/web_seed.py" "$build/CMakeCache.txt" "$build.trace" "$key" "$compiler" \
      "$(basename "$source")" >"$seed.tmp"
    mv "$seed.tmp" "$seed"
  fi
  rm -f "$build.trace"
  # A line every half minute, so a first build of several minutes is not silent.
  (exec 9>&-; while sleep 30 && kill -0 $$ 2>/dev/null; do echo "web deps: still building $name ($(grep -c '^\[' "$build.log") steps so far)" >&2; done) &
  local ticker=$!
  ninja -C "$build" -j "$jobs" install >>"$build.log" 2>&1 ||
    { kill "$ticker"; tail -30 "$build.log" >&2; exit 1; }
  kill "$ticker"
  rm -f "$prefix/.built-$name-"*
  touch "$stamp"
}

# Runs the named functions side by side; stops when any fails. Most of a first build is
# CMake's configure checks, one compile under emscripten after the other: one library's
# checks beside another's use the cores they leave idle.
side_by_side() {
  local pids=() pid failed=0
  for step in "$@"; do
    "$step" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || exit 1
}

sdl2_src="$(fetch_source libsdl2)"
image_src="$(fetch_source libsdl2-image)"
box2d_src="$(fetch_source box2d)"
googletest_src="$(fetch_source googletest)"

# Every byte of these goes to every player: only the parts the game uses. Its sound is
# OpenAL's, its text stb_truetype's; it reads no joystick or sensor and loads only PNG
# images. It draws through WebGL, never SDL's software renderer, and its surfaces are 32-bit
# RGBA (pictures, text): no YUV, run-length or palette blitters either, nor the fast converting
# and blending ones (98 kB of code): the game only converts each picture once, at load,
# which SDL's generic blitter does as well.
build_sdl2() {
  build_cmake sdl2 "$sdl2_src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF \
    -DSDL_THREADS=OFF -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF \
    -DSDL_HIDAPI=OFF -DSDL_POWER=OFF \
    "-DCMAKE_C_FLAGS=-DSDL_VIDEO_RENDER_SW=0 -DSDL_HAVE_YUV=0 -DSDL_HAVE_RLE=0 -DSDL_HAVE_BLIT_0=0 -DSDL_HAVE_BLIT_1=0 -DSDL_HAVE_BLIT_N_RGB565=0 -DSDL_HAVE_BLIT_N=0 -DSDL_HAVE_BLIT_A=0 -DSDL_HAVE_BLIT_AUTO=0"
}

build_image() {
  after="sdl2" build_cmake sdl2_image "$image_src" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF \
    -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=OFF \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
    -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
    -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF \
    -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF \
    -DSDL2IMAGE_INSTALL=ON -DSDL2_DIR="$prefix/lib/cmake/SDL2"
}

build_box2d() {
  build_cmake box2d "$box2d_src" -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF \
    -DBOX2D_BUILD_DOCS=OFF
}

# The tests catch what they throw with WebAssembly's own exceptions, as the game does.
build_googletest() {
  build_cmake googletest "$googletest_src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=ON -DCMAKE_CXX_FLAGS=-fwasm-exceptions
}

# SDL2_image is built against SDL2; the others beside the two.
build_sdl2_and_image() {
  build_sdl2
  build_image
}
side_by_side build_sdl2_and_image build_box2d build_googletest

# Header-only libraries come from the machine's own packages, beside the built ones but
# outside the system include folder, whose headers would shadow emscripten's.
# Copied only when they differ, with their own times: a fresh copy would make every page
# build recompile what includes them.
copy_if_changed() {
  local from="$1" to="$2"
  diff -rq "$from" "$to" >/dev/null 2>&1 && return 0
  rm -rf "$to.tmp"
  cp -rp "$from" "$to.tmp"
  rm -rf "$to"
  mv "$to.tmp" "$to"
}
mkdir -p "$prefix/include" "$prefix/share/cmake"
copy_if_changed /usr/include/nlohmann "$prefix/include/nlohmann"
copy_if_changed /usr/include/stb "$prefix/include/stb"
copy_if_changed /usr/share/cmake/nlohmann_json "$prefix/share/cmake/nlohmann_json"

echo "$prefix"
