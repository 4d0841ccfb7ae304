#!/usr/bin/env bash
# scripts/abi-check on a small library built in scratch folders: its comparison fails on a removed
# function, a changed member, parameter or return type, and on an added function while the SONAME
# carries major.minor, and passes the unchanged library; --update never writes a second baseline
# of a SONAME the checkout holds, also after the file was deleted, and writes a new SONAME's.
# usage: abi_check_test.sh [C++ COMPILER]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${1:-c++}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Only the scratch trees take part: not this machine's git configuration, not a repository around
# the scratch folder.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_CEILING_DIRECTORIES=$scratch
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org

# Each change's library is compiled once and linked for every SONAME it is checked at: what takes
# this check's time is the programs it starts, so it starts only those a case needs.
# object CHANGE: compiles, with type information, the library of a small public header changed by
# CHANGE (none, removed, member, parameter, returned or added) into $scratch/objects/CHANGE, its
# header in the folder include there.
object() {
  local change=$1 dir=$scratch/objects/$1
  local headers=$dir/include member="int height = 0;" factor="int factor" area=int perimeter=true volume=false
  case $change in
    removed) perimeter=false ;;
    member) member="long height = 0;" ;;
    parameter) factor="long factor" ;;
    returned) area=long ;;
    added) volume=true ;;
  esac
  mkdir -p "$headers/orvale/shapes"
  {
    printf '#pragma once\nnamespace orvale::shapes {\nstruct Box {\n  int width = 0;\n  %s\n};\n' "$member"
    printf '%s area(const Box& box);\nlong scaled(const Box& box, %s);\n' "$area" "$factor"
    if $perimeter; then printf 'int perimeter(const Box& box);\n'; fi
    if $volume; then printf 'int volume(const Box& box, int depth);\n'; fi
    printf '}  // namespace orvale::shapes\n'
  } >"$headers/orvale/shapes/box.hpp"
  {
    printf '#include <orvale/shapes/box.hpp>\nnamespace orvale::shapes {\n'
    printf '%s area(const Box& box) { return box.width * box.height; }\n' "$area"
    printf 'long scaled(const Box& box, %s) { return box.width * factor; }\n' "$factor"
    if $perimeter; then printf 'int perimeter(const Box& box) { return static_cast<int>(box.width + box.height); }\n'; fi
    if $volume; then printf 'int volume(const Box& box, int depth) { return static_cast<int>(box.width * depth); }\n'; fi
    printf '}  // namespace orvale::shapes\n'
  } >"$dir/box.cpp"
  "$cxx" -std=c++20 -g -O1 -fPIC -c -I"$headers" -o "$dir/box.o" "$dir/box.cpp"
}
# library OUT SONAME CHANGE: links CHANGE's object into OUT, without the C++ runtime its plain
# arithmetic never calls.
library() {
  [ -d "${1%/*}" ] || mkdir -p "${1%/*}"
  "$cxx" -shared -nostdlib "-Wl,-soname,$2" -o "$1" "$scratch/objects/$3/box.o"
}
for change in none removed member parameter returned added; do object "$change"; done

failures=0
# expect NAME STATUS TEXT COMMAND...: COMMAND exits with STATUS and says TEXT.
expect() {
  local name=$1 expected=$2 text=$3 status=0 output
  shift 3
  output=$("$@" 2>&1) || status=$?
  if [ "$status" != "$expected" ] || [[ $output != *"$text"* ]]; then
    echo "FAIL $name: exit status $status (expected $expected), output:"$'\n'"$output"$'\n'"(expected to contain: $text)"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# The comparison: each change against the unchanged library's baseline of the same SONAME.
while read -r change soname status text; do
  dir=$scratch/compare/$soname
  if [ ! -f "$dir/baseline.abi" ]; then
    library "$dir/none/liborvale_shapes.so" "$soname" none
    "$source_dir/scripts/abi-check" --dump "$dir/none/liborvale_shapes.so" "$dir/baseline.abi" \
      "$scratch/objects/none/include"
  fi
  [ -f "$dir/$change/liborvale_shapes.so" ] || library "$dir/$change/liborvale_shapes.so" "$soname" "$change"
  expect "compare $change at $soname" "$status" "$text" "$source_dir/scripts/abi-check" --compare \
    "$dir/baseline.abi" "$dir/$change/liborvale_shapes.so" "$scratch/objects/$change/include"
done <<'CASES'
none      liborvale_shapes.so.0.1 0 ok
removed   liborvale_shapes.so.0.1 1 perimeter
member    liborvale_shapes.so.0.1 1 height
parameter liborvale_shapes.so.0.1 1 scaled
returned  liborvale_shapes.so.0.1 1 area
added     liborvale_shapes.so.0.1 1 volume
none      liborvale_shapes.so.1   0 ok
added     liborvale_shapes.so.1   0 ok
removed   liborvale_shapes.so.1   1 perimeter
member    liborvale_shapes.so.1   1 height
parameter liborvale_shapes.so.1   1 scaled
returned  liborvale_shapes.so.1   1 area
CASES

# --update in a scratch checkout whose ci build holds the two libraries at VERSION.
tree=$scratch/checkout
mkdir -p "$tree/scripts" "$tree/api" "$tree/base/include"
cp "$source_dir/scripts/abi-check" "$source_dir/scripts/abi-public.py" "$tree/scripts/"
cp -r "$scratch/objects/none/include" "$tree/api/"
build_at() {
  library "$tree/build-ci/api/liborvale_api.so" "liborvale_api.so.$1" none
  library "$tree/build-ci/base/liborvale_base.so" "liborvale_base.so.$1" none
}
baseline_soname() { xz -dc "$tree/api/abi/liborvale_api.abi.xz" | sed -n '1s/.* soname="\([^"]*\)".*/\1/p'; }
update() { "$tree/scripts/abi-check" --update --as-built; }
git -C "$tree" init -q
build_at 0.1
expect "update writes the first baseline" 0 "baseline of liborvale_api.so.0.1 written" update
git -C "$tree" add scripts api
git -C "$tree" commit -qm "Baseline of 0.1"
expect "check passes the committed baseline" 0 "ok   liborvale_api" "$tree/scripts/abi-check" --as-built
expect "update refuses the SONAME of the baseline on disk" 1 "already holds the ABI of liborvale_api.so.0.1" update
rm "$tree/api/abi/"*.abi.xz
expect "update refuses a committed SONAME after its file was deleted" 1 \
  "the committed api/abi/liborvale_api.abi.xz already holds the ABI of liborvale_api.so.0.1" update
if [ -e "$tree/api/abi/liborvale_api.abi.xz" ]; then
  echo "FAIL the refused update wrote a baseline"
  failures=$((failures + 1))
fi
build_at 0.2
expect "update writes the baseline of a new SONAME" 0 "baseline of liborvale_api.so.0.2 written" update
if [ "$(baseline_soname)" != liborvale_api.so.0.2 ]; then
  echo "FAIL the baseline written for 0.2 holds $(baseline_soname)"
  failures=$((failures + 1))
fi
rm -rf "$tree/.git"
expect "update refuses where git cannot tell what is committed" 1 "git cannot tell" update

exit $((failures > 0))
