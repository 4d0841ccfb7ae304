#!/bin/bash
# Fails when a public header of the installed package opens a third-party header: callers get
# the project's types and the standard library only.
# Usage: public_headers_check.sh <c++ compiler> <public include folder>...
set -euo pipefail
cxx=$1
shift
flags=(-std=c++20)
for dir in "$@"; do flags+=(-I "$dir"); done

forbidden='nlohmann/|/curl/|/unicode/|libxml|/openssl/'
status=0
count=0
for dir in "$@"; do
  while IFS= read -r header; do
    count=$((count + 1))
    # -H lists every file the preprocessor opens, one per line, dots for the depth.
    if ! opened=$("$cxx" "${flags[@]}" -H -E -o /dev/null -x c++ "$header" 2>&1); then
      echo "FAIL ${header#"$dir"/}: does not preprocess with the public include folders alone"
      echo "$opened" | grep -v '^\.' | head -5
      status=1
      continue
    fi
    if leaks=$(echo "$opened" | grep -E "$forbidden"); then
      echo "FAIL ${header#"$dir"/} opens third-party headers:"
      echo "$leaks" | head -5
      status=1
    fi
  done < <(find "$dir" -name '*.hpp' | sort)
done
[ "$count" -gt 0 ] || { echo "no public headers found"; exit 1; }
[ "$status" -eq 0 ] && echo "$count public headers open only the project's and the standard library's headers"
exit "$status"
