#!/bin/sh
# Sorts the sanitizer reports in every log below a folder (docs/testing.md,
# "Sanitizers"): prints each report of ours in full after its file, counts
# the libraries' by kind, and ends with the line of counts.
# Usage: tests/sanitizers/sort-logs.sh address|thread FOLDER
# The logs are the files asan.*, ubsan.* (address) or tsan.* (thread) at any
# depth; scripts/sanitize puts each test's in a folder named after the test,
# so a report's file reads "<ctest name>/<kind>.<program>.<time>.<pid>".
# FOLDER/layout says where the run's checkout and build folder lay
# (tests/sanitizers/layout.sh writes it; scripts/sanitize does for its runs).
# Exit status: 0 with no report of ours, 1 with some, 2 when it could not sort.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
support="$here/../support"
case "${1:-}" in
  address) sorter="$support/asan_ours.awk"; names="-name asan.* -o -name ubsan.*" ;;
  thread) sorter="$support/tsan_ours.awk"; names="-name tsan.*" ;;
  *) echo "usage: $0 address|thread FOLDER" >&2; exit 2 ;;
esac
folder="${2:-}"
[ -d "$folder" ] || { echo "sort-logs: no folder '$folder'" >&2; exit 2; }
[ -f "$folder/layout" ] || {
  echo "sort-logs: no $folder/layout (tests/sanitizers/layout.sh SOURCE_ROOT BUILD_FOLDER >$folder/layout)" >&2
  exit 2
}
folder="$(cd "$folder" && pwd)"
list="$(mktemp)" || exit 2
trap 'rm -f "$list"' EXIT
# shellcheck disable=SC2086
(set -f; cd "$folder" && find . -type f \( $names \) | sed 's|^\./||' | LC_ALL=C sort) >"$list" || exit 2
echo "$(wc -l <"$list") process(es) wrote a report (logs in $folder)"
# OV_SAN_WHOLE_STACKS=1: the logs were written with whole allocation stacks
# (options.sh), which the address sorter reads further.
out="$(cd "$folder" && awk -v fileList="$list" -v layout="$folder/layout" -v wholeStacks="${OV_SAN_WHOLE_STACKS:-}" -f "$support/sanitizer_frames.awk" -f "$sorter")" || exit 2
printf '%s\n' "$out"
case "$(printf '%s\n' "$out" | tail -n 1)" in
  "0 report(s) of ours, "*) exit 0 ;;
  [0-9]*" report(s) of ours, "*) exit 1 ;;
  *) exit 2 ;;
esac
