# Prints the address-sanitizer, leak-checker and undefined-behaviour reports
# in which our code takes part, and a count of the others (docs/testing.md,
# "Sanitizers"). The counterpart of tsan_ours.awk for the build-asan build.
# Usage: awk -f tests/support/sanitizer_frames.awk -f tests/support/asan_ours.awk logs/asan.*
#
# - An AddressSanitizer error (a use after free, an overflow, a bad free, a
#   crash) is ours when the first frame of the faulting stack that is not the
#   sanitizer's own lies in the program (its module is the executable, into
#   which all our libraries are linked), not in a shared library.
# - A leak (each "Direct leak"/"Indirect leak" block of a LeakSanitizer
#   report counts as one) is ours when any frame of its allocation stack lies
#   in the program: the engine and libc allocate for us on our stacks, and a
#   leak that passed through our code is ours to explain.
# - An undefined-behaviour report ("runtime error:") is ours: only the
#   program is built with the check.

function finish() {
  if (kind == "") return
  if (ours) { printf "%s: %s\n", file, report; mine++ } else theirs++
  kind = ""
}
function start(k, line) {
  finish()
  kind = k; report = line "\n"; file = FILENAME; ours = (k == "ub")
  seenFrame = 0; firstStack = 1
}
FNR == 1 { finish() }
# A leak block: its allocation stack follows.
/^(Direct|Indirect) leak of / { start("leak", $0); next }
/ERROR: LeakSanitizer:/ { finish(); next }
/ERROR: AddressSanitizer:/ { start("error", $0); next }
/runtime error:/ { start("ub", $0); next }
kind != "" {
  if ($0 ~ /^SUMMARY: /) {
    if (kind != "leak") report = report $0 "\n"
    finish()
    next
  }
  report = report $0 "\n"
  if ($0 ~ /^    #[0-9]+ /) {
    mod = module($0)
    if (kind == "leak") {
      if (inProgram(mod)) ours = 1
    } else if (kind == "error" && firstStack && !seenFrame && mod !~ /^(.*\/)?libasan/) {
      seenFrame = 1
      if (inProgram(mod)) ours = 1
    }
  } else if (kind == "error" && seenFrame && $0 ~ /^[^ ]/) {
    firstStack = 0  # past the faulting stack: where it was freed or allocated
  } else if (kind == "leak" && $0 ~ /^$/ && report ~ /#[0-9]+ /) {
    finish()  # a blank line ends a leak block's stack
  }
}
END {
  finish()
  printf "%d report(s) with an access of ours, %d in libraries alone\n", mine + 0, theirs + 0
}
