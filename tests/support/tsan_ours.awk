# Prints the thread-sanitizer reports in which our code takes part, and a
# count of the others (docs/testing.md, "Sanitizers").
# Usage: awk -f tests/support/sanitizer_frames.awk -f tests/support/tsan_ours.awk /tmp/*.tsan
#
# A data race is ours when one of its two accesses was made by our code: the
# first frame of the access's stack that is not the sanitizer's own
# interceptor lies in the program itself (its module is the executable, into
# which all our libraries are linked), not in a shared library such as the
# JavaScript engine, glib or libc. Where the memory was allocated and who
# created the threads do not count: the engine often allocates on a stack of
# ours. A "signal handler spoils errno" report is ours when the handler is:
# its top frame (past the sanitizer's own) lies in the program. The frames
# below it are wherever the signal landed: often ours, when the engine's
# handler interrupts a thread of ours that runs scripts. Any other kind of
# report is ours when any frame lies in the program.

/^WARNING: ThreadSanitizer/ {
  report = $0 "\n"; inside = 1; ours = 0; race = ($0 ~ /data race/)
  handler = ($0 ~ /signal handler spoils errno/)
  access = 0; seenFrame = 0
  next
}
inside {
  report = report $0 "\n"
  # "Atomic read of size", and for the other access "Previous atomic read".
  if ($0 ~ /^  (Previous )?([Aa]tomic )?([Rr]ead|[Ww]rite) of size/) {
    access = 1; seenFrame = 0
  } else if ($0 ~ /^  [^ ]/) {
    access = 0
  } else if ($0 ~ /^    #[0-9]+ /) {
    mod = module($0)
    if (race || handler) {
      if ((access || handler) && !seenFrame && mod !~ /^libtsan/) {
        seenFrame = 1
        if (inProgram(mod)) ours = 1
      }
    } else if (inProgram(mod)) {
      ours = 1
    }
  }
  if ($0 ~ /^SUMMARY: ThreadSanitizer/) {
    inside = 0
    if (ours) { printf "%s: %s\n", FILENAME, report; mine++ } else theirs++
  }
}
END { printf "%d report(s) with an access of ours, %d in libraries alone\n", mine + 0, theirs + 0 }
