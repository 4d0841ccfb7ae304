#!/bin/bash
# public_headers_check.sh on small public folders: it passes headers that open only their own
# and the standard library's, names the header that opens a third-party one however it was
# reached, names a header that does not preprocess, and says when they clash only together.
# Usage: public_headers_check_test.sh <c++ compiler>
set -euo pipefail
cxx=$1
check_script=$(cd "$(dirname "$0")" && pwd)/public_headers_check.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# make_folder NAME: a public folder in which a.hpp opens <string> and c.hpp, and b.hpp opens c.hpp
# again, after a.hpp already did.
make_folder() {
  local dir=$scratch/$1/orvale/x
  mkdir -p "$dir"
  printf '#pragma once\n#include <string>\n#include "orvale/x/c.hpp"\n' >"$dir/a.hpp"
  printf '#pragma once\n#include "orvale/x/c.hpp"\n' >"$dir/b.hpp"
  printf '#pragma once\n#include <vector>\n' >"$dir/c.hpp"
}

failures=0
# check NAME STATUS TEXT: the check on folder NAME exits with STATUS and says TEXT.
check() {
  local status=0 output
  output=$("$check_script" "$cxx" "$scratch/$1" 2>&1) || status=$?
  if [ "$status" != "$2" ] || ! grep -qF "$3" <<<"$output"; then
    echo "FAIL $1: exit status $status (expected $2), output:"$'\n'"$output"$'\n'"(expected to contain: $3)"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

make_folder clean
check clean 0 "3 public headers open only"

# c.hpp is first reached through a.hpp, and opens nothing when b.hpp includes it again.
make_folder leak
sed -i 's|#include <vector>|#include <vector>\n#include <nlohmann/json.hpp>|' "$scratch/leak/orvale/x/c.hpp"
check leak 1 "FAIL $scratch/leak/orvale/x/c.hpp opens third-party headers:"
check leak 1 "/usr/include/nlohmann/json.hpp"

make_folder missing
printf '#include "orvale/x/gone.hpp"\n' >>"$scratch/missing/orvale/x/b.hpp"
check missing 1 "FAIL $scratch/missing/orvale/x/b.hpp: does not preprocess"

# Each preprocesses alone; b.hpp stops on what a.hpp defines.
make_folder clash
printf '#define ORVALE_X_CLASH 1\n' >>"$scratch/clash/orvale/x/a.hpp"
printf '#ifdef ORVALE_X_CLASH\n#error clash\n#endif\n' >>"$scratch/clash/orvale/x/b.hpp"
check clash 1 "FAIL the public headers preprocess one by one but not together:"

[ "$failures" -eq 0 ]
