#!/usr/bin/env bash
# Time from process start to the first finished load of the web app, for the application and
# for a minimal WebKitGTK program loading the same loopback page, alternated in the same run.
# Prints the ratio of the medians (goal: at most 1.3). Run from the build folder's parent:
#   bench/startup_ratio.sh [build]
set -euo pipefail
build=${1:-build}
runs=${RUNS:-7}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi
export LANG=C.UTF-8 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GTK_IM_MODULE=none
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi

coproc DEMO { exec "$build/bin/orvale-demo-service"; }
read -r url _ <&"${DEMO[0]}"

measure() {  # prints milliseconds
  local start end
  start=$(date +%s%N)
  timeout 60 "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

app_times=() minimal_times=()
for _ in $(seq "$runs"); do
  app_times+=("$(measure "$build/bench/startup_app_bench" "$url")")
  minimal_times+=("$(measure "$build/bench/startup_minimal_bench" "$url")")
done
app=$(printf '%s\n' "${app_times[@]}" | median)
minimal=$(printf '%s\n' "${minimal_times[@]}" | median)
echo "application: ${app} ms (median of $runs), minimal WebKitGTK program: ${minimal} ms"
awk -v a="$app" -v m="$minimal" 'BEGIN { printf "ratio application / minimal start-up: %.2f (goal <= 1.3)\n", a / m }'
