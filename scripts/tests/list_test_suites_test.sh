#!/bin/bash
# The ctest test per GoogleTest suite leaves no test out. cmake/ListTestSuites.cmake on canned
# listings names plain, parameterised and typed suites, whatever their parameters print, leaves
# disabled ones out, and fails on a program that cannot list its tests; in the build, each
# program's registered suites hold every test it has, ctest knows each of them by the program's
# name and its own, no two tests share a name, and listing them leaves the build's ctest logs as
# they were.
# Usage: list_test_suites_test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
lister=$(cd "$(dirname "$0")/../../cmake" && pwd)/ListTestSuites.cmake
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# run NAME BODY: runs the lister on a program of shell BODY; what it says lands in NAME.out, the
# suites it writes in NAME.txt.
run() {
  printf '#!/bin/sh\n%s\n' "$2" >"$scratch/$1"
  chmod +x "$scratch/$1"
  cmake -D "EXECUTABLE=$scratch/$1" -D "OUT=$scratch/$1.txt" -P "$lister" >"$scratch/$1.out" 2>&1 || true
}
# list NAME LISTING: the same on a program that prints LISTING when asked for its tests.
list() { run "$1" "[ \"\$1\" = --gtest_list_tests ] || exit 9"$'\n'"cat <<\"END\""$'\n'"$2"$'\n'"END"; }

list mixed 'Running main() from ./googletest/src/gtest_main.cc
Plain.
  OneTest
  OtherTest
Widths/Sizes.
  Fit/0  # GetParam() = 4
  Fit/1  # GetParam() = "[;"
Typed/0.  # TypeParam = std::array<int, 2>
  Holds
DISABLED_Later.
  Anything
Widths/DISABLED_Later.
  Fit/0  # GetParam() = 4
Plain2.
  Last'
expected=$'Plain\nWidths/Sizes\nTyped/0\nPlain2'
if [ "$(cat "$scratch/mixed.txt" 2>/dev/null)" != "$expected" ]; then
  fail "mixed listing gave:"$'\n'"$(cat "$scratch/mixed.out" "$scratch/mixed.txt" 2>/dev/null)"$'\n'"expected:"$'\n'"$expected"
else
  echo "ok   mixed listing"
fi

list empty 'Running main() from ./googletest/src/gtest_main.cc'
if [ -e "$scratch/empty.txt" ] || ! grep -qF "lists no test suite" "$scratch/empty.out"; then
  fail "a program with no suite: $(cat "$scratch/empty.out")"
else
  echo "ok   a program with no suite fails"
fi

run broken 'echo "cannot start" >&2; exit 3'
if [ -e "$scratch/broken.txt" ] || ! grep -qF "cannot start" "$scratch/broken.out"; then
  fail "a program that cannot list: $(cat "$scratch/broken.out")"
else
  echo "ok   a program that cannot list fails"
fi

# What ctest registered, listed by a ctest of its own in a copy of the build's test files: a ctest
# in the build itself writes its log over the log of the run that is running this check. One
# listing gives the tests' names and the expression each suite is registered with.
logs() { find "$build/Testing" -name 'LastTest*' -printf '%i %p\n' 2>/dev/null | sort; }
logs_before=$(logs)
mkdir "$scratch/tests"
(cd "$build" && find . -name CTestTestfile.cmake -exec cp --parents -t "$scratch/tests" {} +)
ctest --test-dir "$scratch/tests" --show-only=json-v1 >"$scratch/tests.json"
if [ "$(logs)" != "$logs_before" ]; then
  fail "listing the registered tests changed the logs in $build/Testing:"$'\n'"$logs_before"$'\n'"now:"$'\n'"$(logs)"
