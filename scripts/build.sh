#!/usr/bin/env bash
# Configures (once) and builds into build/ with Ninja and ccache.
# Usage: scripts/build.sh [ninja targets...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OV_BUILD_DIR:-$root/build}"
# The compiler cache is ccache's own (~/.cache/ccache, or $CCACHE_DIR), with
# the size its configuration gives (ccache -M SIZE writes it, in
# ~/.config/ccache/ccache.conf): naming the folder here would make ccache skip
# that configuration (it reads $CCACHE_DIR/ccache.conf instead), and a size
# here would shrink a cache others keep larger.
# Paths relative to the checkout, so clones in other folders share the cache
# (docs/building.md, "The compiler cache").
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# $OV_CMAKE_ARGS: CMake options as shell words (quotes group words). A word
# that is no CMake option belongs to the -D value before it, so
# OV_CMAKE_ARGS="-DCMAKE_CXX_FLAGS=-fsanitize=address -fno-omit-frame-pointer"
# sets both flags.
is_cmake_option() {
  case "$1" in
    -D* | -U* | --* | -W*dev | -W*deprecated)
      return 0 ;;
  esac
  return 1
}
cmake_args=()
if [ -n "${OV_CMAKE_ARGS:-}" ]; then
  if ! printf '%s' "$OV_CMAKE_ARGS" | xargs -r printf '%s\0' >/dev/null; then
    echo "build.sh: OV_CMAKE_ARGS does not split into words: $OV_CMAKE_ARGS" >&2
    exit 2
  fi
  while IFS= read -r -d '' word; do
    if [ ${#cmake_args[@]} -gt 0 ] && [[ "${cmake_args[-1]}" == -D* ]] && ! is_cmake_option "$word"; then
      cmake_args[-1]+=" $word"
    else
      cmake_args+=("$word")
    fi
  done < <(printf '%s' "$OV_CMAKE_ARGS" | xargs -r printf '%s\0')
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${OV_BUILD_TYPE:-RelWithDebInfo}" \
    ${cmake_args[@]+"${cmake_args[@]}"}
fi
cmake --build "$build" -j "${OV_JOBS:-$(nproc)}" -- "$@"
