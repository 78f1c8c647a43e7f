# The sanitizer runs (scripts/sanitize, docs/testing.md "Sanitizers").
#
# In a sanitizer build (CMAKE_CXX_FLAGS with -fsanitize=, as scripts/sanitize
# configures build-asan and build-tsan) every executable links
# SanitizerLogs.cpp, which gives each process's logs a name no other process
# can take and puts the undefined-behaviour reports in their log, and every
# test command runs through with-logs.sh (CMAKE_CROSSCOMPILING_EMULATOR, set
# in cmake/Targets.cmake before the tests are declared), which puts each
# test's logs in a folder named after it.
if(OV_SANITIZER_BUILD)
  add_library(ov_sanitizer_logs OBJECT ${PROJECT_SOURCE_DIR}/tests/sanitizers/SanitizerLogs.cpp)
  function(ov_link_sanitizer_logs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        set_property(TARGET ${t} APPEND PROPERTY LINK_LIBRARIES ov_sanitizer_logs)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(d ${subdirs})
      ov_link_sanitizer_logs(${d})
    endforeach()
  endfunction()
  ov_link_sanitizer_logs(${PROJECT_SOURCE_DIR})
endif()

# The sorters' tests, on reports the sanitizers print: the faults program
# built with each sanitizer (by the compiler itself, apart from the build's
# own flags, so both build in every build), run once per fault with the
# procedure's options; the libraries' reports kept from libraries.cpp; and
# reports of ours kept from runs whose checkout or build folder lie where no
# list of folders would look. Each guards a rule of the sorters
# (docs/testing.md, "Sanitizers").
pkg_check_modules(OV_FAULTS_LIBS REQUIRED glib-2.0 javascriptcoregtk-4.1)
set(ov_faults_src ${PROJECT_SOURCE_DIR}/tests/sanitizers/faults.cpp)
# Named relative to the build folder when it lies in the checkout, as ccache
# names the checkout's files to the compiler in the suite (its base folder):
# the frames then read "../tests/sanitizers/faults.cpp:12", as many of ours do.
string(FIND "${PROJECT_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/" ov_in_checkout)
if(ov_in_checkout EQUAL 0)
  file(RELATIVE_PATH ov_faults_src ${PROJECT_BINARY_DIR} ${ov_faults_src})
endif()
# A source the build writes in its own folder, as the protocol's generated
# sources are, named relative to that folder as those are: a fault of ours
# there (faults.cpp's read-after-delete-in-generated).
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/sanitizers/generated_fault.cpp CONTENT [=[
// Written by the build in its own folder (tests/sanitizers/Sanitizers.cmake):
// a read after delete of ours in a generated source.
int* volatile generatedKept;
__attribute__((noinline)) int readAfterDeleteInGenerated() {
  int* values = new int[4]{1, 2, 3, 4};
  generatedKept = values;
  delete[] values;
  return generatedKept[3];
}
]=])
set(ov_faults_programs "")
foreach(kind address thread)
  if(kind STREQUAL "address")
    set(flags -fsanitize=address,undefined -fno-sanitize=vptr)
  else()
    set(flags -fsanitize=thread)
  endif()
  set(out ${PROJECT_BINARY_DIR}/sanitizers/faults_${kind})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/sanitizers
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O2 -g -fno-omit-frame-pointer ${flags}
            ${OV_FAULTS_LIBS_CFLAGS} ${ov_faults_src} sanitizers/generated_fault.cpp
            ${PROJECT_SOURCE_DIR}/tests/sanitizers/SanitizerLogs.cpp
            ${OV_FAULTS_LIBS_LDFLAGS} -o ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/sanitizers/faults.cpp
            ${PROJECT_SOURCE_DIR}/tests/sanitizers/SanitizerLogs.cpp
            ${PROJECT_BINARY_DIR}/sanitizers/generated_fault.cpp
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Building the ${kind} sanitizer's faults program"
    VERBATIM)
  list(APPEND ov_faults_programs ${out})
endforeach()
add_custom_target(ov_sanitizer_faults ALL DEPENDS ${ov_faults_programs})

