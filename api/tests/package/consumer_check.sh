#!/bin/bash
# Installs the OrvaleAPI package into a temporary prefix, builds a small program against it from
# outside the source tree, once through find_package and once through pkg-config, and runs both
# against the loopback demo service; the same for a C++23 caller, whose standard the package must
# leave as it is. Every header the package installs belongs to a library its lines link.
# It also holds the package to its version's promise: the SONAME names the ABI (major.minor while
# the major version is 0), and a request for another minor version is refused.
# Usage: consumer_check.sh <build folder> <c++ compiler> <demo service program> <version>
set -euo pipefail
build=$1
cxx=$2
service=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi

work=$(mktemp -d)
trap 'if [ -n "${SERVICE_PID:-}" ]; then kill "$SERVICE_PID" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --strip --prefix "$prefix" --component OrvaleAPI >/dev/null
cp -r "$here/consumer" "$work/src"

IFS=. read -r major minor _ <<<"$version"
if [ "$major" = 0 ]; then abi=$major.$minor; else abi=$major; fi
status=0
for name in orvale_api orvale_base; do
  library=$(find "$prefix" -name "lib$name.so.$version" -print -quit)
  soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  if [ "$soname" = "lib$name.so.$abi" ]; then
    echo "ok   lib$name.so.$version: SONAME $soname"
  else
    echo "FAIL lib$name.so.$version: SONAME '$soname', expected lib$name.so.$abi"
    status=1
  fi
done

# find_package
configure() {
  cmake -S "$work/src" -B "$work/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=ccache} -DORVALE_API_VERSION="$2"
}
# No version: the README's find_package line as written.
configure cmake-build "" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
if configure same-version "$major.$minor" >/dev/null 2>&1; then
  echo "ok   find_package(OrvaleAPI $major.$minor) accepts the package of $version"
else
  echo "FAIL find_package(OrvaleAPI $major.$minor) refused the package of $version"
  status=1
fi
# Another ABI must not be taken for this one.
if [ "$major" = 0 ]; then other=0.$((minor == 0 ? 1 : minor - 1)); else other=$((major - 1)).0; fi
if configure other-version "$other" >/dev/null 2>&1; then
  echo "FAIL find_package(OrvaleAPI $other) accepted the package of $version"
  status=1
else
  echo "ok   find_package(OrvaleAPI $other) refuses the package of $version"
fi

# pkg-config; the prefix is not on the loader's path, so the program carries it.
pcdir=$(dirname "$(find "$prefix" -name orvale-api.pc)")
read -r -a pcflags <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs orvale-api)"
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir orvale-api)
includedir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=includedir orvale-api)
# The README's command; a newer standard given before the package's flags stays.
"${launcher[@]}" "$cxx" -std=c++20 -O1 "$work/src/whoami.cpp" -o "$work/whoami-pc" "${pcflags[@]}" "-Wl,-rpath,$libdir"
"${launcher[@]}" "$cxx" -std=c++23 -O1 "$work/src/whoami_expected.cpp" -o "$work/whoami_expected-pc" "${pcflags[@]}" \
  "-Wl,-rpath,$libdir"
# A compiler left at an older default is told what to add, before anything else goes wrong.
if older=$("$cxx" -std=c++17 -fsyntax-only "$work/src/whoami.cpp" "${pcflags[@]}" 2>&1); then
  echo "FAIL whoami.cpp built as C++17"
  status=1
elif [[ $older != *"OrvaleAPI needs C++20 or newer"* ]]; then
  echo "FAIL whoami.cpp as C++17 does not say that C++20 is needed:"
  echo "$older" | head -3
  status=1
else
  echo "ok   whoami.cpp as C++17 is told to use C++20"
fi

# A header a caller can include must link through the README's lines: each library whose headers
# are installed (include/orvale/<name>/) is one that pkg-config's flags and the CMake target the
# README names (as the consumer project links it) link.
for dir in "$includedir"/orvale/*/; do
  name=$(basename "$dir")
  if [[ " ${pcflags[*]} " == *" -lorvale_$name "* ]] && grep -q "OrvaleAPI::orvale_$name)" "$work/src/CMakeLists.txt"; then
    echo "ok   orvale/$name headers: linked as orvale_$name"
  else
    echo "FAIL orvale/$name headers are installed, but the package's lines do not link orvale_$name"
    status=1
  fi
done

# The demo service prints its base URL (then a note on the same line), then serves until it is stopped.
coproc SERVICE { exec "$service"; }
read -r -t 10 url _ <&"${SERVICE[0]}"
token=demo-access-token-0123456789
expected=scholar@example.org
for program in "$work/cmake-build/whoami" "$work/whoami-pc" "$work/cmake-build/whoami_expected" \
  "$work/whoami_expected-pc"; do
  got=$("$program" "$url" "$token") || true
  if [ "$got" = "$expected" ]; then
    echo "ok   ${program#"$work"/}: $got"
  else
    echo "FAIL ${program#"$work"/}: expected $expected, got '$got'"
    status=1
  fi
done
exit "$status"
