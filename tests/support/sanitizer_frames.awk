# Reading a sanitizer's stack frames, for tsan_ours.awk and asan_ours.awk
# (given first: awk -f tests/support/sanitizer_frames.awk -f tests/support/tsan_ours.awk ...).
#
# The frames as the sanitizers print them with their default formats:
#   address, leak, undefined behaviour:
#     #0 0x55d4 in fn(int) /work/checkout/platform/x.cpp:12       (a source, no module)
#     #4 0x7f12 in g_main_loop_run (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a7a9)
#     #1 0x7f12 in __libc_start_call_main ../sysdeps/nptl/libc_start_call_main.h:58
#   thread:
#     #0 fn(int) /work/checkout/platform/x.cpp:12 (test_ov_dispatch+0x22c7)
#     #2 std::string::_M_mutate(...) <null> (libstdc++.so.6+0x13fcfd)
# The address sanitizer prints the source of a frame that has one and the
# module only for a frame without; the thread sanitizer prints both.

# The module in a frame's last parentheses ("" when none is printed).
function frameModule(line,    l) {
  l = line
  sub(/ \(BuildId: [0-9a-f]+\)$/, "", l)
  if (match(l, /\([^()]*\+0x[0-9a-f]+\)$/))
    return substr(l, RSTART + 1, RLENGTH - 2)
  return ""
}
# The source file of a frame ("" when none is printed): the last word
# before the module, "file:line" or "file:line:column".
function frameSource(line,    l, n, w) {
  l = line
  sub(/ \(BuildId: [0-9a-f]+\)$/, "", l)
  sub(/ \([^()]*\+0x[0-9a-f]+\)$/, "", l)
  n = split(l, w, " ")
  if (n < 3 || w[n] !~ /:[0-9]+(:[0-9]+)?$/) return ""
  sub(/(:[0-9]+)+$/, "", w[n])
  return w[n]
}
# Where a frame's code lies:
#   "sanitizer"  the sanitizer's own runtime (its interceptors, allocator);
#   "stdlib"     the standard library's shared objects (libstdc++, libc);
#   "program"    the program: our executables, into which all our libraries
#                are linked, and the headers compiled into them;
#   "library"    any other shared library (the JavaScript engine, glib...).
#
# Where the run's checkout and build folder lie comes from the run itself:
# -v layout=FILE names the file tests/sanitizers/layout.sh wrote for it
# (sort-logs.sh passes LOGDIR/layout), with the two folders' paths and the
# names at their tops. The C library's source folders, as its debug
# information names them (libc6-dbg), tell its frames from another
# library's when no module is printed.
BEGIN {
  libcFolders = "sysdeps|csu|nptl|string|stdlib|stdio-common|libio|malloc|misc|posix|io|elf|signal|time|socket|dlfcn|wcsmbs|ctype|locale|iconv|inet|resolv|debug|setjmp|login|pwd|grp"
  if (layout == "") {
    print "sanitizer_frames.awk: no layout (-v layout=FILE, written by tests/sanitizers/layout.sh)" > "/dev/stderr"
    noLayout = 1
    exit 2
  }
  while ((getline entry < layout) > 0) {
    key = substr(entry, 1, index(entry, "=") - 1)
    value = substr(entry, index(entry, "=") + 1)
    if (key == "source") sourceRoot = value
    else if (key == "build") buildDir = value
    else if (key == "source-entry") sourceEntries[value] = 1
    else if (key == "build-entry") buildEntries[value] = 1
  }
  close(layout)
  if (sourceRoot !~ /^\// || buildDir !~ /^\//) {
    print "sanitizer_frames.awk: the layout " layout " names no source and build folder" > "/dev/stderr"
    noLayout = 1
    exit 2
  }
}
# A source path as an absolute one with no "." or ".." in it: a relative
# path is read from the build folder, as the compiler ran there.
function resolvedPath(path,    n, parts, kept, m, i, out) {
  if (path !~ /^\//) path = buildDir "/" path
  n = split(path, parts, "/")
  m = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (m > 0) m--; continue }
    kept[++m] = parts[i]
  }
  out = ""
  for (i = 1; i <= m; i++) out = out "/" kept[i]
  return out
}
# The first name below a folder on a resolved path ("" when not below it).
function topBelow(path, folder,    rest) {
  if (folder == "/" || index(path, folder "/") != 1) return ""
  rest = substr(path, length(folder) + 2)
  sub(/\/.*$/, "", rest)
  return rest
}
# A source file of the checkout or of the build folder (the build folder
# decides for what lies below it, though it may lie in the checkout).
function inLayout(path,    top) {
  top = topBelow(path, buildDir)
  if (top != "") return top in buildEntries
  top = topBelow(path, sourceRoot)
  return top != "" && (top in sourceEntries)
}
function frameWhere(line,    mod, src, first) {
  mod = frameModule(line)
  if (mod != "") {
    sub(/\+0x[0-9a-f]+$/, "", mod)
    sub(/^.*\//, "", mod)
    if (mod ~ /^lib(a|t|ub|l|hwa|m)san\.so/) return "sanitizer"
    if (mod ~ /^(libstdc\+\+|libc|libm|libgcc_s|libpthread|ld-linux[-a-z0-9_]*)\.so/) return "stdlib"
    if (mod ~ /\.so(\.[0-9]+)*$/) return "library"
    return "program"
  }
  src = frameSource(line)
  if (src == "") return "library"  # neither source nor module: no telling
  # The sanitizer's sources, as its build folder names them.
  if (src ~ /(^|\/)libsanitizer\// || src ~ /\/sanitizer_common\//) return "sanitizer"
  # The system headers compiled into the program (the standard library's
  # templates, cpp-httplib's inline code) are its code.
  if (src ~ /^\/usr\/include\//) return "program"
  if (inLayout(resolvedPath(src))) return "program"
  if (src !~ /^\//) {
    first = src
    sub(/^(\.\.?\/)+/, "", first)
    sub(/\/.*$/, "", first)
    if (first ~ "^(" libcFolders ")$") return "stdlib"
  }
  return "library"
}
# The first frame of a stack past the sanitizer's own frames and the
# standard library's decides whose the access is: a function of the standard
# library (a stream, a string, a tree) working on our object for our caller
# is an access of ours. Call stackFrame() on each frame in turn; it returns
# "" until a frame decides, then that frame's place ("program" or "library").
# stackStart() resets it for the next stack.
function stackStart() { stackDecided = "" }
function stackFrame(line,    w) {
  if (stackDecided != "") return stackDecided
  w = frameWhere(line)
  if (w == "sanitizer" || w == "stdlib") return ""
  stackDecided = w
  return w
}
function isFrame(line) { return line ~ /^    #[0-9]+ / }
# -v fileList=FILE reads the logs named in FILE, one a line (more than a
# command line holds).
BEGIN {
  if (fileList != "") {
    while ((getline f < fileList) > 0) ARGV[ARGC++] = f
    close(fileList)
  }
}
# Counting, for both sorters: tally() takes the report just read (file,
# report, what: its kind, touched: a frame of ours anywhere) and prints it
# when it is ours; summary() prints the libraries' by kind, then the count.
function tally(isOurs) {
  if (isOurs) {
    printf "%s: %s\n", file, report
    mine++
    return
  }
  theirs++
  if (!(what in byKind)) kinds[++nKinds] = what
  byKind[what]++
  if (touched) { touchedKind[what]++; touchedAll++ }
}
function summary(    i) {
  if (noLayout) exit 2
  for (i = 1; i <= nKinds; i++)
    printf "  the libraries': %s: %d, %d with a frame of ours\n", kinds[i], byKind[kinds[i]], touchedKind[kinds[i]] + 0
  printf "%d report(s) of ours, %d the libraries' (%d with a frame of ours)\n", mine + 0, theirs + 0, touchedAll + 0
}
