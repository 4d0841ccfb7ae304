#!/bin/bash
# Installs the OrvaleAPI package into a temporary prefix, builds a small program against it from
# outside the source tree, once through find_package and once through pkg-config, and runs both
# against the loopback demo service.
# Usage: consumer_check.sh <build folder> <c++ compiler> <demo service program>
set -euo pipefail
build=$1
cxx=$2
service=$3
here=$(cd "$(dirname "$0")" && pwd)
launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi

work=$(mktemp -d)
trap 'if [ -n "${SERVICE_PID:-}" ]; then kill "$SERVICE_PID" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component OrvaleAPI >/dev/null
cp -r "$here/consumer" "$work/src"

# find_package
cmake -S "$work/src" -B "$work/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=ccache} >/dev/null
cmake --build "$work/cmake-build" >/dev/null

# pkg-config; the prefix is not on the loader's path, so the program carries it.
pcdir=$(dirname "$(find "$prefix" -name orvale-api.pc)")
read -r -a pcflags <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs orvale-api)"
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir orvale-api)
"${launcher[@]}" "$cxx" -std=c++20 -O1 "$work/src/whoami.cpp" -o "$work/whoami-pc" "${pcflags[@]}" "-Wl,-rpath,$libdir"

# The demo service prints its base URL (then a note on the same line), then serves until it is stopped.
coproc SERVICE { exec "$service"; }
read -r -t 10 url _ <&"${SERVICE[0]}"
token=demo-access-token-0123456789
expected=scholar@example.org
status=0
for program in "$work/cmake-build/whoami" "$work/whoami-pc"; do
  got=$("$program" "$url" "$token") || true
  if [ "$got" = "$expected" ]; then
    echo "ok   ${program#"$work"/}: $got"
  else
    echo "FAIL ${program#"$work"/}: expected $expected, got '$got'"
    status=1
  fi
done
exit "$status"
