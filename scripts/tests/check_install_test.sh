#!/usr/bin/env bash
# scripts/check-install --installed on copies of a scratch install of the build: it passes the
# install as made, and fails when a library of the package is not the one the build made (text of
# the same name, a library of the same SONAME exporting other symbols), when an installed header is
# not the tracked text, when a header git does not track lies in an include folder and was installed
# with it, when a header of the library callers do not link was installed, when git cannot list
# the headers, and when the installed decoder cannot find its libraries or is never ready.
# usage: check_install_test.sh BUILD_DIR [C++ COMPILER]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:?usage: check_install_test.sh BUILD_DIR [C++ COMPILER]}")
cxx=${2:-c++}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_CEILING_DIRECTORIES=$scratch
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
libdir=$(cache CMAKE_INSTALL_LIBDIR)
includedir=$(cache CMAKE_INSTALL_INCLUDEDIR)
if [[ $(cache BUILD_SHARED_LIBS) =~ ^(OFF|FALSE|NO|N|0)$ ]]; then
  echo "skip: the library cases replace shared libraries; this build makes static ones"
  exit 0
fi
cmake --install "$build" --strip --prefix "$scratch/installed" >/dev/null
api=$(cd "$scratch/installed" && find "$libdir" -name 'liborvale_api.so.*.*.*' -type f)
api_soname=$(readelf -d "$scratch/installed/$api" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')

# The public include folders as a checkout of their own, every file tracked.
source=$scratch/source
mkdir -p "$source/api" "$source/base"
cp -r "$source_dir/api/include" "$source/api/"
cp -r "$source_dir/base/include" "$source/base/"
git -C "$source" init -q
git -C "$source" add .
git -C "$source" commit -qm "Public headers"

failures=0
# check NAME STATUS TEXT [SOURCE]: the check of install NAME, a copy of the scratch install changed
# by the caller, against the headers of SOURCE, exits with STATUS and says TEXT.
check() {
  local status=0 output
  output=$("$source_dir/scripts/check-install" --installed "$scratch/$1" "$build" "${4:-$source}" 2>&1) || status=$?
  if [ "$status" != "$2" ] || [[ $output != *"$3"* ]]; then
    echo "FAIL $1: exit status $status (expected $2), output:"$'\n'"$output"$'\n'"(expected to contain: $3)"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}
variant() { cp -a "$scratch/installed" "$scratch/$1"; }

variant as-installed
check as-installed 0 "each as expected"

variant text-as-library
printf 'not a library' >"$scratch/text-as-library/$api"
check text-as-library 1 "has the SONAME ''"

# A library of the built SONAME, as another build of other code would make it.
variant other-library
printf 'namespace orvale::api { int other() { return 1; } }\n' >"$scratch/other.cpp"
"$cxx" -shared -fPIC "-Wl,-soname,$api_soname" -o "$scratch/other-library/$api" "$scratch/other.cpp"
check other-library 1 "does not export what the build's"

# A scratch header beside the tracked ones, which the include folder's install rule copies too.
cp -a "$source" "$scratch/untracked-source"
printf '#pragma once\n' >"$scratch/untracked-source/api/include/orvale/api/scratch_note.hpp"
variant untracked-header
cp "$scratch/untracked-source/api/include/orvale/api/scratch_note.hpp" "$scratch/untracked-header/$includedir/orvale/api/"
check untracked-header 1 "$includedir/orvale/api/scratch_note.hpp" "$scratch/untracked-source"

# A header of liborvale_base, tracked in the checkout but not for callers: they do not link the
# library, so what it declares would fail at their link step.
variant base-header
mkdir -p "$scratch/base-header/$includedir/orvale/base"
cp "$source/base/include/orvale/base/hex.hpp" "$scratch/base-header/$includedir/orvale/base/"
check base-header 1 "$includedir/orvale/base/hex.hpp"

# An installed header whose text is not the tracked one's.
variant changed-header
printf '// changed\n' >>"$scratch/changed-header/$includedir/orvale/api/client.hpp"
check changed-header 1 "$includedir/orvale/api/client.hpp differs from api/include/orvale/api/client.hpp"

# The decoder with the program's RUNPATH, which from libexec/orvale/ leads to no library: it exits
# at once, and no picture decodes. The edit keeps the string's length, as the file's layout needs.
variant decoder-runpath
decoder=$scratch/decoder-runpath/$(cache CMAKE_INSTALL_LIBEXECDIR)/orvale/orvale-decoder
runpath=$(readelf -d "$decoder" | sed -n 's/.*Library runpath: \[\(.*\)\].*/\1/p')
RUNPATH=$runpath WRONG="\$ORIGIN/../$libdir" perl -0777 -pi -e \
  '$w = $ENV{WRONG} . ("\0" x (length($ENV{RUNPATH}) - length($ENV{WRONG}))); s/\Q$ENV{RUNPATH}\E/$w/' "$decoder"
check decoder-runpath 1 "the installed decoder decodes no picture"

# A decoder that never says that it is ready (a wrapper script that waits, a library's constructor
# that blocks): the decode ends once the decoder has had its time to be ready, with no picture.
variant decoder-never-ready
printf '#!/bin/sh\nexec sleep 100000\n' >"$scratch/decoder-never-ready/$(cache CMAKE_INSTALL_LIBEXECDIR)/orvale/orvale-decoder"
check decoder-never-ready 1 "it was not ready within"

cp -r "$source" "$scratch/exported-headers"
rm -rf "$scratch/exported-headers/.git"
variant exported-source
check exported-source 1 "git cannot list" "$scratch/exported-headers"

exit $((failures > 0))
