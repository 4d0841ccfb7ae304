#!/bin/bash
# The ctest test per GoogleTest suite leaves no test out. cmake/ListTestSuites.cmake on canned
# listings names plain, parameterised and typed suites, whatever their parameters print, leaves
# disabled ones out, and fails on a program that cannot list its tests; in the build, each
# program's registered suites hold every test it has, and ctest knows each of them by its name.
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

# Every test the build's programs hold, against what their registered suites run.
registered=$(ctest --test-dir "$build" -N)
programs=0
while IFS= read -r suites; do
  program=${suites%_suites.txt}
  programs=$((programs + 1))
  filter=$(sed 's/$/.*/' "$suites" | paste -sd:)
  # A parameter's description can hold addresses, which differ from one run to the next.
  "$program" --gtest_list_tests --gtest_filter='*-DISABLED_*:*/DISABLED_*' | sed 's/  #.*//' >"$scratch/all"
  "$program" --gtest_list_tests --gtest_filter="$filter" | sed 's/  #.*//' >"$scratch/covered"
  if ! diff "$scratch/all" "$scratch/covered" >"$scratch/left"; then
    fail "$(basename "$program"): its suites leave out"$'\n'"$(cat "$scratch/left")"
  fi
  while IFS= read -r suite; do
    grep -qE "Test +#[0-9]+: $suite\$" <<<"$registered" || fail "ctest does not know $suite of $(basename "$program")"
  done <"$suites"
done < <(find "$build" -name '*_suites.txt')
if [ "$programs" -eq 0 ]; then fail "no test program of $build registers its suites"; fi
echo "checked the suites of $programs test programs"

[ "$failures" -eq 0 ]
