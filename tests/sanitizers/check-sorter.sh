#!/bin/sh
# Checks a sorter on reports as a sanitizer prints them: runs the faults
# program (tests/sanitizers/faults.cpp, built with that sanitizer) once per
# fault named, each with its logs in a folder of its own as scripts/sanitize
# sets them, and sorts each folder with sort-logs.sh. Each fault must write
# a log, and every report in it must sort as ours.
# Usage: check-sorter.sh address|thread FAULTS_PROGRAM FAULT...
set -u
here="$(cd "$(dirname "$0")" && pwd)"
kind="$1" program="$2"
shift 2
[ -x "$program" ] || { echo "check-sorter: no program $program" >&2; exit 1; }
[ $# -gt 0 ] || { echo "check-sorter: no fault named" >&2; exit 1; }
work="$(mktemp -d)" || exit 1
trap 'rm -rf "$work"' EXIT
unset OV_SAN_LOGS LSAN_OPTIONS
status=0
for fault in "$@"; do
  logs="$work/$fault"
  mkdir -p "$logs"
  # The options scripts/sanitize runs the suite with.
  ASAN_OPTIONS="log_path=$logs/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan" \
  TSAN_OPTIONS="second_deadlock_stack=1:exitcode=0:log_path=$logs/tsan" \
    "$program" "$fault" >"$work/$fault.out" 2>&1
  sorted="$("$here/sort-logs.sh" "$kind" "$logs")"
  last="$(printf '%s\n' "$sorted" | tail -n 1)"
  # "N report(s) of ours, M the libraries' (...)"
  mine="${last%% *}"
  case "$last" in
    *", 0 the libraries' "*) theirs=0 ;;
    *) theirs=some ;;
  esac
  if [ "$mine" -ge 1 ] 2>/dev/null && [ "$theirs" = 0 ]; then
    echo "$fault: $last"
  else
    echo "$fault: FAILED, every report should be ours: $last"
    printf '%s\n' "$sorted"
    echo "--- the program's output:"
    cat "$work/$fault.out"
    echo "--- the logs:"
    find "$logs" -type f -exec sh -c 'echo "== $1"; cat "$1"' _ {} \;
    status=1
  fi
done
exit "$status"
