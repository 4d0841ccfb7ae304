# cmake -D EXECUTABLE=<test program> -D OUT=<file> [-D TESTS_OUT=<file>] -P ListTestSuites.cmake
# Writes the names of the GoogleTest suites the program holds, one a line, for the ctest file that
# orvale_add_tests registers (a test per suite). Suites named DISABLED_ stay out, as GoogleTest
# leaves them out of a run. With TESTS_OUT, also the full names of their tests (Suite.Test), one a
# line, for the suites registered test by test.
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# A suite's line starts at the margin with its name and a dot, then perhaps a comment on its type
# ("Typed/0.  # TypeParam = int"); its tests' lines are indented. Only the names are taken apart
# as a list: a comment on a parameter can hold brackets or semicolons, which a CMake list reads as
# its own.
string(REGEX MATCHALL "\n[^ \n]+\\.[ \n]" heads "\n${listing}\n")
set(suites "")
foreach(head IN LISTS heads)
  string(REGEX REPLACE "^\n(.*)\\.[ \n]$" "\\1" suite "${head}")
  if(NOT suite MATCHES "(^|/)DISABLED_")
    string(APPEND suites "${suite}\n")
  endif()
endforeach()
if(suites STREQUAL "")
  message(FATAL_ERROR "${EXECUTABLE} lists no test suite:\n${listing}")
endif()
file(WRITE "${OUT}" "${suites}")

if(DEFINED TESTS_OUT)
  # A test's line is indented, its name up to the comment on its parameter, if any; tests named
  # DISABLED_ stay out, as their suites' do. Names hold none of the characters a CMake list reads
  # as its own, once the comments are gone.
  string(REGEX REPLACE "#[^\n]*" "" names "${listing}")
  string(REGEX REPLACE "[][;\\]" "" names "${names}")
  string(REPLACE "\n" ";" lines "${names}")
  set(tests "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      endif()
    elseif(NOT suite STREQUAL "" AND line MATCHES "^  ([^ ]+)")
      set(test "${CMAKE_MATCH_1}")
      if(NOT test MATCHES "^DISABLED_")
        string(APPEND tests "${suite}.${test}\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${TESTS_OUT}" "${tests}")
endif()
