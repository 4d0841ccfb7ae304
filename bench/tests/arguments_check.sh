#!/usr/bin/env bash
# Every benchmark program given an argument it cannot read stops at once with status 2 and its
# usage line, before it prepares or measures anything: nothing on its standard output, no child
# left running.
# usage: arguments_check.sh PROGRAM...
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The programs are most of this check's time: what reads their answers runs in this shell, not as
# programs of its own.
failures=0
for program in "$@"; do
  name=${program##*/}
  status=0
  # The guard only names a program that ran on instead of stopping; one that stops takes no time.
  timeout 120 "$program" --no-such-option </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  usage=
  while IFS= read -r line; do
    if [[ $line == "usage: $name"* ]]; then
      usage=$line
      break
    fi
  done <"$scratch/err"
  if [ "$status" = 2 ] && [ ! -s "$scratch/out" ] && [ -n "$usage" ]; then
    echo "ok   $name: $usage"
  else
    echo "FAIL $name: exit status $status (expected 2 with a usage line and no output)"
    sed 's/^/     out: /' "$scratch/out" | head -n5
    sed 's/^/     err: /' "$scratch/err" | head -n5
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
