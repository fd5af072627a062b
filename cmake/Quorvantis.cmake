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

# One test executable per library; each test runs in its own process through
# gtest_discover_tests so process-wide state never leaks between tests.
function(qv_tests name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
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
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${labels}" TIMEOUT 120)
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
