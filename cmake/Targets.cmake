set(OV_WARNINGS -Wall -Wextra)

# A sanitizer build (scripts/sanitize) runs each test command through
# tests/sanitizers/with-logs.sh, which gives the test's sanitizer logs a
# folder of its own; add_test and gtest_discover_tests prefix a target's
# command with its CROSSCOMPILING_EMULATOR (tests/sanitizers/Sanitizers.cmake).
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(OV_SANITIZER_BUILD ON)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/sanitizers/with-logs.sh)
else()
  set(OV_SANITIZER_BUILD OFF)
endif()

# Build speed. The standard headers every file pays for are compiled once into
# a precompiled header shared by all libraries, and GoogleTest with them into
# one shared by all test binaries (GCC only; OFF includes them textually, which
# also shows a file that forgot an include). Test sources, not the code they
# test, build with light optimisation and line-only debug information.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(ov_pch_default ON)
else()
  set(ov_pch_default OFF)
endif()
option(OV_PCH "Precompiled standard and GoogleTest headers" ${ov_pch_default})
set(OV_TEST_CXX_OPTIONS "-Og;-g1" CACHE STRING
    "Compile options of test sources in optimised builds (empty: as the libraries)")
# (Quoted wherever used: the list must stay inside the expression.)
set(ov_test_options "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${OV_TEST_CXX_OPTIONS}>")

set(OV_PCH_STD_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef>
    <cstdint> <cstring> <deque> <functional> <limits> <map> <memory> <mutex>
    <optional> <set> <span> <sstream> <string> <string_view> <unordered_map>
    <utility> <variant> <vector>)
set(OV_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h> ${OV_PCH_STD_HEADERS}
    <filesystem> <fstream> <future> <thread> <unordered_set>)

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/ov_pch.cpp
     CONTENT "// Owner of a shared precompiled header.\n")
if(OV_PCH)
  # The owner of the libraries' header: one empty file, built like a library.
  add_library(ov_pch_lib STATIC ${PROJECT_BINARY_DIR}/ov_pch.cpp)
  target_precompile_headers(ov_pch_lib PRIVATE ${OV_PCH_STD_HEADERS})
endif()

# ov_use_pch(TARGET): a library target loads the libraries' shared header
# and compiles in batches (below).
function(ov_use_pch target)
  if(OV_PCH)
    target_precompile_headers(${target} REUSE_FROM ov_pch_lib)
  endif()
  ov_unity(${target})
endfunction()

# Unity builds: a target's sources compile in batches, each batch one
# translation unit that includes its files in turn, so the headers they share
# are parsed once per batch. An error still names its own file and line.
# OFF compiles every file on its own (also shows a file that relies on what
# an earlier file of its batch included or declared).
option(OV_UNITY "Compile each target's sources in batches" ON)
set(OV_UNITY_BATCH 8 CACHE STRING "Sources per batch of a library target")
set(OV_UNITY_TEST_BATCH 8 CACHE STRING "Sources per batch of a test binary")

# ov_unity(TARGET [BATCH]): TARGET compiles in batches when OV_UNITY is on.
# The batches are written here, not by CMake's UNITY_BUILD, whose batch files
# include each source by its absolute path: those files, and so the
# compiler's input, would differ from one checkout folder to the next, and
# the compiler cache would serve no other folder. Ours include each source by
# its path below the checkout, which the include path finds. The batches are
# made at the end of the target's folder, once the sources' properties are
# all set: a source with SKIP_UNITY_BUILD_INCLUSION or a compile property of
# its own (definitions, options, flags, include folders), and a generated
# one (the protocol's), compiles alone.
function(ov_unity target)
  if(NOT OV_UNITY)
    return()
  endif()
  set(batch ${OV_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  # (A deferred call reads its variables when it runs: these are passed now.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ov_unity_batches [[${target}]] [[${batch}]])")
endfunction()

function(ov_unity_batches target batch)
  get_target_property(sources ${target} SOURCES)
  set(alone "")
  set(batched "")
  foreach(src ${sources})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
               OUTPUT_VARIABLE path)
    set(own_properties FALSE)
    foreach(p SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_DEFINITIONS
              COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(v ${path} ${p})
      if(v)
        set(own_properties TRUE)
      endif()
    endforeach()
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_checkout)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
    if(own_properties OR NOT in_checkout OR in_build OR NOT path MATCHES "\\.(cpp|cc|cxx)$")
      list(APPEND alone ${src})
    else()
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      list(APPEND batched ${path})
    endif()
  endforeach()
  list(LENGTH batched count)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(n 0)
  set(files "")
  while(count GREATER 0)
    set(text "// ${target}: a batch of sources compiled as one (cmake/Targets.cmake).\n")
    foreach(i RANGE 1 ${batch})
      if(count EQUAL 0)
        break()
      endif()
      list(POP_FRONT batched path)
      math(EXPR count "${count} - 1")
      string(APPEND text "#include \"${path}\"\n")
    endforeach()
    # Rewritten only when its text changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${out}/unity_${n}.cpp CONTENT "${text}" @ONLY)
    list(APPEND files ${out}/unity_${n}.cpp)
    math(EXPR n "${n} + 1")
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${files})
endfunction()

