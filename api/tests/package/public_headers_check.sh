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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -H lists every file the preprocessor opens, one per line, dots for the depth.
opens() { "$cxx" "${flags[@]}" -H -E -o /dev/null -x c++ "$1" 2>&1; }

headers=()
for dir in "$@"; do
  while IFS= read -r header; do headers+=("$header"); done < <(find "$(realpath "$dir")" -name '*.hpp' | sort)
done
[ "${#headers[@]}" -gt 0 ] || { echo "no public headers found"; exit 1; }

# One preprocessor run over every header: each starting a program of its own costs the
# standard library's headers again every time. A header that some earlier one already opened is
# not opened again, but what it opens is listed below that earlier one, so nothing goes unseen.
all=$work/all.cpp
printf '#include "%s"\n' "${headers[@]}" >"$all"
if opened=$(opens "$all"); then
  status=0
  # The file each depth's latest line came from, a leak's own replaced by the project header that
  # opened it: a leak is named by that header, however it was reached.
  opener=()
  declare -A leaks=()
  while IFS= read -r line; do
    [[ $line =~ ^(\.+)\ (.*)$ ]] || continue
    depth=${#BASH_REMATCH[1]}
    file=${BASH_REMATCH[2]}
    if [[ $file =~ $forbidden ]]; then
      parent=${opener[depth - 1]:-?}
      leaks[$parent]+="$file"$'\n'
      opener[depth]=$parent
    else
      opener[depth]=$file
    fi
  done <<<"$opened"
  for header in "${!leaks[@]}"; do
    echo "FAIL $header opens third-party headers:"
    printf '%s' "${leaks[$header]}" | head -5
    status=1
  done
  [ "$status" -eq 0 ] && echo "${#headers[@]} public headers open only the project's and the standard library's headers"
  exit "$status"
fi

# Something did not preprocess: find which header, alone.
alone=0
for header in "${headers[@]}"; do
  if ! out=$(opens "$header"); then
    echo "FAIL $header: does not preprocess with the public include folders alone"
    echo "$out" | grep -v '^\.' | head -5
    alone=1
  fi
done
if [ "$alone" -eq 0 ]; then
  echo "FAIL the public headers preprocess one by one but not together:"
  echo "$opened" | grep -v '^\.' | head -5
fi
exit 1
