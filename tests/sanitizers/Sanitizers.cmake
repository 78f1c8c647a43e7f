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
# own flags, so both build in every build), run once per fault; and reports
# of the libraries alone kept from the suite's runs.
set(ov_faults_src ${PROJECT_SOURCE_DIR}/tests/sanitizers/faults.cpp)
# Named relative to the build folder when it lies in the checkout, as ccache
# names the checkout's files to the compiler in the suite (its base folder):
# the frames then read "../tests/sanitizers/faults.cpp:12", as many of ours do.
string(FIND "${PROJECT_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/" ov_in_checkout)
if(ov_in_checkout EQUAL 0)
  file(RELATIVE_PATH ov_faults_src ${PROJECT_BINARY_DIR} ${ov_faults_src})
endif()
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
            ${ov_faults_src} ${PROJECT_SOURCE_DIR}/tests/sanitizers/SanitizerLogs.cpp -o ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/sanitizers/faults.cpp
            ${PROJECT_SOURCE_DIR}/tests/sanitizers/SanitizerLogs.cpp
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Building the ${kind} sanitizer's faults program"
    VERBATIM)
  list(APPEND ov_faults_programs ${out})
endforeach()
add_custom_target(ov_sanitizer_faults ALL DEPENDS ${ov_faults_programs})

set(ov_check ${PROJECT_SOURCE_DIR}/tests/sanitizers/check-sorter.sh)
add_test(NAME sanitizers.address_faults_are_ours
         COMMAND ${ov_check} address ${PROJECT_BINARY_DIR}/sanitizers/faults_address
                 read-after-delete leak-main leak-thread signed-overflow)
add_test(NAME sanitizers.thread_faults_are_ours
         COMMAND ${ov_check} thread ${PROJECT_BINARY_DIR}/sanitizers/faults_thread
                 race-int race-string race-ostringstream handler-errno)
# The libraries' reports as the sanitizers printed them for
# tests/sanitizers/libraries.cpp (make-library-logs.sh writes them again):
# the engine's and glib's races, and a leak whose stack stops in glib.
foreach(kind thread address)
  if(kind STREQUAL "thread")
    set(folder tsan)
    set(expected "0 report(s) of ours, 12 the libraries' (0 with a frame of ours)")
  else()
    set(folder asan)
    set(expected "0 report(s) of ours, 1 the libraries' (0 with a frame of ours)")
  endif()
  add_test(NAME sanitizers.${kind}_libraries_are_not_ours
           COMMAND sh -c "\"$0\" ${kind} \"$1\" | tail -n 1 | grep -Fx \"$2\""
                   ${PROJECT_SOURCE_DIR}/tests/sanitizers/sort-logs.sh
                   ${PROJECT_SOURCE_DIR}/tests/fixtures/${folder} ${expected})
  set_tests_properties(sanitizers.${kind}_libraries_are_not_ours PROPERTIES LABELS ov_sanitizer_faults)
endforeach()
set_tests_properties(sanitizers.address_faults_are_ours sanitizers.thread_faults_are_ours
                     PROPERTIES LABELS ov_sanitizer_faults)
