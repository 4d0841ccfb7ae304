#!/usr/bin/env bash
# What a caller pays to include the client library: compiles a translation unit that includes
# only orvale/api/client.hpp against the public headers of a reference revision (by default the
# last one whose headers pulled in nlohmann) and against the working tree's, alternated in the
# same run. Prints the medians, their ratio (goal: at most 0.5) and the preprocessed line counts.
# Run from the repository:  bench/header_cost.sh [reference revision]
set -euo pipefail
reference=${1:-0b5c101686a8846f2ec44cd4d1de5fe610496503}
runs=${RUNS:-7}
cxx=${CXX:-c++}
flags=(-std=c++20 -O2 -DNDEBUG)
root=$(git rev-parse --show-toplevel)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old"
git -C "$root" archive "$reference" api/include base/include | tar -x -C "$work/old"
echo '#include "orvale/api/client.hpp"' >"$work/tu.cpp"
old=(-I "$work/old/api/include" -I "$work/old/base/include")
new=(-I "$root/api/include" -I "$root/base/include")

measure() {  # prints milliseconds
  local start end
  start=$(date +%s%N)
  "$cxx" "${flags[@]}" "$@" -c "$work/tu.cpp" -o "$work/tu.o"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
lines() { "$cxx" "${flags[@]}" "$@" -E "$work/tu.cpp" | wc -l; }

old_times=() new_times=()
for _ in $(seq "$runs"); do
  old_times+=("$(measure "${old[@]}")")
  new_times+=("$(measure "${new[@]}")")
done
old_ms=$(printf '%s\n' "${old_times[@]}" | median)
new_ms=$(printf '%s\n' "${new_times[@]}" | median)
echo "client.hpp alone, ${flags[*]}, median of $runs:"
echo "  reference ${reference:0:12}: ${old_ms} ms, $(lines "${old[@]}") preprocessed lines"
echo "  working tree:       ${new_ms} ms, $(lines "${new[@]}") preprocessed lines"
awk -v o="$old_ms" -v n="$new_ms" 'BEGIN { printf "ratio working tree / reference: %.2f (goal <= 0.5)\n", n / o }'
