# Shared settings for every Orvale target.

# ccache, when installed and the caller chose no launcher (-DCMAKE_CXX_COMPILER_LAUNCHER= turns it
# off). Sources built with a precompiled header are cached only with this sloppiness; CMake passes
# the header with -include and an absolute path, which is the form ccache can hash.
if(NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ORVALE_CCACHE ccache)
  if(ORVALE_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${ORVALE_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVALE_CCACHE})
  endif()
endif()
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_${lang}_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

function(orvale_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ORVALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# How test code (tests, fakes, fixture builders) is optimised, when not as the build type says. The ci
# preset picks -Og: most of a test source's build time goes into optimising what GoogleTest's macros
# and the JSON coding templates expand to, and the code under test keeps the build type's flags. Other
# builds leave it empty, so the benchmarks' loopback fakes run as fast as the code they measure.
set(ORVALE_TEST_OPTIMIZATION "" CACHE STRING "Optimisation flag of test code (empty: the build type's)")
function(orvale_test_code_defaults target)
  orvale_target_defaults(${target})
  target_compile_options(${target} PRIVATE ${ORVALE_TEST_OPTIMIZATION})
endfunction()

# GCC before 13 drops the diagnostic pragmas of a precompiled header, so the middle-end warnings that
# libstdc++'s char_traits.h silences that way fire wherever a user of the header inlines std::string.
function(orvale_precompiled_header_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

# target_precompile_headers(<target> PRIVATE <headers...>) with the settings above.
function(orvale_precompile_headers target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  orvale_precompiled_header_warnings(${target})
endfunction()

# Third-party and standard headers that test sources include again and again, parsed once per build
# into a precompiled header that every test executable shares. Project headers stay out: they change
# often, and a change would rebuild every test.
set(ORVALE_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
  <algorithm> <atomic> <chrono> <condition_variable> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <stdexcept> <string> <string_view> <thread> <variant> <vector>)

# The target that owns the shared test header; test executables reuse it, so their compile flags
# must match its flags (they do: same defaults, same GoogleTest).
function(orvale_test_precompiled_header_target out)
  set(${out} orvale_test_pch PARENT_SCOPE)
  if(TARGET orvale_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/orvale_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled header the test executables share.\n")
  # Only the header is built: the test sources depend on it directly, and the empty object (which
  # would take as long as loading the header) is left out of the build.
  add_library(orvale_test_pch OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(orvale_test_pch PRIVATE GTest::gmock GTest::gtest)
  orvale_precompile_headers(orvale_test_pch ${ORVALE_TEST_PRECOMPILED_HEADERS})
  orvale_test_code_defaults(orvale_test_pch)
endfunction()

# orvale_add_tests(NAME <exe> LABELS <labels...> SOURCES <files...> LIBRARIES <libs...>
#                  [ENVIRONMENT <VAR=value...>] [RESOURCE_LOCK <name>] [PRECOMPILE_HEADERS <headers...>])
# One GoogleTest executable per module, each test registered with ctest under the module's labels.
# Tests that share a RESOURCE_LOCK (the display, say) run one at a time. The sources get the shared
# precompiled test header; PRECOMPILE_HEADERS adds heavy headers of the module's own (GTK, say), at the
# price of a precompiled header of the executable's own.
function(orvale_add_tests)
  cmake_parse_arguments(T "" "NAME;RESOURCE_LOCK" "LABELS;SOURCES;LIBRARIES;ENVIRONMENT;PRECOMPILE_HEADERS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gmock GTest::gtest_main Threads::Threads)
  orvale_test_code_defaults(${T_NAME})
  if(T_PRECOMPILE_HEADERS)
    orvale_precompile_headers(${T_NAME} ${ORVALE_TEST_PRECOMPILED_HEADERS} ${T_PRECOMPILE_HEADERS})
  else()
    orvale_test_precompiled_header_target(pch)
    target_precompile_headers(${T_NAME} REUSE_FROM ${pch})
    orvale_precompiled_header_warnings(${T_NAME})
  endif()
  set(properties LABELS "${T_LABELS}" ENVIRONMENT "${T_ENVIRONMENT}")
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
endfunction()
