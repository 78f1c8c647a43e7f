#!/bin/sh
# Runs a test's command with its sanitizer logs in a folder of its own,
# named after the ctest test: "$OV_SAN_LOGS/<test name>/" (scripts/sanitize).
# A sanitizer build runs every test command through this script (its test
# binaries' CROSSCOMPILING_EMULATOR, tests/sanitizers/Sanitizers.cmake);
# with OV_SAN_LOGS unset it only runs the command.
# Usage: with-logs.sh PROGRAM [ARGUMENTS...]
# The test's name comes from the command as cmake/Targets.cmake makes it:
#   test_x --gtest_filter=Suite.Case ...   Suite.Case (a test of the binary)
#   test_x --gtest_list_tests ...          discover.test_x (listing its tests)
#   test_x ...                             whole.test_x (the binary whole)
#   corpus_x ...                           corpus.x
# Every process the test starts inherits the paths, so a death-test child's
# or the runner child's reports land beside the test's own.
[ -n "${OV_SAN_LOGS:-}" ] || exec "$@"
program="${1##*/}"
name=""
for a in "$@"; do
  case "$a" in
    --gtest_filter=*) name="${a#--gtest_filter=}" ;;
    --gtest_list_tests) name="discover.$program" ;;
  esac
done
if [ -z "$name" ]; then
  case "$program" in
    test_*) name="whole.$program" ;;
    corpus_*) name="corpus.${program#corpus_}" ;;
    *) name="$program" ;;
  esac
fi
dir="$OV_SAN_LOGS/$name"
mkdir -p "$dir" || exit 1
# A later log_path wins over an earlier one.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$dir/asan"
UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$dir/ubsan"
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$dir/tsan"
export ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
exec "$@"
