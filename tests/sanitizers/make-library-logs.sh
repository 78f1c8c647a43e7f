#!/bin/sh
# Writes the libraries' reports the sorters' tests keep (docs/testing.md,
# "Sanitizers"): builds tests/sanitizers/libraries.cpp with each sanitizer
# and the sanitizer builds' flags, runs it with the procedure's options
# (options.sh, with whole allocation stacks, which tell the libraries' leaks
# from ours), and keeps each run's log as printed, with the run's layout,
# in tests/fixtures/tsan/libraries/ and tests/fixtures/asan/libraries/: the
# engine's and glib's races on threads and stacks of ours, the engine's
# signal handler on a thread of ours, the engine's own leak of what its
# number formatting makes (its whole stack stops in the script it
# compiled), and a stand-in library's own error on a stack of ours and
# its locks taken in both orders as it loads (standin_library.c). Run from
# the checkout; then set the counts the tests expect
# (tests/sanitizers/Sanitizers.cmake) to the lines it prints, once the
# reports are read and none is ours.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tests/sanitizers"
# A build folder in the checkout, as the suite's, with the source named
# relative to it as ccache names it there: the C library's own relative
# paths ("../sysdeps/...", "nptl/...") then read as names in the checkout
# and the build folder, which the sorter must not take for ours.
work="$(mktemp -d "$root/build-libraries.XXXXXX")"
trap 'rm -rf "$work"' EXIT
flags="-std=c++20 -O2 -g -fno-omit-frame-pointer -I$root"
libs="$(pkg-config --cflags --libs javascriptcoregtk-4.1 glib-2.0)"
src="../tests/sanitizers/libraries.cpp ../tests/sanitizers/SanitizerLogs.cpp libstandin.so -Wl,-rpath,$work"
cd "$work"
# The stand-in as a distribution's library: no sanitizer, no debug
# information, its calls to memcpy not made inline.
gcc -O2 -fno-omit-frame-pointer -fno-builtin -shared -fPIC ../tests/sanitizers/standin_library.c -o libstandin.so
# shellcheck disable=SC2086
g++ $flags -fsanitize=thread $src $libs -o libraries_thread
# shellcheck disable=SC2086
g++ $flags -fsanitize=address,undefined -fno-sanitize=vptr $src $libs -o libraries_address
# run KIND LOGS [ARGUMENT]: the program under the procedure's options; false
# when it wrote no log or ran past two minutes (the engine can hang under the
# thread sanitizer, docs/testing.md). A leak makes the address run's status.
run() {
  rm -rf "$work/$2"
  OV_SAN_WHOLE_STACKS=1 timeout 120 "$here/options.sh" "$1" "$work/$2" "./libraries_$1" ${3:+"$3"} >"$work/$2.out" 2>&1
  [ $? -ne 124 ] && [ -n "$(ls "$work/$2" 2>/dev/null)" ]
}
for kind in thread address; do
  short="$( [ $kind = thread ] && echo tsan || echo asan)"
  kept="$root/tests/fixtures/$short/libraries"
  mkdir -p "$kept"
  rm -f "$kept/$short".*
  tries=0
  until run $kind $short; do
    tries=$((tries + 1))
    [ $tries -lt 5 ] || { echo "make-library-logs: the $kind run failed 5 times" >&2; cat "$work/$short.out" >&2; exit 1; }
  done
  cp "$work/$short/$(ls "$work/$short" | head -n 1)" "$kept/$short.libraries"
  # The stand-in library's error, made alone: the address sanitizer ends
  # the process at an error.
  if [ $kind = address ]; then
    run address standin stand-in || { echo "make-library-logs: the stand-in run wrote no log" >&2; exit 1; }
    cp "$work/standin/$(ls "$work/standin" | head -n 1)" "$kept/asan.stand-in"
  fi
  # The engine's signal handler on the thread running a script, made alone.
  if [ $kind = thread ]; then
    tries=0
    # (The handler's report counts even when the engine then hangs.)
    until { run thread limit time-limit; grep -qs 'signal handler spoils errno' "$work/limit"/*; }; do
      tries=$((tries + 1))
      [ $tries -lt 5 ] || { echo "make-library-logs: no handler report in 5 runs" >&2; exit 1; }
    done
    cp "$work/limit/$(ls "$work/limit" | head -n 1)" "$kept/tsan.time-limit"
    # The stand-in library's locks, taken in both orders as it loads.
    STANDIN_LOCKS_AT_LOAD=1 run thread locks loaded || { echo "make-library-logs: the stand-in's locks wrote no log" >&2; exit 1; }
    cp "$work/locks/$(ls "$work/locks" | head -n 1)" "$kept/tsan.stand-in"
  fi
  "$here/layout.sh" "$root" "$work" >"$kept/layout"
  OV_SAN_WHOLE_STACKS=1 "$here/sort-logs.sh" $kind "$kept" | sed '1d'
done
