# Shared helpers so every library and test program is declared the same way.
#
#   kq_add_library(<target> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
#     A static library with include/ as its public include folder. With KQ_FUZZ_COVERAGE (the
#     sanitizer preset) it records the coverage that steers the fuzz targets; test programs do
#     not need it and compile faster without.
#   kq_add_tests(<target> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT <seconds>])
#     A GoogleTest program whose cases are registered with ctest one by one, each ended by ctest
#     after TIMEOUT seconds (120 unless told). With
#     KQ_UNOPTIMIZED_TESTS (the asan and ci presets) the test programs' own files are not
#     optimized: the sanitizers check them as well unoptimized, the code under test keeps the
#     preset's optimization, and they compile in a third of the time. With KQ_UNITY_TESTS (on unless
#     turned off) a program's files are compiled as one unit: most of a test file's compile time
#     is the gtest, gRPC and protobuf headers, which are then parsed once a program instead of
#     once a file. With KQ_UNITY_LIBRARIES (the asan and ci presets) the libraries and the other
#     programs are compiled so as well, in batches of KQ_UNITY_BATCH_SIZE files.
#
#     Helpers local to one file (in its unnamed namespace, static, or a namespace constant) must
#     therefore have names no other file of the same target uses: the compiler reports most
#     clashes (as a redefinition or an ambiguous call), but not a function of the same name with
#     other parameters, which quietly becomes an overload; scripts/check_unity_names.py lists
#     them all. A helper two files need alike belongs in a header they share. A public function
#     of a namespace also hides an outer namespace's function of its name from the files after
#     it in a unit, where it did not before; such a call is qualified.

function(kq_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(KQ_FUZZ_COVERAGE)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

function(kq_add_tests target)
  if(NOT KQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(KQ_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  if(KQ_UNOPTIMIZED_TESTS)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

#   kq_add_benchmark(<target> SOURCES ... [DEPS ...])
#     A Google Benchmark program (not run by the tests).
function(kq_add_benchmark target)
  if(NOT KQ_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
endfunction()

#   kq_add_fuzzer(<target> SOURCES ... MAX_LEN <bytes> [DEPS ...] [SEEDS <dir>...])
#     A libFuzzer program around LLVMFuzzerTestOneInput, built only by clang (the sanitizer
#     preset); other compilers skip it. MAX_LEN bounds the inputs the fuzzer makes: left to
#     itself, libFuzzer takes the largest input it was given (up to 1 MiB), and one large real
#     file slows every run. SEEDS are folders of starting inputs, relative ones from the project
#     root. fuzz/CMakeLists.txt lists every target for scripts/fuzz.sh.
function(kq_add_fuzzer target)
  if(NOT (KQ_BUILD_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    return()
  endif()
  cmake_parse_arguments(ARG "" "MAX_LEN" "SOURCES;DEPS;SEEDS" ${ARGN})
  if(NOT ARG_MAX_LEN MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "kq_add_fuzzer(${target}): MAX_LEN <bytes> is required")
  endif()
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(seeds)
  foreach(seed IN LISTS ARG_SEEDS)
    cmake_path(ABSOLUTE_PATH seed BASE_DIRECTORY ${PROJECT_SOURCE_DIR} NORMALIZE)
    list(APPEND seeds ${seed})
  endforeach()
  set_target_properties(${target} PROPERTIES
    KQ_FUZZ_SEEDS "${seeds}"
    KQ_FUZZ_MAX_LEN ${ARG_MAX_LEN})
  set_property(GLOBAL APPEND PROPERTY KQ_FUZZERS ${target})
endfunction()
