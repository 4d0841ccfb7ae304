#!/bin/bash
# Installs the OrvaleAPI package into a temporary prefix, builds a small program against it from
# outside the source tree, once through find_package and once through pkg-config, and runs both
# against the loopback demo service; the same for a C++23 caller, whose standard the package must
# leave as it is. Every header the package installs belongs to a library its lines link.
# It also holds the package to its version's promise: the SONAME names the ABI (major.minor while
# the major version is 0), and a request for another minor version is refused.
# The first program is built against the static package (BUILD_SHARED_LIBS=OFF) through the same
# lines: its two libraries only, archived of the objects the build compiled for its own in a folder
# of their own inside the build folder, which is kept, so that a later run configures only once.
# Usage: consumer_check.sh <build folder> <c++ compiler> <demo service program> <version>
set -euo pipefail
build=$1
cxx=$2
service=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi
work=$(mktemp -d)
trap 'if [ -n "${SERVICE_PID:-}" ]; then kill "$SERVICE_PID" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
cp -r "$here/consumer" "$work/src"

IFS=. read -r major minor _ <<<"$version"
if [ "$major" = 0 ]; then abi=$major.$minor; else abi=$major; fi
status=0
# The programs each package's lines built, run against the service at the end.
programs=()

# check_package NAME BUILD all|links: installs BUILD's package into $work/NAME and builds the
# programs against it; the SONAMEs when its libraries are shared. "links" builds only whoami, once
# through each line: what the package's headers decide (the C++23 caller, the designated values,
# the C++17 compiler's message) does not depend on how its libraries are linked, and one package
# checks that.
check_package() {
  local name=$1 package_build=$2 what=$3 prefix=$work/$1/prefix library soname lib
  cmake --install "$package_build" --strip --prefix "$prefix" --component OrvaleAPI >/dev/null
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

  # find_package; configure VERSION asks for the package of VERSION (none: any), always in the same
  # folder, so that only the first call looks at the compiler.
  configure() {
    cmake -S "$work/src" -B "$work/$name/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=ccache} -DORVALE_API_VERSION="$1"
  }
  # No version: the README's find_package line as written.
  configure "" >/dev/null
  local targets=(all) built=(whoami whoami_expected) pc_programs=(whoami:c++20 whoami_expected:c++23)
  if [ "$what" = links ]; then targets=(whoami) built=(whoami) pc_programs=(whoami:c++20); fi
  if ! cmake --build "$work/$name/cmake-build" --target "${targets[@]}" >"$work/$name/cmake-build.log" 2>&1; then
    echo "FAIL $name: the programs do not build through find_package:"
    grep -m 5 -E 'error|undefined' "$work/$name/cmake-build.log" || tail -5 "$work/$name/cmake-build.log"
    status=1
  else
    programs+=("${built[@]/#/$name/cmake-build/}")
  fi
  # The versions asked for after the build.
  if configure "$major.$minor" >/dev/null 2>&1; then
    echo "ok   $name find_package(OrvaleAPI $major.$minor) accepts the package of $version"
  else
    echo "FAIL $name find_package(OrvaleAPI $major.$minor) refused the package of $version"
    status=1
  fi
  # Another ABI must not be taken for this one.
  local other
  if [ "$major" = 0 ]; then other=0.$((minor == 0 ? 1 : minor - 1)); else other=$((major - 1)).0; fi
  if configure "$other" >/dev/null 2>&1; then
    echo "FAIL $name find_package(OrvaleAPI $other) accepted the package of $version"
    status=1
  else
    echo "ok   $name find_package(OrvaleAPI $other) refuses the package of $version"
  fi

  # pkg-config; the prefix is not on the loader's path, so the program carries it.
  local pcdir pcflags libdir includedir program older dir header
  pcdir=$(dirname "$(find "$prefix" -name orvale-api.pc)")
  read -r -a pcflags <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs orvale-api)"
  libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir orvale-api)
  includedir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=includedir orvale-api)
  # The README's command; a newer standard given before the package's flags stays.
  for program in "${pc_programs[@]}"; do
    if "${launcher[@]}" "$cxx" -std="${program#*:}" -O1 "$work/src/${program%:*}.cpp" -o "$work/$name/${program%:*}-pc" \
      "${pcflags[@]}" "-Wl,-rpath,$libdir" >"$work/$name/${program%:*}-pc.log" 2>&1; then
      programs+=("$name/${program%:*}-pc")
    else
      echo "FAIL $name: ${program%:*}.cpp does not build with the README's pkg-config line:"
      grep -m 5 -E 'error|undefined' "$work/$name/${program%:*}-pc.log" || tail -5 "$work/$name/${program%:*}-pc.log"
      status=1
    fi
  done
  # A compiler left at an older default is told what to add, before anything else goes wrong.
  if [ "$what" = all ]; then
    if older=$("$cxx" -std=c++17 -fsyntax-only "$work/src/whoami.cpp" "${pcflags[@]}" 2>&1); then
      echo "FAIL $name whoami.cpp built as C++17"
      status=1
    elif [[ $older != *"OrvaleAPI needs C++20 or newer"* ]]; then
      echo "FAIL $name whoami.cpp as C++17 does not say that C++20 is needed:"
      echo "$older" | head -3
      status=1
    else
      echo "ok   $name whoami.cpp as C++17 is told to use C++20"
    fi
  fi

  # A header a caller can include must link through the README's lines: each library whose headers
  # are installed (include/orvale/<name>/) is one that pkg-config's flags and the CMake target the
  # README names (as the consumer project links it) link.
  for dir in "$includedir"/orvale/*/; do
    header=$(basename "$dir")
    if [[ " ${pcflags[*]} " == *" -lorvale_$header "* ]] &&
      grep -q "OrvaleAPI::orvale_$header)" "$work/src/CMakeLists.txt"; then
      echo "ok   $name orvale/$header headers: linked as orvale_$header"
    else
      echo "FAIL $name orvale/$header headers are installed, but the package's lines do not link orvale_$header"
      status=1
    fi
  done
}

check_package shared "$build" all

# The static package: the libraries of this build's objects, archived in a folder of their own.
static_build=$build/static-package
cmake -S "$source_dir" -B "$static_build" -G Ninja -DBUILD_SHARED_LIBS=OFF -DORVALE_BUILD_TESTS=OFF \
  -DORVALE_BUILD_BENCH=OFF -DORVALE_PACKAGE_OBJECTS_FROM="$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/static-configure.log" || { cat "$work/static-configure.log"; exit 1; }
cmake --build "$static_build" --target orvale_api orvale_base >"$work/static-build.log" ||
  { tail -20 "$work/static-build.log"; exit 1; }
if grep -q "Building C" "$work/static-build.log"; then
  echo "FAIL the static package compiled sources instead of archiving the build's objects:"
  grep -m 3 "Building C" "$work/static-build.log"
  status=1
fi
check_package static "$static_build" links

# The demo service prints its base URL (then a note on the same line), then serves until it is stopped.
coproc SERVICE { exec "$service"; }
read -r -t 10 url _ <&"${SERVICE[0]}"
token=demo-access-token-0123456789
expected=scholar@example.org
for program in "${programs[@]}"; do
  got=$("$work/$program" "$url" "$token") || true
  if [ "$got" = "$expected" ]; then
    echo "ok   $program: $got"
  else
    echo "FAIL $program: expected $expected, got '$got'"
    status=1
  fi
done
exit "$status"
