# cmake -D EXECUTABLE=<test program> -D OUT=<file> -P ListTestSuites.cmake
# Writes the names of the GoogleTest suites the program holds, one a line, for the ctest file that
# orvale_add_tests registers (a test per suite). Suites named DISABLED_ stay out, as GoogleTest
# leaves them out of a run.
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
