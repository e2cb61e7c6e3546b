#!/usr/bin/env bash
# Runs every test program whole: all its tests in one process, in an order shuffled by a seed, so that a
# test that leaves state behind for the next (a global, a thread, a variable of the environment) fails
# here, where CTest's one process a test would hide it.
#   scripts/test_whole.sh [seed...]   one shuffled run of every program for each seed (default: one
#                                     random seed); the programs of build/ (KV_BUILD_DIR), built first
# KV_JOBS programs run at once (default: the cores), each one's seeds in turn; each run's output is
# kept in <build>/whole/ as <program>-<seed>.log, and the failed tests of every run are listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${KV_JOBS:-$(nproc 2>/dev/null || echo 2)}
build_dir=${KV_BUILD_DIR:-build}
seeds=("$@")
[[ ${#seeds[@]} -eq 0 ]] && seeds=($((RANDOM % 99999 + 1)))
for seed in "${seeds[@]}"; do
  [[ $seed =~ ^[1-9][0-9]*$ && $seed -le 99999 ]] || {
    echo "test_whole.sh: a seed is a number from 1 to 99999, not '$seed'" >&2
    exit 2
  }
done
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KV_BUILD_TYPE:-RelWithDebInfo} -DKV_SANITIZE=OFF \
    -DKV_WERROR=${KV_WERROR:-OFF}
fi
# The test programs alone, with what they start (the fuzz targets and the benchmarks are not built).
programs=()
for folder in tests/*/; do
  name=$(basename "$folder")
  grep -qs "kv_folder_tests(" "$folder/CMakeLists.txt" && programs+=("$name")
done
targets=()
for name in "${programs[@]}"; do targets+=("${name}_tests"); done
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"
build_dir=$(cd "$build_dir" && pwd)
logs=$build_dir/whole
mkdir -p "$logs"

# One program with one seed, as CTest runs its tests (their folder, the guest programs' folder); a run that
# hangs is ended after half an hour. Prints the program, the seed and what came of it.
run_one() {
  local name=$1 seed=$2 log=$logs/$1-$2.log
  local code=0
  (cd "$build_dir/tests/$name" && KV_GUEST_DIR=$build_dir/guest timeout -k 10 1800 \
    "./${name}_tests" --gtest_shuffle --gtest_random_seed="$seed" </dev/null >"$log" 2>&1) || code=$?
  local failed
  failed=$(sed -n 's/^ *\([0-9]*\) FAILED TESTS\?$/\1/p' "$log")
  if [[ $code -eq 0 ]]; then
    echo "$name seed $seed: passed"
  elif [[ -n $failed ]]; then
    echo "$name seed $seed: $failed failed"
  else
    echo "$name seed $seed: ended with code $code before its summary (see $log)"
  fi
}
# A program's tests take turns over files beside it (its test folder), which a second run of the same
# program would use at the same time: a program's seeds run one after another, and programs side by side.
run_seeds() {
  local seed
  for seed in $seed_list; do run_one "$1" "$seed"; done
}
export -f run_one run_seeds
seed_list="${seeds[*]}"
export build_dir logs seed_list

printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_seeds "$0"' | tee "$logs/summary.txt"

passed=$(grep -c ': passed$' "$logs/summary.txt" || true)
failed=$(grep -vc ': passed$' "$logs/summary.txt" || true)
for seed in "${seeds[@]}"; do
  for name in "${programs[@]}"; do
    # Each failed test is named twice: where it fails and in the summary, whose lines are listed.
    sed -n '/ FAILED  \] [0-9]* tests\?, listed below:$/,$p' "$logs/$name-$seed.log" | grep '^\[  FAILED  \] [A-Za-z0-9_/]*\.' |
      sed "s|^|$name seed $seed: |" || true
  done
done
echo "whole runs: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
