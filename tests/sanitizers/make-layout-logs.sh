#!/bin/sh
# Writes the address sorter's layout reports (docs/testing.md, "Sanitizers"):
# a read after delete of ours (tests/sanitizers/faults.cpp) made with the
# checkout and the build folder where a list of known folders would not find
# them, kept as printed with the layout of the run:
#   tests/fixtures/asan/under-build/    a checkout under /build with its build
#       folder inside, the source named by absolute path as a unity batch
#       includes it;
#   tests/fixtures/asan/build-outside/  the same checkout built in a folder
#       outside it, the source named relative to that folder as ccache's base
#       folder rewrites it.
# Compiled with the sanitizer builds' flags through ccache, run with the
# procedure's options (options.sh). Needs /build to be writable (root); the
# copy made there and the build folder go at the end. Run from the checkout.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tests/sanitizers"
command -v ccache >/dev/null || { echo "make-layout-logs: no ccache" >&2; exit 1; }
madeBuild=""
[ -d /build ] || { mkdir /build; madeBuild=1; }
top="$(mktemp -d /build/ov-layout.XXXXXX)"
outside="$(mktemp -d /tmp/ov-layout-build.XXXXXX)"
trap 'rm -rf "$top" "$outside"; [ -z "$madeBuild" ] || rmdir /build' EXIT
checkout="$top/checkout"
mkdir -p "$checkout/tests/sanitizers" "$checkout/build-asan" "$outside/build-asan"
cp "$here/faults.cpp" "$here/SanitizerLogs.cpp" "$checkout/tests/sanitizers/"
flags="-std=c++20 -O2 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize=vptr"
glibFlags="$(pkg-config --cflags glib-2.0)" glibLibs="$(pkg-config --libs glib-2.0)"
export CCACHE_DIR="$top/ccache" CCACHE_BASEDIR="$checkout" CCACHE_NOHASHDIR=1

# name BUILD_FOLDER SOURCE_AS_GIVEN: compiles in BUILD_FOLDER, runs the
# fault and keeps its report and the run's layout.
keep() {
  name="$1" build="$2" source="$3"
  (cd "$build" &&
    # shellcheck disable=SC2086
    ccache g++ $flags $glibFlags -c "$source" -o faults.o &&
    ccache g++ $flags -c "$checkout/tests/sanitizers/SanitizerLogs.cpp" -o logs.o &&
    # shellcheck disable=SC2086
    g++ $flags faults.o logs.o $glibLibs -o faults_address)
  rm -rf "$build/logs"
  "$here/options.sh" address "$build/logs" "$build/faults_address" read-after-delete >/dev/null 2>&1 || true
  log="$(ls "$build/logs" | head -n 1)"
  [ -n "$log" ] || { echo "make-layout-logs: $name wrote no report" >&2; exit 1; }
  kept="$root/tests/fixtures/asan/$name"
  mkdir -p "$kept"
  rm -f "$kept"/asan.*
  cp "$build/logs/$log" "$kept/asan.read-after-delete"
  "$here/layout.sh" "$checkout" "$build" >"$kept/layout"
  printf '%s: ' "$name"
  "$here/sort-logs.sh" address "$kept" | tail -n 1
}

printf '#include "%s"\n' "$checkout/tests/sanitizers/faults.cpp" >"$checkout/build-asan/faults_unity.cxx"
keep under-build "$checkout/build-asan" faults_unity.cxx
keep build-outside "$outside/build-asan" "$checkout/tests/sanitizers/faults.cpp"
