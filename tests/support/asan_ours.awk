# Prints the address-sanitizer, leak-checker and undefined-behaviour reports
# in which our code takes part, and counts the others by kind
# (docs/testing.md, "Sanitizers"). The counterpart of tsan_ours.awk for the
# build-asan build; the frames are read by sanitizer_frames.awk.
# Usage: awk -f tests/support/sanitizer_frames.awk -f tests/support/asan_ours.awk logs/asan.*
#
# - An AddressSanitizer error (a use after free, an overflow, a bad free, a
#   crash) is ours when the first frame of the faulting stack past the
#   sanitizer's own and the standard library's lies in the program (a source
#   of the checkout, a header compiled into it, or its executable as module):
#   a libc function crashing on our pointer for our caller is ours.
# - A leak (each "Direct leak"/"Indirect leak" block of a LeakSanitizer
#   report counts as one) is ours when any frame of its allocation stack lies
#   in the program: the engine and libc allocate for us on our stacks, and a
#   leak that passed through our code is ours to explain. It is ours too when
#   its stack, with no frame of ours, stops short of its thread's start
#   (_start, start_thread, clone): the leak checker's frame-pointer unwinder
#   stops in the first library built without frame pointers, so whose it is
#   cannot be told; OV_SAN_WHOLE_STACKS=1 (tests/sanitizers/options.sh)
#   records whole stacks, which tell. A whole stack also stops in a script
#   the engine compiled ("<unknown module>", which that unwinder cannot
#   pass): a block the engine allocated while a script ran, with no frame of
#   ours between the script and the allocation, is the engine's (a native
#   method of ours that a script called lies above the script's frame).
# - An undefined-behaviour report ("runtime error:") is ours: only the
#   program is built with the check.
# The last line counts both; the lines before it count the libraries'
# reports by kind, and how many of them carry a frame of ours anywhere.

# A leak's stack that reaches its thread's start.
function reachesStart(frame) {
  return frame ~ / in (_start|start_thread|clone3?|__clone3?) /
}
# A leak's whole stack that stops in code no module holds: a script the
# engine compiled, which its allocations were made under. Only whole stacks
# (-v wholeStacks=1) tell: the frame-pointer unwinder, past a library built
# without frame pointers, can end on any address (a heap block's).
function stopsInScript(frame) {
  return wholeStacks == 1 && frame ~ /\(<unknown module>\)$/
}
function finish() {
  if (kind == "") return
  if (kind == "leak" && !ours && !reachesStart(lastFrame) && !stopsInScript(lastFrame)) ours = 1
  tally(ours)
  kind = ""
}
function start(k, line, name) {
  finish()
  kind = k; what = name; report = line "\n"; file = FILENAME
  ours = (k == "ub"); touched = 0; lastFrame = ""
  firstStack = 1; inStack = 0
  stackStart()
}
FNR == 1 { finish() }
# A leak block: its allocation stack follows.
/^(Direct|Indirect) leak of / { start("leak", $0, $1 " leak"); next }
/ERROR: LeakSanitizer:/ { finish(); next }
/ERROR: AddressSanitizer: / {
  name = $0
  sub(/^.*ERROR: AddressSanitizer: /, "", name)
  sub(/ .*$/, "", name)
  start("error", $0, name)
  next
}
/runtime error: / { start("ub", $0, "undefined behaviour"); next }
kind != "" {
  if ($0 ~ /^SUMMARY: /) {
    if (kind != "leak") report = report $0 "\n"
    finish()
    next
  }
  report = report $0 "\n"
  if (isFrame($0)) {
    inStack = 1
    if (frameWhere($0) == "program") touched = 1
    if (kind == "leak") {
      if (frameWhere($0) == "program") ours = 1
      lastFrame = $0
    } else if (kind == "error" && firstStack) {
      if (stackFrame($0) == "program") ours = 1
    }
  } else if (inStack) {
    inStack = 0
    firstStack = 0  # past the faulting stack: where it was freed or allocated
    if (kind == "leak") finish()  # a leak block's stack ends its block
  }
}
END {
  finish()
  summary()
}
