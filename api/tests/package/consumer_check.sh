#!/bin/bash
# Installs the OrvaleAPI package into temporary prefixes, shared and static, builds small programs
# against each from outside the source tree, through find_package and through pkg-config, and runs
# them against the loopback demo service: whoami as the README writes it, and a C++23 caller whose
# standard the package must leave as it is. Every header the package installs belongs to a library
# its lines link.
# It also holds the package to its version's promise: the SONAME names the ABI (major.minor while
# the major version is 0), and a request for another minor version is refused.
# The static package (BUILD_SHARED_LIBS=OFF) holds its two libraries only, archived of the objects
# the build compiled for its own in a folder of their own inside the build folder, which is kept,
# so that a later run configures only once.
# Compiling a program that includes the client's headers is most of this check's time, so each
# program is compiled once, through a find_package line, and linked through every line it stands
# for:
# - find_package: one consumer build folder, configured for the shared package and then for the
#   static one. The shared package builds whoami (the package raises the standard to C++20), the
#   static one the C++23 caller (the package keeps the caller's standard); both packages export the
#   same compile requirements, and each links its own libraries and dependencies. The versions are
#   asked of the shared package: the static one installs the same version file.
# - pkg-config: a package's flags are include folders and -pthread, which act through the
#   preprocessor alone, so the preprocessor shows for each package what they decide (the include
#   folder, a standard they must not replace, the message to a C++17 compiler), and the programs the
#   find_package lines compiled are linked by the packages' lines. The compile those flags leave, of
#   the headers in C++20 without GNU extensions and not as system headers, is the one every source
#   of the build that includes them has.
# Usage: consumer_check.sh <build folder> <c++ compiler> <demo service program> <version>
set -euo pipefail
build=$1
cxx=$2
service=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
launcher=
if command -v ccache >/dev/null; then launcher=ccache; fi
work=$(mktemp -d)
# ccache sees the scratch folder's paths relative to it, so that a later run finds the objects an
# earlier one compiled of the same headers.
export CCACHE_BASEDIR=$work
trap 'if [ -n "${SERVICE_PID:-}" ]; then kill "$SERVICE_PID" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
cp -r "$here/consumer" "$work/src"

IFS=. read -r major minor _ <<<"$version"
if [ "$major" = 0 ]; then abi=$major.$minor; else abi=$major; fi
status=0
# The programs the lines built, each with the line that built it, run against the service at the
# end.
programs=()

# failed NAME LOG WHAT: says that WHAT failed, with the first errors of LOG.
failed() {
  echo "FAIL $1: $3:"
  grep -m 5 -E 'error|undefined' "$2" || tail -5 "$2"
  status=1
}

# install_package NAME BUILD: installs BUILD's package into $work/NAME/prefix and checks the
# SONAMEs when its libraries are shared.
install_package() {
  local name=$1 prefix=$work/$1/prefix library soname lib
  cmake --install "$2" --strip --prefix "$prefix" --component OrvaleAPI >/dev/null
  # The build's objects carry type information for the ABI check, which --strip leaves in
  # archives and each static link would copy: a caller's release build has none.
  find "$prefix" -name '*.a' -exec strip -g {} +
  for lib in orvale_api orvale_base; do
    library=$(find "$prefix" -name "lib$lib.so.$version" -print -quit)
    [ -n "$library" ] || continue
    soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    if [ "$soname" = "lib$lib.so.$abi" ]; then
      echo "ok   $name lib$lib.so.$version: SONAME $soname"
    else
      echo "FAIL $name lib$lib.so.$version: SONAME '$soname', expected lib$lib.so.$abi"
      status=1
    fi
  done
}

# The consumer project's build folder, the same for every configure, so that only the first looks
# at the compiler.
consumer=$work/cmake-build

