#!/usr/bin/env bash
# scripts/check-format in scratch trees: it fails whenever git cannot say which files are tracked
# (an exported tree, a checkout another user owns), names a misformatted tracked file and passes
# a formatted tree.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Only the scratch trees take part: not this machine's git configuration (a safe.directory entry
# would let git read another user's checkout), not a repository around the scratch folder.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_CEILING_DIRECTORIES=$scratch

# make_tree NAME TRACKED...: the script and the tree's format with a formatted good.cpp and a
# misformatted bad.cpp; a git checkout tracking TRACKED unless that is "none" (no repository).
make_tree() {
  local dir=$scratch/$1
  shift
  mkdir -p "$dir/scripts"
  cp "$source_dir/scripts/check-format" "$dir/scripts/"
  cp "$source_dir/.clang-format" "$dir/"
  printf 'int main() { return 0; }\n' >"$dir/good.cpp"
  printf 'int  main( ){return 0 ;}\n' >"$dir/bad.cpp"
  printf 'text\n' >"$dir/notes.txt"
  if [ "$1" != none ]; then
    git -C "$dir" init -q
    git -C "$dir" add "$@"
  fi
}

failures=0
# check NAME STATUS TEXT: check-format in tree NAME exits with STATUS and says TEXT.
check() {
  local status=0 output
  output=$("$scratch/$1/scripts/check-format" 2>&1) || status=$?
  if [ "$status" != "$2" ] || ! grep -qF "$3" <<<"$output"; then
    echo "FAIL $1: exit status $status (expected $2), output:"$'\n'"$output"$'\n'"(expected to contain: $3)"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

make_tree exported none
check exported 1 "git cannot list the tracked files"

make_tree misformatted good.cpp bad.cpp
check misformatted 1 "bad.cpp"

make_tree formatted good.cpp notes.txt
check formatted 0 "1 files formatted"

make_tree no-cpp notes.txt
check no-cpp 1 "git lists no C++ files"

if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  make_tree other-owner good.cpp bad.cpp
  chown -R nobody "$scratch/other-owner"
  check other-owner 1 "git cannot list the tracked files"
else
  echo "skip other-owner: needs root to give the checkout to another user"
fi

exit $((failures > 0))
