# Shared settings for every Orvale target.
#
# The ci preset builds in unity batches (CMAKE_UNITY_BUILD): a target's sources are compiled sixteen
# at a time as one translation unit, which parses each header and compiles each template instance
# (the JSON library's, the test framework's) once per batch instead of once per source: a third of
# the CPU time of single sources; batches of sixteen cut the API library's and its tests' CPU time
# by about a quarter against batches of eight. Names in a source's anonymous namespace must therefore
# be unique within its target; the default preset still compiles every source on its own.

# ccache, when installed and the caller chose no launcher (-DCMAKE_CXX_COMPILER_LAUNCHER= turns it
# off).
if(NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ORVALE_CCACHE ccache)
  if(ORVALE_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVALE_CCACHE})
  endif()
endif()

# GNU gold links the test and GTK executables in a third to a fifth of the time of the default linker,
# and comes with binutils like the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold ORVALE_HAVE_GOLD)
if(ORVALE_HAVE_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

function(orvale_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ORVALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # In a unity build every source is an included file, and GCC takes a member whose type sits in a
  # source's anonymous namespace for one in a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
  endif()
endfunction()

# orvale_add_tests(NAME <exe> LABELS <labels...> SOURCES <files...> LIBRARIES <libs...>
#                  [ENVIRONMENT <VAR=value...>] [RESOURCE_LOCK <name>]
#                  [TIMEOUTS <suite> <seconds> [<suite> <seconds>...]] [ONE_BY_ONE <suite>...])
# One GoogleTest executable per module, registered with ctest under the module's labels: a ctest
# test per GoogleTest suite, or per test for tests that share a RESOURCE_LOCK (the display, say),
# which run one at a time. TIMEOUTS gives a suite a longer limit than the preset's; ONE_BY_ONE
# registers the tests of heavy suites one at a time (see orvale_add_test_suites).
function(orvale_add_tests)
  cmake_parse_arguments(T "" "NAME;RESOURCE_LOCK" "LABELS;SOURCES;LIBRARIES;ENVIRONMENT;TIMEOUTS;ONE_BY_ONE" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gmock GTest::gtest_main Threads::Threads)
  orvale_target_defaults(${T_NAME})
  # Test code itself is built without optimisation: its time goes into the libraries it drives,
  # which keep theirs, while optimising its large tables of cases cost a third of the build.
  target_compile_options(${T_NAME} PRIVATE -O0)
  if(T_RESOURCE_LOCK)
    # Each test that opens windows and web views starts from a process of its own. They run one
    # after another: they start first, so that the others run beside that chain instead of leaving
    # it alone at the end of the run with every other core idle. ctest starts tests in descending
    # order of cost; its own figures replace this one after a first run.
    orvale_test_program_name(program ${T_NAME})
    gtest_discover_tests(${T_NAME} TEST_PREFIX "${program}/" DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}"
      ENVIRONMENT "${T_ENVIRONMENT}" RESOURCE_LOCK ${T_RESOURCE_LOCK} COST 1000)
  else()
    orvale_add_test_suites(${T_NAME} LABELS "${T_LABELS}" ENVIRONMENT "${T_ENVIRONMENT}" TIMEOUTS ${T_TIMEOUTS}
      ONE_BY_ONE ${T_ONE_BY_ONE})
  endif()
endfunction()

# orvale_test_program_name(<variable> <exe>): the short name ctest knows a test program by, its
# target's name less "orvale_" and "_tests" (base for orvale_base_tests). Each ctest test is named
# by it and its suite or test (base/Logger), as two programs may hold suites of the same name and
# a test's properties apply to every test of its name.
function(orvale_test_program_name variable target)
  string(REGEX REPLACE "^orvale_(.+)_tests$" "\\1" program "${target}")
  set(${variable} "${program}" PARENT_SCOPE)
endfunction()

# orvale_add_test_suites(<exe> LABELS <labels...> [ENVIRONMENT <VAR=value...>]
#                        [TIMEOUTS <suite> <seconds>...] [ONE_BY_ONE <suite>...])
# Registers a ctest test per GoogleTest suite of <exe>, listed after each build of it. Starting a
# test program costs more than most of its tests (the app's loads some 180 shared libraries, about
# 0.2 s of CPU before its first test), so a process per suite rather than per test takes a third
# off the tests' CPU time; `ctest -R <program>/<suite>` and `--gtest_filter` still pick what runs.
# The tests of a ONE_BY_ONE suite are registered one at a time (<program>/<suite>.<test>), each
# with the suite's limit: a suite whose processor time, multiplied by a loaded machine, would
# outlast its limit.
function(orvale_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 S "" "" "LABELS;ENVIRONMENT;TIMEOUTS;ONE_BY_ONE")
  orvale_test_program_name(program ${target})
  # A suite given a limit, or to be run test by test, that the program no longer holds (renamed,
  # say) fails the run rather than leaving the limit or the split to nothing.
  set(limits "")
  set(named ${S_ONE_BY_ONE})
  while(S_TIMEOUTS)
    list(POP_FRONT S_TIMEOUTS suite seconds)
    list(APPEND named ${suite})
    string(APPEND limits "\
if(NOT \"\${tests_of_${suite}}\" STREQUAL \"\")
  set_tests_properties(\${tests_of_${suite}} PROPERTIES TIMEOUT ${seconds})
endif()
")
  endwhile()
  list(REMOVE_DUPLICATES named)
  foreach(suite IN LISTS named)
    string(APPEND limits "\
list(FIND suites \"${suite}\" found)
if(found EQUAL -1)
  add_test(\"${program}/${suite}_NOT_FOUND\" \"${program}/${suite}_NOT_FOUND\")
endif()
")
  endforeach()
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.txt")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXECUTABLE=$<TARGET_FILE:${target}>" -D "OUT=${suites_file}"
      -D "TESTS_OUT=${tests_file}" -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ListTestSuites.cmake"
    BYPRODUCTS "${suites_file}" "${tests_file}"
    VERBATIM)
  # A suite that skipped a test and failed none is reported as skipped rather than passed. The
  # expression matches only GoogleTest's closing list of skipped tests when nothing follows it but
  # its count of disabled tests: a run that also failed lists its failures after it, and one that
  # fails on its way out (a sanitizer's report) prints after it, so neither reads as skipped.
  set(skipped "\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*(\n  YOU HAVE [0-9]+ DISABLED TESTS?\n\n)?$")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "\
if(EXISTS [==[${suites_file}]==] AND EXISTS [==[${tests_file}]==])
  file(STRINGS [==[${suites_file}]==] suites)
  file(STRINGS [==[${tests_file}]==] tests)
  set(one_by_one [==[${S_ONE_BY_ONE}]==])
  foreach(suite IN LISTS suites)
    # The ctest tests that run the suite, by name and filter.
    set(tests_of_\${suite} \"${program}/\${suite}\")
    set(filters \"\${suite}.*\")
    list(FIND one_by_one \"\${suite}\" alone)
    if(alone GREATER -1)
      set(tests_of_\${suite} \"\")
      set(filters \"\")
      foreach(test IN LISTS tests)
        if(test MATCHES \"^([^.]+)\\\\.\" AND CMAKE_MATCH_1 STREQUAL suite)
          list(APPEND tests_of_\${suite} \"${program}/\${test}\")
          list(APPEND filters \"\${test}\")
        endif()
      endforeach()
    endif()
    foreach(name filter IN ZIP_LISTS tests_of_\${suite} filters)
      add_test(\"\${name}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${filter}\")
      set_tests_properties(\"\${name}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
        LABELS [==[${S_LABELS}]==] ENVIRONMENT [==[${S_ENVIRONMENT}]==] SKIP_REGULAR_EXPRESSION [==[${skipped}]==])
    endforeach()
  endforeach()
${limits}else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