# ov_library(NAME DIRS d1 d2 ... DEPS t1 t2 ...)
# Globs *.cpp below each folder (recursively). With no sources yet the target
# is an INTERFACE library, so higher layers can link it before it exists.
function(ov_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(srcs "")
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  foreach(pat ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${pat}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    target_compile_options(${name} PRIVATE ${OV_WARNINGS})
    ov_use_pch(${name})
    target_compile_definitions(${name} PUBLIC OV_APP_VERSION="${PROJECT_VERSION}")
    if(OV_DEBUG_TOOLS)
      target_compile_definitions(${name} PUBLIC OV_DEBUG_TOOLS=1)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    target_compile_definitions(${name} INTERFACE OV_APP_VERSION="${PROJECT_VERSION}")
  endif()
endfunction()

# ov_test(LIB DIRS tests/x ...): one GoogleTest binary test_LIB from the folders
# (test_NAME with NAME given, for a second binary over the same library).
# Shared test helpers live in tests/support: built once (ov_test_support) and
# linked into every binary, whose sources share its precompiled header.
function(ov_test_support)
  if(TARGET ov_test_support)
    return()
  endif()
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  # Where the checkout and the built programs lie, for the tests
  # (tests/support/BuildPaths.h), is compiled into one generated file alone.
  set(ov_paths_text [=[
// Generated by cmake/Targets.cmake: this build's folders.
#include "tests/support/BuildPaths.h"

namespace ovtest {
const char* sourceDir() { return R"ov_path(@PROJECT_SOURCE_DIR@)ov_path"; }
const char* fixturesDir() { return R"ov_path(@PROJECT_SOURCE_DIR@/tests/fixtures)ov_path"; }
const char* runnerBinary() { return R"ov_path($<TARGET_FILE:orvanta-parent>)ov_path"; }
const char* sandboxBinary() { return R"ov_path($<TARGET_FILE:orvanta-sandbox>)ov_path"; }
}  // namespace ovtest
]=])
  string(CONFIGURE "${ov_paths_text}" ov_paths_text @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/generated/BuildPaths.cpp CONTENT "${ov_paths_text}")
  # An object library built with the test binaries' own code-model flag
  # (-fPIE, not a library's -fPIC), so its precompiled header suits them.
  add_library(ov_test_support OBJECT ${support} ${PROJECT_BINARY_DIR}/ov_pch.cpp
                                     ${PROJECT_BINARY_DIR}/generated/BuildPaths.cpp)
  set_target_properties(ov_test_support PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_link_libraries(ov_test_support PUBLIC ov_sandbox GTest::gtest GTest::gmock)
  target_compile_options(ov_test_support PRIVATE ${OV_WARNINGS} "${ov_test_options}"
                                                 ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  if(OV_PCH)
    target_precompile_headers(ov_test_support PRIVATE ${OV_PCH_TEST_HEADERS})
  endif()
endfunction()

function(ov_test lib)
  cmake_parse_arguments(A "SERIAL" "NAME" "DIRS;DEPS" ${ARGN})
  if(NOT A_NAME)
    set(A_NAME ${lib})
  endif()
  set(srcs "")
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  ov_test_support()
  add_executable(test_${A_NAME} ${srcs})
  target_link_libraries(test_${A_NAME} PRIVATE ${lib} ov_test_support ${A_DEPS} GTest::gtest_main)
  target_compile_options(test_${A_NAME} PRIVATE ${OV_WARNINGS} "${ov_test_options}")
  if(OV_PCH)
    target_precompile_headers(test_${A_NAME} REUSE_FROM ov_test_support)
  endif()
  ov_unity(test_${A_NAME} ${OV_UNITY_TEST_BATCH})
  # SERIAL: the tests run with nothing else beside them (their real-time
  # socket waits are bounded and should not race a loaded machine).
  set(serial "")
  if(A_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  # Each test is labelled with its binary (scripts/sanitize runs the tests of
  # the binaries it built).
  gtest_discover_tests(test_${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 LABELS test_${A_NAME} ${serial})
  # The whole binary once more, in one process, beside the single tests: state
  # one test leaves behind (a folder, a shared object's setting, a user
  # default) meets the tests after it here, which ctest's one test per
  # process never shows. A high cost starts these long runs first.
  # A sanitizer build runs them several times slower: the thread build's
  # test_orvanta_runner took 540 s on a quiet machine and ran past 1800 s on
  # one loaded with other builds.
  set(whole_timeout 1800)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    set(whole_timeout 3600)
  endif()
  add_test(NAME whole.test_${A_NAME} COMMAND test_${A_NAME} --gtest_brief=1)
  set_tests_properties(whole.test_${A_NAME} PROPERTIES TIMEOUT ${whole_timeout} COST 10000
                       LABELS "whole;test_${A_NAME}" ${serial})
endfunction()

# Every fuzz target's seed corpus (fuzz/corpus/<name>/) runs as an ordinary
# test: fuzz/<name>.cpp is linked with a small driver that feeds each file.
function(ov_fuzz_corpus_tests)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(n ${f} NAME_WE)
    set(libs "")
    file(STRINGS ${f} deps REGEX "^// fuzz-links:")
    if(deps)
      string(REPLACE "// fuzz-links:" "" deps "${deps}")
      separate_arguments(libs UNIX_COMMAND "${deps}")
    endif()
    add_executable(corpus_${n} ${f} ${PROJECT_SOURCE_DIR}/fuzz/corpus_driver.cpp)
    target_link_libraries(corpus_${n} PRIVATE ${libs})
    add_test(NAME corpus.${n} COMMAND corpus_${n} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${n})
    set_tests_properties(corpus.${n} PROPERTIES LABELS corpus_${n})
  endforeach()
endfunction()
