#!/bin/sh
# The environment a sanitizer run's processes take (docs/testing.md,
# "Sanitizers"): the one place that writes the options, for scripts/sanitize
# (through with-logs.sh, per test), the sorters' tests (check-sorter.sh) and
# the kept libraries' reports (make-library-logs.sh).
#
# Usage: options.sh address|thread LOGDIR             prints VAR=value lines
#        options.sh address|thread LOGDIR COMMAND...  runs COMMAND with them
#
# Every variable the runs set is printed; an empty value means "unset"
# (LSAN_OPTIONS stays unset in the suite: the runner child takes the
# scripts' suppressions only then, tests/tools/parent/RunnerChild.h). A
# caller's own ASAN_OPTIONS, UBSAN_OPTIONS or TSAN_OPTIONS are added after
# the procedure's, so an option given there wins.
#
# - The leak checker records each allocation's whole stack
#   (fast_unwind_on_malloc=0): the frame-pointer unwinder stops in the first
#   library built without frame pointers (glib, the engine), so a block that
#   g_strdup or the engine allocated for a function of ours would show the
#   library's frames alone and sort as the libraries'. malloc_context_size
#   keeps enough of a deep stack to reach the frames of ours below the
#   engine's.
# - Undefined behaviour stops its process (halt_on_error) with its stack.
# - The thread sanitizer's reports do not fail their process (exitcode=0):
#   the engine's own are many, and the sorter tells ours from theirs; the
#   engine collects on the thread that runs scripts (JSC_useConcurrentGC),
#   since its concurrent collector's stopping signal, held back by the
#   sanitizer, can leave both waiting for ever.
# - Each runtime writes to LOGDIR/<kind>, which SanitizerLogs.cpp extends
#   with the program, its start time and pid; a runtime creates the folders
#   of its log path.
set -eu
kind="${1:-}" logs="${2:-}"
case "$kind" in address | thread) ;; *)
  echo "usage: options.sh address|thread LOGDIR [COMMAND...]" >&2; exit 2 ;;
esac
[ -n "$logs" ] || { echo "options.sh: no log folder" >&2; exit 2; }
shift 2
case "$logs" in /*) ;; *) logs="$(pwd)/$logs" ;; esac
root="$(cd "$(dirname "$0")/../.." && pwd)"

add() { printf '%s%s' "$1" "${2:+:$2}"; }
if [ "$kind" = address ]; then
  asan="$(add "fast_unwind_on_malloc=0:malloc_context_size=64:log_path=$logs/asan" "${ASAN_OPTIONS:-}")"
  ubsan="$(add "print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan" "${UBSAN_OPTIONS:-}")"
  tsan="" jsc=""
else
  asan="" ubsan=""
  tsan="$(add "second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp:exitcode=0:log_path=$logs/tsan" "${TSAN_OPTIONS:-}")"
  jsc=false
fi
options="ASAN_OPTIONS=$asan
LSAN_OPTIONS=
UBSAN_OPTIONS=$ubsan
TSAN_OPTIONS=$tsan
JSC_useConcurrentGC=$jsc"

if [ $# -eq 0 ]; then
  printf '%s\n' "$options"
  exit 0
fi
while IFS= read -r line; do
  name="${line%%=*}" value="${line#*=}"
  if [ -n "$value" ]; then export "$name=$value"; else unset "$name"; fi
done <<EOF
$options
EOF
exec "$@"
