#!/usr/bin/env bash
# What an idle launcher window costs, and how it ends: the Kelvarion executable started with nothing else,
# in a fresh folder holding a copy of the build's program, BIOS and assets, under Xvfb. Once its window
# has been up for a few seconds with nobody touching it, the script takes the process's CPU time over
# the next KV_BENCH_IDLE seconds (default 10), then sends SIGTERM and reports how long the program took
# to end and whether anything it started (a desktop file picker, a build) is still running.
#   bench/launcher_idle_bench.sh [build]
#   KV_BENCH_PICKER=1 bench/launcher_idle_bench.sh [build]
#                        the same with a desktop file picker open: a stand-in picker program (first on
#                        PATH as zenity, waiting as a real one waits for the user) that the first-run
#                        set-up's "Browse Disc" starts before the idle time is taken
# Prints "idle_cpu_seconds=<s> over <n> s", "sigterm_end_seconds=<s>", "children_left=<n>" and the
# lines the program wrote about its end (with the picker, "picker_started=<yes|no>" first).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
idle=${KV_BENCH_IDLE:-10}
program=$(cd "$build" 2>/dev/null && pwd -P || true)/Kelvarion
[[ -x $program ]] || { echo "launcher_idle_bench.sh: no $build/Kelvarion; build it first" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "launcher_idle_bench.sh: xvfb-run is not installed" >&2; exit 2; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cp "$program" "$home/Kelvarion"
cp -r "$(dirname "$program")/bios" "$home/bios"
[[ -d $(dirname "$program")/assets ]] && cp -rL "$(dirname "$program")/assets" "$home/assets"

clk=$(getconf CLK_TCK)
cpu_of() { awk -v clk="$clk" '{ print ($14 + $15) / clk }' "/proc/$1/stat"; }
descendants() {
  local all=() pid
  for pid in $(pgrep -P "$1" || true); do all+=("$pid" $(descendants "$pid")); done
  echo "${all[@]:-}"
}

picker_path=$PATH
script=
if [[ ${KV_BENCH_PICKER:-0} == 1 ]]; then
  mkdir "$home/picker"
  printf '#!/bin/sh\ntouch "%s/picker_started"\nexec sleep 600\n' "$home" >"$home/picker/zenity"
  chmod +x "$home/picker/zenity"
  picker_path=$home/picker:$PATH
  # The first-run set-up's "Browse Disc" in the launcher's first window (1100 x 880); a script that runs
  # out closes the window, so it ends waiting.
  script="wait:5;click:317,504;wait:1000000"
fi
(cd "$home" && PATH=$picker_path ZUZ_SCRIPT=$script SDL_AUDIODRIVER=dummy \
  exec xvfb-run -a "$home/Kelvarion" >"$home/out" 2>"$home/err") &
runner=$!
pid=""
for _ in $(seq 100); do
  pid=$(pgrep -f "^$home/Kelvarion" || true)
  [[ -n $pid ]] && grep -q "tlui:first_swap\|color emoji backend" "$home/err" 2>/dev/null && break
  sleep 0.1
done
[[ -n $pid ]] || { echo "launcher_idle_bench.sh: the launcher did not start" >&2; cat "$home/err" >&2; exit 1; }
sleep 3  # the window settles: fonts, images, the first frames after the last event
if [[ ${KV_BENCH_PICKER:-0} == 1 ]]; then
  echo "picker_started=$([[ -e $home/picker_started ]] && echo yes || echo no)"
fi
before=$(cpu_of "$pid")
sleep "$idle"
after=$(cpu_of "$pid")
echo "idle_cpu_seconds=$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.3f", a - b }') over $idle s"

children=$(descendants "$pid")
start=$(date +%s.%N)
kill -TERM "$pid"
while kill -0 "$pid" 2>/dev/null && [[ $(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { print (n - s < 10) }') == 1 ]]; do
  sleep 0.02
done
end=$(date +%s.%N)
echo "sigterm_end_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')"
left=0
for child in $children; do kill -0 "$child" 2>/dev/null && left=$((left + 1)); done
echo "children_left=$left (of ${children:-none})"
wait "$runner" || true
grep -h "launcher closed\|no display" "$home/out" "$home/err" || true