# configure NAME VERSION: configures the consumer project for package NAME, asking for VERSION
# (none: any); the package is looked for again each time.
configure() {
  cmake -S "$work/src" -B "$consumer" -G Ninja -U OrvaleAPI_DIR -DCMAKE_PREFIX_PATH="$work/$1/prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} -DORVALE_API_VERSION="$2"
}

# cmake_line NAME TARGET: builds TARGET of the consumer project through find_package against
# package NAME.
cmake_line() {
  local name=$1 target=$2
  # No version: the README's find_package line as written.
  if ! configure "$name" "" >"$work/$name/configure.log" 2>&1; then
    failed "$name" "$work/$name/configure.log" "find_package does not find the package"
    return
  fi
  if cmake --build "$consumer" --target "$target" >"$work/$name/cmake-build.log" 2>&1; then
    programs+=("cmake-build/$target $name find_package $target")
  else
    failed "$name" "$work/$name/cmake-build.log" "$target does not build through find_package"
  fi
}

# versions NAME: asks package NAME for versions it must accept and refuse.
versions() {
  local name=$1 other
  if configure "$name" "$major.$minor" >/dev/null 2>&1; then
    echo "ok   $name find_package(OrvaleAPI $major.$minor) accepts the package of $version"
  else
    echo "FAIL $name find_package(OrvaleAPI $major.$minor) refused the package of $version"
    status=1
  fi
  # Another ABI must not be taken for this one.
  if [ "$major" = 0 ]; then other=0.$((minor == 0 ? 1 : minor - 1)); else other=$((major - 1)).0; fi
  if configure "$name" "$other" >/dev/null 2>&1; then
    echo "FAIL $name find_package(OrvaleAPI $other) accepted the package of $version"
    status=1
  else
    echo "ok   $name find_package(OrvaleAPI $other) refuses the package of $version"
  fi
}

