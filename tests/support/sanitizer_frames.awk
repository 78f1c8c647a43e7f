# Reading a sanitizer's stack frames, for tsan_ours.awk and asan_ours.awk
# (given first: awk -f tests/support/sanitizer_frames.awk -f tests/support/tsan_ours.awk ...).

# "#3 0x... in fn file:line (module+0x1234)": the module is in the last
# parentheses.
function module(line) {
  if (match(line, /\([^()]*\+0x[0-9a-f]+\)$/))
    return substr(line, RSTART + 1, RLENGTH - 2)
  return ""
}
# A frame in the program itself (its module is the executable, into which
# all our libraries are linked), not in a shared library.
function inProgram(mod) {
  return mod != "" && mod !~ /\.so(\.[0-9]+)*\+0x/
}