# Faults of ours, each of whose reports must sort as ours: a read after
# delete[] in a function of ours, in a standard header's inline code
# (/usr/include) and in a source generated in the build folder, a copy past
# a block's end in the sanitizer's memcpy, the C library crashing on our
# pointer (its frame and the sanitizer's come before ours), leaks from the
# main thread and a std::thread, a copy glib made for us and we dropped (its
# stack, cut short in glib by the frame-pointer unwinder, shows no frame of
# ours), an engine string we never release, a copy a native method of ours
# drops while a script calls it (its whole stack stops in the compiled
# script, our frame above), signed overflow; races on an int, a std::string and a
# std::ostringstream, one whose only access of ours is the previous one (the
# later is glib's), two locks taken in both orders, and a signal handler of
# ours that spoils errno.
set(ov_check ${PROJECT_SOURCE_DIR}/tests/sanitizers/check-sorter.sh)
add_test(NAME sanitizers.address_faults_are_ours
         COMMAND ${ov_check} address ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                 ${PROJECT_BINARY_DIR}/sanitizers/faults_address
                 read-after-delete read-after-delete-in-header read-after-delete-in-generated
                 overflow-in-memcpy crash-in-libc leak-main leak-thread leak-through-glib
                 leak-engine-string leak-under-script signed-overflow)
# The leaks again with whole allocation stacks (OV_SAN_WHOLE_STACKS=1): the
# copies glib and the engine made for us then reach our frames, ours by the
# "any frame" rule rather than by their stacks being cut short in a library.
# Beside ours, a block whose whole stack holds glib's frames alone, as a
# library's own leak at exit: the check passes it over as the libraries'.
add_test(NAME sanitizers.address_leaks_are_ours_with_whole_stacks
         COMMAND ${ov_check} address ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                 ${PROJECT_BINARY_DIR}/sanitizers/faults_address
                 leak-main leak-thread leak-through-glib leak-engine-string leak-under-script
                 leak-beside-the-libraries)
set_tests_properties(sanitizers.address_leaks_are_ours_with_whole_stacks PROPERTIES
                     ENVIRONMENT OV_SAN_WHOLE_STACKS=1 LABELS ov_sanitizer_faults)
add_test(NAME sanitizers.thread_faults_are_ours
         COMMAND ${ov_check} thread ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                 ${PROJECT_BINARY_DIR}/sanitizers/faults_thread
                 race-int race-string race-ostringstream race-read-by-glib lock-order handler-errno)

# Kept reports (tests/fixtures/asan and tsan, each folder with the layout of
# the run that printed it), sorted by sort-logs.sh, whose last line must be
# the one given (check-sorted.sh):
#   asan/libraries, tsan/libraries: the libraries' reports for libraries.cpp
#     (make-library-logs.sh writes them again): races of glib and the engine
#     on threads and stacks of ours (the library's frame first in the
#     access), the engine's signal handler on a thread of ours, the
#     engine's own leak of what its number formatting made (its whole stack
#     stops in the script it compiled), and a stand-in library's
#     own copy past a block's end on a stack of ours and its locks taken in
#     both orders as it loads (standin_library.c). Most carry frames of
#     ours, so a rule that claims too much counts one as ours.
#   asan/under-build, asan/build-outside: a read after delete of ours with the
#     checkout under /build, and with the build folder outside the checkout
#     (make-layout-logs.sh).
function(ov_sorted_fixture name kind folder expected)
  add_test(NAME sanitizers.${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/sanitizers/check-sorted.sh ${kind}
                   ${PROJECT_SOURCE_DIR}/tests/fixtures/${folder} ${expected})
  set_tests_properties(sanitizers.${name} PROPERTIES LABELS ov_sanitizer_faults)
endfunction()
ov_sorted_fixture(thread_libraries_are_not_ours thread tsan/libraries
                  "0 report(s) of ours, 20 the libraries' (19 with a frame of ours)")
ov_sorted_fixture(address_libraries_are_not_ours address asan/libraries
                  "0 report(s) of ours, 2 the libraries' (1 with a frame of ours)")
# Its leak was recorded with whole allocation stacks, as the sorter is told.
set_tests_properties(sanitizers.address_libraries_are_not_ours PROPERTIES ENVIRONMENT OV_SAN_WHOLE_STACKS=1)
ov_sorted_fixture(address_ours_with_the_checkout_under_build address asan/under-build
                  "1 report(s) of ours, 0 the libraries' (0 with a frame of ours)")
ov_sorted_fixture(address_ours_built_outside_the_checkout address asan/build-outside
                  "1 report(s) of ours, 0 the libraries' (0 with a frame of ours)")
set_tests_properties(sanitizers.address_faults_are_ours sanitizers.thread_faults_are_ours
                     PROPERTIES LABELS ov_sanitizer_faults)