fi
# The expression first, then the names, one a line. The interpreter scripts/setup installs,
# whatever "python3" comes first on PATH (a version manager's shim starts shells of its own).
{
  IFS= read -r -d '' skipped
  mapfile -t registered
} < <(/usr/bin/python3 -c '
import json, sys
expressions, names = set(), []
for test in json.load(open(sys.argv[1]))["tests"]:
    names.append(test["name"])
    if "--gtest_filter=" not in " ".join(test.get("command", [])) or "." in test["name"]:
        continue  # not a suite: a script check, or a test registered alone
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    expressions.add("\n".join(properties.get("SKIP_REGULAR_EXPRESSION", ["(none)"])))
print(expressions.pop() if len(expressions) == 1 else "(suites differ: %d expressions)" % len(expressions), end="\0")
print("\n".join(names))
' "$scratch/tests.json")
# A test's properties apply to every test of its name: two programs' suites of the same name
# would take each other's labels, environment and folder.
declare -A known=()
for test in "${registered[@]}"; do
  if [ -n "${known[$test]-}" ]; then fail "two tests are named $test"; fi
  known[$test]=1
done

# A suite that skipped a test says so in ctest's summary, unless it also failed: the expression each
# suite is registered with, on what GoogleTest prints at the end of a run of a suite, in a ctest
# project of canned runs.
mkdir "$scratch/skips"
summary='[----------] Global test environment tear-down
[==========] 3 tests from 1 test suite ran. (5 ms total)'
passed="$summary"$'\n''[  PASSED  ] 3 tests.'
skip_list='[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Suite.NeedsWhatIsMissing'
fail_list='[  FAILED  ] 1 test, listed below:
[  FAILED  ] Suite.Breaks

 1 FAILED TEST'
canned() { # NAME STATUS OUTPUT EXPECTED
  printf '%s\n' "$3" >"$scratch/skips/$1.out"
  printf 'add_test(%s sh -c "cat %s; exit %s")\nset_tests_properties(%s PROPERTIES SKIP_REGULAR_EXPRESSION [==[%s]==])\n' \
    "$1" "$scratch/skips/$1.out" "$2" "$1" "$skipped" >>"$scratch/skips/CTestTestfile.cmake"
  expected+="$1 $4"$'\n'
}
expected=
canned all_passed 0 "$passed" Passed
canned some_passed_one_skipped 0 "$summary"$'\n''[  PASSED  ] 2 tests.'$'\n'"$skip_list" Skipped
canned skipped_beside_disabled 0 "$summary"$'\n''[  PASSED  ] 2 tests.'$'\n'"$skip_list"$'\n\n''  YOU HAVE 1 DISABLED TEST'$'\n' Skipped
canned one_skipped_one_failed 1 "$summary"$'\n''[  PASSED  ] 1 test.'$'\n'"$skip_list"$'\n'"$fail_list" Failed
canned skipped_then_a_leak_report 1 "$summary"$'\n''[  PASSED  ] 2 tests.'$'\n'"$skip_list"$'\n''==1==ERROR: LeakSanitizer: detected memory leaks' Failed
# Two of them fail: ctest says so in its status.
outcomes=$({ ctest --test-dir "$scratch/skips" 2>&1 || true; } | sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([a-z_]+) [ .]*(\*\*\*)?([A-Za-z]+).*/\1 \3/p' | sort)
if [ "$outcomes" != "$(sort <<<"${expected%$'\n'}")" ]; then
  fail "suites that skip a test, with the expression $skipped, read as"$'\n'"$outcomes"$'\n'"expected:"$'\n'"$expected"
else
  echo "ok   a suite that skipped a test and failed none reads as skipped"
fi

# Every test the build's programs hold, against what their registered suites run.
# listing FILE VARIABLE: sets VARIABLE to a program's listing without the descriptions of
# parameters, which can hold addresses that differ from one run to the next.
listing() {
  local line text=''
  while IFS= read -r line; do text+=${line%%  #*}$'\n'; done <"$1"
  printf -v "$2" '%s' "$text"
}
programs=0 all='' covered=''
while IFS= read -r suites; do
  program=${suites%_suites.txt}
  name=${program##*/}
  name=${name#orvale_}
  name=${name%_tests}
  programs=$((programs + 1))
  mapfile -t held <"$suites"
  printf -v filter '%s.*:' "${held[@]}"
  "$program" --gtest_list_tests --gtest_filter='*-DISABLED_*:*/DISABLED_*' >"$scratch/all"
  "$program" --gtest_list_tests --gtest_filter="${filter%:}" >"$scratch/covered"
  listing "$scratch/all" all
  listing "$scratch/covered" covered
  if [ "$all" != "$covered" ]; then
    fail "${program##*/}: its suites leave out"$'\n'"$(diff <(printf '%s' "$all") <(printf '%s' "$covered"))"
  fi
  # A suite is known by its name or, registered test by test, each of its tests by theirs.
  for suite in "${held[@]}"; do
    [ -n "${known[$name/$suite]-}" ] && continue
    tests=0 in_suite=
    while IFS= read -r line; do
      if [[ $line != ' '* ]]; then
        in_suite=
        [ "$line" != "$suite." ] || in_suite=1
      elif [ -n "$in_suite" ]; then
        tests=$((tests + 1))
        [ -n "${known[$name/$suite.${line#  }]-}" ] ||
          fail "ctest does not know $suite.${line#  } of ${program##*/} as $name/$suite or $name/$suite.${line#  }"
      fi
    done <<<"$all"
    [ "$tests" -gt 0 ] || fail "ctest does not know $suite of ${program##*/} as $name/$suite"
  done
done < <(find "$build" -name '*_suites.txt')
if [ "$programs" -eq 0 ]; then fail "no test program of $build registers its suites"; fi
echo "checked the suites of $programs test programs"

[ "$failures" -eq 0 ]
