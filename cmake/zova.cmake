# Build helpers shared by every module: warnings, sanitizers, libraries and tests.

set(ZEZ_SANITIZE "none" CACHE STRING "Sanitizer build: none, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE ZEZ_SANITIZE PROPERTY STRINGS none address thread)

set(ZEZ_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wformat=2 -Wno-missing-field-initializers)

if(ZEZ_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZEZ_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZEZ_SANITIZE STREQUAL "none")
  message(FATAL_ERROR "ZEZ_SANITIZE must be none, address or thread")
endif()

if(NOT ZEZ_ROOT)
  set(ZEZ_ROOT ${PROJECT_SOURCE_DIR})
endif()

# Every module includes by path from these roots: "zova/core/log/log.h", "kernel/kernel.h".
set(ZEZ_INCLUDE_ROOTS
  ${ZEZ_ROOT}/lib
  ${ZEZ_ROOT}/targets/host
  ${ZEZ_ROOT}/applications
  ${PROJECT_BINARY_DIR}/generated)

# zez_library(<name> SOURCES ... [DEPS ...])
function(zez_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ZEZ_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${ZEZ_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# zez_test(<name> SOURCES ... [DEPS ...] [TESTING lib]): a GoogleTest binary; each test case
# runs as its own CTest entry (and so its own process, with a fresh kernel and heap). TESTING
# names the fixture library (default zez_testing, the core runtime's fixtures).
function(zez_test name)
  cmake_parse_arguments(ARG "" "TESTING" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TESTING)
    set(ARG_TESTING zez_testing)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZEZ_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${ARG_TESTING} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)
endfunction()

# zez_benchmark(<name> SOURCES ... [DEPS ...]): built with `ninja benchmarks`, never run by CTest.
function(zez_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZEZ_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  add_dependencies(benchmarks ${name})
endfunction()
