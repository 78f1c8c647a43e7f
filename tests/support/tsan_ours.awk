# Prints the thread-sanitizer reports in which our code takes part, and
# counts the others by kind (docs/testing.md, "Sanitizers"); the frames are
# read by sanitizer_frames.awk.
# Usage: awk -f tests/support/sanitizer_frames.awk -f tests/support/tsan_ours.awk logs/tsan.*
#
# A data race is ours when one of its two accesses was made by our code:
# the first frame of the access's stack past the sanitizer's own and the
# standard library's lies in the program itself (a source of the checkout or
# our executable as module), not in a shared library such as the JavaScript
# engine or glib. A libstdc++ function (a stream, a string, a tree) writing
# our object for our caller is our access: the race is in how we share it.
# Where the memory was allocated and who created the threads do not count:
# the engine often allocates on a stack of ours. A "signal handler spoils
# errno" report is ours when the handler is: its top frame (past the
# sanitizer's and the standard library's) lies in the program. The frames
# below it are wherever the signal landed: often ours, when the engine's
# handler interrupts a thread of ours that runs scripts. Any other kind of
# report is ours when any frame lies in the program.
# The last line counts both; the lines before it count the libraries'
# reports by kind, and how many of them carry a frame of ours anywhere.

function finish() {
  if (!inside) return
  inside = 0
  tally(ours)
}
FNR == 1 { finish() }
/^WARNING: ThreadSanitizer: / {
  finish()
  report = $0 "\n"; inside = 1; ours = 0; touched = 0; file = FILENAME
  what = $0
  sub(/^WARNING: ThreadSanitizer: /, "", what)
  sub(/ \(pid=[0-9]+\).*$/, "", what)
  race = (what ~ /data race/)
  handler = (what ~ /signal handler spoils errno/)
  access = handler
  stackStart()
  next
}
inside {
  report = report $0 "\n"
  # "Atomic read of size", and for the other access "Previous atomic read".
  if ($0 ~ /^  (Previous )?([Aa]tomic )?([Rr]ead|[Ww]rite) of size/) {
    access = 1
    stackStart()
  } else if ($0 ~ /^  [^ ]/) {
    access = 0
  } else if (isFrame($0)) {
    if (frameWhere($0) == "program") touched = 1
    if (race || handler) {
      if (access && stackFrame($0) == "program") ours = 1
    } else if (frameWhere($0) == "program") {
      ours = 1
    }
    # A handler's report has one stack: only its top decides.
    if (handler && stackDecided != "") access = 0
  }
  if ($0 ~ /^SUMMARY: ThreadSanitizer/) finish()
}
END {
  finish()
  summary()
}
