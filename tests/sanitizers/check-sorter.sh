#!/bin/sh
# Checks a sorter on reports as a sanitizer prints them: runs the faults
# program (tests/sanitizers/faults.cpp, built with that sanitizer) once per
# fault named, each with its logs in a folder of its own and the options
# scripts/sanitize runs the suite with (options.sh), and sorts each folder
# with sort-logs.sh, told where the program's sources and build folder lie.
# Each fault must write a log with a report of ours, and every report in it
# that carries a frame of ours must sort as ours. A report of the libraries'
# own, with no frame of ours (the engine, once in hundreds of loaded runs,
# leaves a block of its own at exit), is what the sorter should call theirs:
# it is shown and passed over.
# Usage: check-sorter.sh address|thread SOURCE_ROOT BUILD_FOLDER FAULTS_PROGRAM FAULT...
#   (BUILD_FOLDER: where the program was compiled, from which its relative
#   source paths are read)
set -u
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 4 ] || { echo "usage: check-sorter.sh address|thread SOURCE_ROOT BUILD_FOLDER FAULTS_PROGRAM FAULT..." >&2; exit 2; }
kind="$1" source="$2" build="$3" program="$4"
shift 4
[ -x "$program" ] || { echo "check-sorter: no program $program" >&2; exit 1; }
[ $# -gt 0 ] || { echo "check-sorter: no fault named" >&2; exit 1; }
work="$(mktemp -d)" || exit 1
trap 'rm -rf "$work"' EXIT
# The procedure's options alone, not those of a run this test is part of.
unset OV_SAN_LOGS ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
status=0
for fault in "$@"; do
  logs="$work/$fault"
  mkdir -p "$logs"
  "$here/layout.sh" "$source" "$build" >"$logs/layout" || exit 1
  "$here/options.sh" "$kind" "$logs" "$program" "$fault" >"$work/$fault.out" 2>&1
  sorted="$("$here/sort-logs.sh" "$kind" "$logs")"
  last="$(printf '%s\n' "$sorted" | tail -n 1)"
  # "N report(s) of ours, M the libraries' (K with a frame of ours)"
  mine="${last%% *}"
  case "$last" in
    *" the libraries' (0 with a frame of ours)") touched=0 ;;
    *) touched=some ;;
  esac
  if [ "$mine" -ge 1 ] 2>/dev/null && [ "$touched" = 0 ]; then
    echo "$fault: $last"
    case "$last" in
      *", 0 the libraries' "*) ;;
      *)
        printf '%s\n' "$sorted" | grep "^  the libraries': "
        echo "--- the logs, for the libraries' report(s):"
        find "$logs" -type f ! -name layout -exec cat {} + ;;
    esac
  else
    echo "$fault: FAILED, every report with a frame of ours should be ours: $last"
    printf '%s\n' "$sorted"
    echo "--- the program's output:"
    cat "$work/$fault.out"
    echo "--- the logs (the layout last):"
    find "$logs" -type f ! -name layout -exec sh -c 'echo "== $1"; cat "$1"' _ {} \;
    echo "== $logs/layout"
    cat "$logs/layout"
    status=1
  fi
done
exit "$status"
