#!/bin/sh
# Writes the libraries' reports the sorters' tests keep (docs/testing.md,
# "Sanitizers"): builds tests/sanitizers/libraries.cpp with each sanitizer,
# runs it with the options scripts/sanitize uses, and keeps the first log
# each run writes as tests/fixtures/tsan/tsan.libraries and
# tests/fixtures/asan/asan.libraries (the engine's and glib's own races and
# leaks). Run from the checkout; then set the counts the tests expect
# (tests/sanitizers/Sanitizers.cmake) to what sort-logs.sh prints for them.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
libs="$(pkg-config --cflags --libs javascriptcoregtk-4.1 glib-2.0)"
src="$root/tests/sanitizers/libraries.cpp $root/tests/sanitizers/SanitizerLogs.cpp"
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -g -fno-omit-frame-pointer -fsanitize=thread $src $libs -o "$work/libraries_thread"
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize=vptr $src $libs \
  -o "$work/libraries_address"
mkdir -p "$work/tsan" "$work/asan"
TSAN_OPTIONS="second_deadlock_stack=1:exitcode=0:log_path=$work/tsan/tsan" "$work/libraries_thread"
ASAN_OPTIONS="log_path=$work/asan/asan" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$work/asan/ubsan" \
  "$work/libraries_address" || true
for kind in tsan asan; do
  log="$(ls "$work/$kind" | head -n 1)"
  [ -n "$log" ] || { echo "make-library-logs: the $kind run wrote no report" >&2; exit 1; }
  cp "$work/$kind/$log" "$root/tests/fixtures/$kind/$kind.libraries"
  "$root/tests/sanitizers/sort-logs.sh" "$( [ $kind = tsan ] && echo thread || echo address)" \
    "$root/tests/fixtures/$kind" | tail -n 1
done
