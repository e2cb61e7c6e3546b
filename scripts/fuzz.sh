#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds (default 60), from its seeds in
# tests/fixtures/fuzz/<target>/ and the corpus it grew in earlier runs (build/fuzz_corpus/<target>/).
# Prints one line per target: runs, runs a second, crashes (inputs kept under build/fuzz_artifacts/<target>/),
# coverage; then the campaign's totals, and the targets that would not reach 1 M runs in 300 s at the speed
# measured, with its note from the list of slow targets in tests/README.md where it has one.
# Usage: scripts/fuzz.sh [seconds] [target...]   (no targets: every one)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ $# -gt 0 ]] && shift
build_dir=${KV_BUILD_DIR:-build}
root=$(pwd)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed for the fuzz targets (Debian package clang)" >&2
  exit 1
fi
scripts/setup.sh
[[ -f "$build_dir/build.ninja" ]] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KV_BUILD_TYPE:-RelWithDebInfo}
cmake --build "$build_dir" --target fuzz_targets -j "$(nproc 2>/dev/null || echo 2)"

fuzz_dir="$build_dir/tests/fuzz"
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for seeds in tests/fixtures/fuzz/*/; do
    targets+=("$(basename "$seeds")")
  done
fi

failed=0
total_runs=0
total_seconds=0
slow=()
for t in "${targets[@]}"; do
  program="$fuzz_dir/$t"
  if [[ ! -x "$program" ]]; then
    echo "$t: no such fuzz target"
    failed=1
    continue
  fi
  corpus="$build_dir/fuzz_corpus/$t"
  artifacts="$build_dir/fuzz_artifacts/$t"
  log="$build_dir/fuzz_artifacts/$t.log"
  mkdir -p "$corpus" "$artifacts"
  flags=()
  [[ -f "tests/fuzz/$t.flags" ]] && mapfile -t flags <"tests/fuzz/$t.flags"
  set +e
  "$program" -max_total_time="$seconds" -max_len=8192 -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
    "${flags[@]}" -artifact_prefix="$artifacts/" "$corpus" "$root/tests/fixtures/fuzz/$t" >"$log" 2>&1
  status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  per_second=${per_second:-0}
  total_runs=$((total_runs + runs))
  total_seconds=$((total_seconds + seconds))
  (( per_second * 300 < 1000000 )) && slow+=("$t:$per_second")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  crashes=$(find "$artifacts" -type f | wc -l)
  [[ $status -ne 0 && $crashes -eq 0 ]] && crashes=1
  [[ $crashes -ne 0 ]] && failed=1
  echo "$t: runs=$runs runs_per_s=$per_second crashes=$crashes cov=${cov:-0} ft=${features:-0}" \
       "corpus=$(find "$corpus" -type f | wc -l)" "$([[ $crashes -ne 0 ]] && echo "(see $log)")"
done
echo "total: ${#targets[@]} targets, $total_runs runs in $total_seconds s" \
     "($(( total_seconds > 0 ? total_runs / total_seconds : 0 )) runs a second)"
for entry in "${slow[@]}"; do
  t=${entry%%:*}
  note=$(sed -n "s/^- \`fuzz\/$t[.a-z]*\`: //p" tests/README.md | head -1 || true)
  echo "below 1 M runs in 300 s: $t at ${entry#*:} runs a second${note:+: $note}"
done
exit $failed
