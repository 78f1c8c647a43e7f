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
# (LSAN_OPTIONS stays unset: the suite runs with no leak suppression, and no
# test or test support adds one or any other option; every process a test
# starts inherits these). A caller's own ASAN_OPTIONS, UBSAN_OPTIONS or TSAN_OPTIONS are added after
# the procedure's, so an option given there wins.
#
# - The leak checker records allocation stacks with the frame-pointer
#   unwinder, which stops in the first library built without frame pointers
#   (glib, the engine): a block g_strdup made for a function of ours shows
#   glib's frames alone. Such a stack, cut short of its thread's start with
#   no frame of ours, sorts as ours (asan_ours.awk), since whose it is
#   cannot be told. OV_SAN_WHOLE_STACKS=1 records every allocation's whole
#   stack instead (fast_unwind_on_malloc=0), which tells: ours when a frame
#   is, the libraries' when the stack reaches its thread's start without
#   one or stops in a script the engine compiled. It is not the default
#   because it costs 3 to 7 times the time of allocation-heavy tests.
#   malloc_context_size keeps enough of a deep stack to reach the frames of
#   ours below a library's.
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
  whole=""
  [ "${OV_SAN_WHOLE_STACKS:-}" != 1 ] || whole="fast_unwind_on_malloc=0:"
  asan="$(add "${whole}malloc_context_size=64:log_path=$logs/asan" "${ASAN_OPTIONS:-}")"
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