# pc_flags NAME: reads package NAME's pkg-config line into cflags, libs and libdir, and checks
# that its flags act through the preprocessor alone and that each library whose headers are
# installed (include/orvale/<name>/) is one that its flags and the CMake target the README names
# (as the consumer project links it) link.
pc_flags() {
  local name=$1 pcdir includedir dir header
  pcdir=$(dirname "$(find "$work/$name/prefix" -name orvale-api.pc)")
  read -r -a cflags <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags orvale-api)"
  read -r -a libs <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --libs orvale-api)"
  libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir orvale-api)
  includedir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=includedir orvale-api)
  # The check compiles nothing with these flags: it holds only while they act through the
  # preprocessor alone.
  for flag in "${cflags[@]}"; do
    case $flag in
      -I* | -D* | -pthread) ;;
      *)
        echo "FAIL $name pkg-config flag $flag does more than the preprocessor shows: compile with the flags"
        status=1
        ;;
    esac
  done
  for dir in "$includedir"/orvale/*/; do
    header=$(basename "$dir")
    if [[ " ${libs[*]} " == *" -lorvale_$header "* ]] &&
      grep -q "OrvaleAPI::orvale_$header)" "$work/src/CMakeLists.txt"; then
      echo "ok   $name orvale/$header headers: linked as orvale_$header"
    else
      echo "FAIL $name orvale/$header headers are installed, but the package's lines do not link orvale_$header"
      status=1
    fi
  done
}

# preprocesses NAME STANDARD SOURCE: SOURCE preprocesses with package NAME's flags after
# -std=STANDARD (a newer standard given before the package's flags stays).
preprocesses() {
  if "$cxx" -std="$2" -E "$work/src/$3" -o /dev/null "${cflags[@]}" >"$work/$1/$3-$2.log" 2>&1; then
    echo "ok   $1 $3 preprocesses as $2 with the README's pkg-config flags"
  else
    failed "$1" "$work/$1/$3-$2.log" "$3 does not preprocess as $2 with the README's pkg-config flags"
  fi
}

# pc_link NAME OBJECT PROGRAM: links OBJECT into PROGRAM with package NAME's flags, the README's
# command after its compile; the prefix is not on the loader's path, so the program carries it.
pc_link() {
  if [ ! -f "$2" ]; then
    echo "FAIL $1: $3 is not linked: its object was not compiled"
    status=1
  elif "$cxx" "$2" -o "$work/$1/$3" "${libs[@]}" "-Wl,-rpath,$libdir" >"$work/$1/$3.log" 2>&1; then
    programs+=("$1/$3 $1 pkg-config $3")
  else
    failed "$1" "$work/$1/$3.log" "$3 does not link with the README's pkg-config line"
  fi
}

install_package shared "$build"

# The static package: the libraries of this build's objects, archived in a folder of their own.
# Archives link nothing, so the linker the build would choose is not looked for.
static_build=$build/static-package
cmake -S "$source_dir" -B "$static_build" -G Ninja -DBUILD_SHARED_LIBS=OFF -DORVALE_BUILD_TESTS=OFF \
  -DORVALE_BUILD_BENCH=OFF -DORVALE_PACKAGE_OBJECTS_FROM="$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DORVALE_HAVE_GOLD=OFF >"$work/static-configure.log" ||
  { cat "$work/static-configure.log"; exit 1; }
cmake --build "$static_build" --target orvale_api orvale_base >"$work/static-build.log" ||
  { tail -20 "$work/static-build.log"; exit 1; }
if grep -q "Building C" "$work/static-build.log"; then
  echo "FAIL the static package compiled sources instead of archiving the build's objects:"
  grep -m 3 "Building C" "$work/static-build.log"
  status=1
fi
install_package static "$static_build"

cmake_line shared whoami
versions shared
cmake_line static whoami_expected
# The same version file accepts and refuses the same versions.
if cmp -s "$(find "$work/shared/prefix" -name OrvaleAPIConfigVersion.cmake -print -quit)" \
  "$(find "$work/static/prefix" -name OrvaleAPIConfigVersion.cmake -print -quit)"; then
  echo "ok   static OrvaleAPIConfigVersion.cmake is the shared package's"
else
  echo "FAIL static OrvaleAPIConfigVersion.cmake is not the shared package's"
  status=1
fi

# The README's command, each package's flags with the objects the find_package lines compiled.
whoami_object=$(find "$consumer" -name 'whoami.cpp.o' -print -quit)
expected_object=$(find "$consumer" -name 'whoami_expected.cpp.o' -print -quit)
pc_flags static
preprocesses static c++20 whoami.cpp
preprocesses static c++23 whoami_expected.cpp
pc_link static "$whoami_object" whoami-pc

pc_flags shared
preprocesses shared c++20 whoami.cpp
preprocesses shared c++23 whoami_expected.cpp
pc_link shared "$whoami_object" whoami-pc
pc_link shared "$expected_object" whoami_expected-pc
# A compiler left at an older default is told what to add, before anything else goes wrong.
if older=$("$cxx" -std=c++17 -E "$work/src/whoami.cpp" -o /dev/null "${cflags[@]}" 2>&1); then
  echo "FAIL shared whoami.cpp preprocessed as C++17"
  status=1
elif [[ $older != *"OrvaleAPI needs C++20 or newer"* ]]; then
  echo "FAIL shared whoami.cpp as C++17 does not say that C++20 is needed:"
  echo "$older" | head -3
  status=1
else
  echo "ok   shared whoami.cpp as C++17 is told to use C++20"
fi

# The demo service prints its base URL (then a note on the same line), then serves until it is stopped.
coproc SERVICE { exec "$service"; }
read -r -t 120 url _ <&"${SERVICE[0]}"
token=demo-access-token-0123456789
expected=scholar@example.org
for entry in "${programs[@]}"; do
  read -r program line <<<"$entry"
  got=$("$work/$program" "$url" "$token") || true
  if [ "$got" = "$expected" ]; then
    echo "ok   $line: $got"
  else
    echo "FAIL $line: expected $expected, got '$got'"
    status=1
  fi
done
exit "$status"
