#!/usr/bin/env bash
# Host instructions per guest instruction of generated code, counted by callgrind: the number that
# must not rise when the options generated code is compiled with change.
#   bench/codegen_callgrind.sh [build folder]    (default build/; needs valgrind)
# For each workload of codegen_bench, callgrind counts the instructions inside the machine's call of the
# guest program (CodegenMachine::call) over one and over three runs of BM_Generated of one iteration each.
# The count leaves out what BM_Generated does around the guest run (a booted machine built for every run,
# the native build's run that checks the result), which costs more than the generated code itself. The
# count of guest instructions, made once before any run, calls the guest program too; the difference of
# the two totals is two runs of the generated code alone, divided by twice the guest instruction count.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/bench/codegen_bench
[[ -x $bench ]] || { echo "codegen_callgrind.sh: no $bench; build the codegen_bench target first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "codegen_callgrind.sh: valgrind is not installed" >&2; exit 2; }
guest_run='CodegenMachine::call*'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for workload in 0 1; do
  for runs in 1 3; do
    valgrind --tool=callgrind --callgrind-out-file="$work/w$workload-$runs.out" --toggle-collect="$guest_run" \
      "$bench" --benchmark_filter="BM_Generated/workload:$workload\$" --benchmark_min_time=0.000001 \
      --benchmark_repetitions=$runs --benchmark_out="$work/w$workload-$runs.json" --benchmark_out_format=json \
      >/dev/null 2>"$work/w$workload-$runs.log" ||
      { echo "codegen_callgrind.sh: the run failed; see its log:" >&2; cat "$work/w$workload-$runs.log" >&2; exit 1; }
  done
done

python3 - "$work" <<'EOF'
import json, os, sys

work = sys.argv[1]
names = {0: "codegen_bench.c (CRC, sort, matrix)", 1: "game_frame.c (a game's frame loop)"}
for workload in (0, 1):
    totals = {}
    for runs in (1, 3):
        with open(os.path.join(work, f"w{workload}-{runs}.out")) as f:
            totals[runs] = next(int(line.split()[1]) for line in f if line.startswith("totals:"))
    with open(os.path.join(work, f"w{workload}-1.json")) as f:
        guest = json.load(f)["benchmarks"][0]["guest_insns"]
    per_run = (totals[3] - totals[1]) / 2
    # A renamed call leaves callgrind nothing to count, which must not read as fast code.
    if per_run <= 0:
        sys.exit(f"codegen_callgrind.sh: callgrind counted no guest run of workload {workload} inside "
                 "CodegenMachine::call; was it renamed?")
    print(f"workload {workload}, {names[workload]}: {per_run / guest:.2f} host instructions per guest "
          f"instruction ({per_run:,.0f} for {guest:,.0f} guest instructions)")
EOF
