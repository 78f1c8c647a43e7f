#!/bin/sh
# Runs a test's command with its sanitizer logs in a folder of its own,
# named after the ctest test: "$OV_SAN_LOGS/<test name>/" (scripts/sanitize).
# A sanitizer build runs every test command through this script (its test
# binaries' CROSSCOMPILING_EMULATOR, tests/sanitizers/Sanitizers.cmake);
# with OV_SAN_LOGS unset it only runs the command. OV_SAN_KIND (address or
# thread) names the run's options, which options.sh writes.
# Usage: with-logs.sh PROGRAM [ARGUMENTS...]
# The test's name comes from the command as cmake/Targets.cmake makes it:
#   test_x --gtest_filter=Suite.Case ...   Suite.Case (a test of the binary)
#   test_x --gtest_list_tests ...          discover.test_x (listing its tests)
#   test_x ...                             whole.test_x (the binary whole)
#   corpus_x ...                           corpus.x
# Every process the test starts inherits the paths, so a death-test child's
# or the runner child's reports land beside the test's own.
[ -n "${OV_SAN_LOGS:-}" ] || exec "$@"
case "${OV_SAN_KIND:-}" in address | thread) ;; *)
  echo "with-logs.sh: OV_SAN_LOGS is set but OV_SAN_KIND is '${OV_SAN_KIND:-}', not address or thread (scripts/sanitize sets both)" >&2
  exit 2 ;;
esac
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
exec "$(dirname "$0")/options.sh" "${OV_SAN_KIND:-}" "$OV_SAN_LOGS/$name" "$@"
