#!/bin/sh
# Sorts kept reports (a folder of tests/fixtures/asan or tsan, with the
# layout of the run that printed them) and checks the count sort-logs.sh
# ends with; prints the whole sort either way.
# Usage: check-sorted.sh address|thread FOLDER "EXPECTED LAST LINE"
set -u
[ $# -eq 3 ] || { echo "usage: check-sorted.sh address|thread FOLDER EXPECTED" >&2; exit 2; }
sorted="$("$(dirname "$0")/sort-logs.sh" "$1" "$2")"
printf '%s\n' "$sorted"
last="$(printf '%s\n' "$sorted" | tail -n 1)"
[ "$last" = "$3" ] && exit 0
echo "check-sorted: expected: $3" >&2
exit 1
