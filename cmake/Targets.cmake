# ov_library(NAME DIRS d1 d2 ... DEPS t1 t2 ...)
# Globs *.cpp below each folder (recursively). With no sources yet the target
# is an INTERFACE library, so higher layers can link it before it exists.
set(OV_WARNINGS -Wall -Wextra)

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
    target_compile_definitions(${name} PUBLIC OV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                              OV_APP_VERSION="${PROJECT_VERSION}")
    if(OV_DEBUG_TOOLS)
      target_compile_definitions(${name} PUBLIC OV_DEBUG_TOOLS=1)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    target_compile_definitions(${name} INTERFACE OV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 OV_APP_VERSION="${PROJECT_VERSION}")
  endif()
endfunction()

# ov_test(LIB DIRS tests/x ...): one GoogleTest binary test_LIB from the folders
# (test_NAME with NAME given, for a second binary over the same library).
# Shared test helpers live in tests/support and are linked into every binary.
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
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_executable(test_${A_NAME} ${srcs} ${support})
  target_link_libraries(test_${A_NAME} PRIVATE ${lib} ov_sandbox ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(test_${A_NAME} PRIVATE ${OV_WARNINGS})
  target_compile_definitions(test_${A_NAME} PRIVATE OV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # SERIAL: the tests run with nothing else beside them (their real-time
  # socket waits are bounded and should not race a loaded machine).
  set(serial "")
  if(A_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(test_${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ${serial})
  # The whole binary once more, in one process, beside the single tests: state
  # one test leaves behind (a folder, a shared object's setting, a user
  # default) meets the tests after it here, which ctest's one test per
  # process never shows. A high cost starts these long runs first.
  add_test(NAME whole.test_${A_NAME} COMMAND test_${A_NAME} --gtest_brief=1)
  set_tests_properties(whole.test_${A_NAME} PROPERTIES TIMEOUT 1800 COST 10000 LABELS whole
                       ${serial})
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
  endforeach()
endfunction()
