#!/usr/bin/env bash
# The longer limits orvale_add_tests gives suites (TIMEOUTS), in a small project of one test
# program built in a scratch folder: a suite the program holds gets its limit, also on each of its
# tests when it is registered test by test (ONE_BY_ONE), and a suite name it does not hold
# (renamed, say) registers a test of its own that fails the run, rather than leaving the limit or
# the split to nothing.
# usage: suite_limits_test.sh [C++ COMPILER]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${1:-c++}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cat >"$scratch/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(SuiteLimits CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
enable_testing()
include([==[$source_dir/cmake/OrvaleHelpers.cmake]==])
orvale_add_tests(NAME orvale_small_tests LABELS small SOURCES small_test.cpp TIMEOUTS Held 77 Renamed 5 Alone 66
  ONE_BY_ONE Alone Gone)
END
# A program that answers as one of three GoogleTest suites, Held, Other and Alone, would: compiling the
# framework's headers would take most of this check's time. Its own main comes before gtest_main's.
cat >"$scratch/small_test.cpp" <<'END'
#include <cstdio>
#include <cstring>
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--gtest_list_tests") == 0) std::puts("Held.\n  Passes\nOther.\n  Passes\nAlone.\n  First\n  Second");
  return 0;
}
END
if ! { cmake -S "$scratch" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" &&
  cmake --build "$scratch/build"; } >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  exit 1
fi

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Each registered test with its limit (none when it keeps the preset's). The interpreter
# scripts/setup installs, whatever "python3" comes first on PATH (a version manager's shim starts
# shells of its own).
limits=$(ctest --test-dir "$scratch/build" --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    limit = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    print(test["name"], int(limit[0]) if limit else "none")
' | sort)
expected=$'small/Alone.First 66\nsmall/Alone.Second 66\nsmall/Gone_NOT_FOUND none\nsmall/Held 77\nsmall/Other none\nsmall/Renamed_NOT_FOUND none'
if [ "$limits" != "$expected" ]; then
  fail "registered tests and their limits:"$'\n'"$limits"$'\n'"expected:"$'\n'"$expected"
else
  echo "ok   a suite the program holds gets its limit, on each test when split; a name it does not hold registers a test of its own"
fi

# The run: the suites pass, the name no program holds fails, and so does the run.
run_status=0
ctest --test-dir "$scratch/build" >"$scratch/run.log" 2>&1 || run_status=$?
outcomes=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [ .]*(\*\*\*)?([A-Za-z]+).*/\1 \3/p' "$scratch/run.log" | sort)
expected=$'small/Alone.First Passed\nsmall/Alone.Second Passed\nsmall/Gone_NOT_FOUND Not\nsmall/Held Passed\nsmall/Other Passed\nsmall/Renamed_NOT_FOUND Not'
if [ "$outcomes" != "$expected" ]; then
  fail "the run's outcomes:"$'\n'"$outcomes"$'\n'"expected:"$'\n'"$expected"
elif [ "$run_status" = 0 ]; then
  fail "the run passes with the test of a suite name no program holds"
else
  echo "ok   the test of a suite name no program holds fails the run"
fi

[ "$failures" -eq 0 ]
