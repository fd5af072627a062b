# Shared build rules: every library is libs/<name> with target quorvantis_<name>,
# public headers under include/quorvantis/<name>/ and one test executable.

set(QV_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QV_WARNINGS -Wshadow=local)
endif()
# Single-precision results are fixed bit for bit: never contract a*b+c.
set(QV_FLOAT_FLAGS -ffp-contract=off -fno-fast-math)

function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target quorvantis_${name})
  set_property(GLOBAL APPEND PROPERTY QV_LIBRARIES ${target})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_options(${target} PRIVATE ${QV_WARNINGS} PUBLIC ${QV_FLOAT_FLAGS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    target_compile_options(${target} INTERFACE ${QV_FLOAT_FLAGS})
  endif()
endfunction()

# Registers a GoogleTest executable with CTest as one entry that runs the
# whole binary once: starting a process per test costs far more CPU than the
# tests themselves. GoogleTest names every failing test in the entry's
# output. Tests listed in FRESH need a process of their own (they observe
# process-wide state from its start) and each get a separate entry.
function(qv_gtest_entry target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "FRESH" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(filter "*")
  if(ARG_FRESH)
    list(JOIN ARG_FRESH ":" fresh_joined)
    set(filter "*:-${fresh_joined}")
    foreach(test ${ARG_FRESH})
      add_test(NAME ${target}.${test} COMMAND ${target} --gtest_filter=${test} --gtest_brief=1)
      set_tests_properties(${target}.${test} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
    endforeach()
  endif()
  add_test(NAME ${target} COMMAND ${target} --gtest_filter=${filter} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# One test executable per library, run once by CTest (see qv_gtest_entry).
function(qv_tests name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;FRESH" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  set(target quorvantis_${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE quorvantis_${name} ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Test code is mostly assertions and template instantiations: -O1 compiles
  # far faster than -O2 while the libraries under test keep their -O2.
  target_compile_options(${target} PRIVATE ${QV_WARNINGS} -O1)
  # GCC 12 at -O1 reports initializer lists of pairs as maybe-uninitialized.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  target_compile_definitions(${target} PRIVATE QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set(label unit)
  if(ARG_LABEL)
    set(label ${ARG_LABEL})
  endif()
  qv_gtest_entry(${target} LABEL ${label} FRESH ${ARG_FRESH})
endfunction()

# A peer (reference program or library) that setup installs but this
# machine lacks: the tests that need it are not built, and scripts/test
# reads the list to say so.
function(qv_peer_missing what)
  set_property(GLOBAL APPEND PROPERTY QV_SKIPPED_PEERS "${what}")
endfunction()

# libFuzzer targets (clang only, -DQV_FUZZ=ON in a build tree of their own).
# Each becomes a CTest test labelled "fuzz" that runs for QV_FUZZ_SECONDS
# from its seed folder; all of them hang off the target qv_fuzz.
option(QV_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(QV_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs, in seconds")
set(QV_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
if(QV_FUZZ AND NOT TARGET qv_fuzz)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang with libFuzzer")
  endif()
  add_custom_target(qv_fuzz)
endif()

function(qv_fuzz_target name)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;DEPS;DEFINES;ARGS" ${ARGN})
  set(target quorvantis_fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  target_compile_options(${target} PRIVATE -g -fsanitize=fuzzer ${QV_FUZZ_SANITIZERS} ${QV_FLOAT_FLAGS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer ${QV_FUZZ_SANITIZERS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  add_dependencies(qv_fuzz ${target})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz_${name}
           COMMAND ${target} -max_total_time=${QV_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${ARG_ARGS}
                   ${corpus} ${ARG_SEEDS})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
