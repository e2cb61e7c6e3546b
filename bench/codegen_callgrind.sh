#!/usr/bin/env bash
# Host instructions per guest instruction of generated code and of the interpreter, counted by callgrind:
# the numbers that must not rise when the options generated code is compiled with, or the interpreter's
# loop, change.
#   bench/codegen_callgrind.sh [build folder]    (default build/; needs valgrind)
# For each workload of codegen_bench, callgrind counts the instructions inside the machine's call of the
# guest program (CodegenMachine::call) over one and over three runs of BM_Generated of one iteration each.
# The count leaves out what BM_Generated does around the guest run (a booted machine built for every run,
# the native build's run that checks the result), which costs more than the generated code itself. The
# count of guest instructions, made once before any run, calls the guest program too; the difference of
# the two totals is two runs of the generated code alone, divided by twice the guest instruction count.
# BM_Interpreter is counted the same way: both workloads lie in the game text's window (0x801C8000), over
# the boot program's compiled text, whose rows their words do not match. The interpreter's workload
# outside the window is interpreter_bench's (BM_InterpreterWorkload at 0x80010000, widescreen off and with
# every site table full), counted inside its dispatch of the guest program (psx_dispatch_call), which
# nothing else in that benchmark calls, over one and three runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v valgrind >/dev/null || { echo "codegen_callgrind.sh: valgrind is not installed" >&2; exit 2; }
for program in codegen_bench interpreter_bench; do
  [[ -x $build/bench/$program ]] ||
    { echo "codegen_callgrind.sh: no $build/bench/$program; build the $program target first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count <name> <program> <function callgrind counts in> <benchmark filter>: one and three runs.
count() {
  local name=$1 program=$2 collect=$3 filter=$4 runs
  for runs in 1 3; do
    valgrind --tool=callgrind --callgrind-out-file="$work/$name-$runs.out" --toggle-collect="$collect" \
      "$build/bench/$program" --benchmark_filter="$filter" --benchmark_min_time=0.000001 \
      --benchmark_repetitions=$runs --benchmark_out="$work/$name-$runs.json" --benchmark_out_format=json \
      >/dev/null 2>"$work/$name-$runs.log" ||
      { echo "codegen_callgrind.sh: the run failed; see its log:" >&2; cat "$work/$name-$runs.log" >&2; exit 1; }
  done
}

for workload in 0 1; do
  count "generated$workload" codegen_bench 'CodegenMachine::call*' "BM_Generated/workload:$workload\$"
  count "interpreted$workload" codegen_bench 'CodegenMachine::call*' "BM_Interpreter/workload:$workload\$"
done
for widescreen in 0 1; do
  count "outside$widescreen" interpreter_bench 'psx_dispatch_call*' "BM_InterpreterWorkload/widescreen:$widescreen\$"
done

python3 - "$work" <<'EOF'
import json, os, sys

work = sys.argv[1]
names = {0: "codegen_bench.c (CRC, sort, matrix)", 1: "game_frame.c (a game's frame loop)"}

def per_guest(name, counter, what):
    totals = {}
    for runs in (1, 3):
        with open(os.path.join(work, f"{name}-{runs}.out")) as f:
            totals[runs] = next(int(line.split()[1]) for line in f if line.startswith("totals:"))
    with open(os.path.join(work, f"{name}-1.json")) as f:
        bench = json.load(f)["benchmarks"][0]
    if bench.get("error_occurred"):
        sys.exit(f"codegen_callgrind.sh: {bench['name']} failed: {bench.get('error_message', '')}")
    guest = bench[counter]
    per_run = (totals[3] - totals[1]) / 2
    # A renamed call leaves callgrind nothing to count, which must not read as fast code.
    if per_run <= 0:
        sys.exit(f"codegen_callgrind.sh: callgrind counted no guest run of {what}; was the call renamed?")
    return per_run, guest

for kind, label in (("generated", "generated code"), ("interpreted", "interpreter, in the text window")):
    for workload in (0, 1):
        per_run, guest = per_guest(f"{kind}{workload}", "guest_insns", f"workload {workload}")
        print(f"{label}, workload {workload}, {names[workload]}: {per_run / guest:.2f} host instructions per "
              f"guest instruction ({per_run:,.0f} for {guest:,.0f} guest instructions)")
for widescreen, label in ((0, "widescreen off"), (1, "every widescreen site table full")):
    per_run, guest = per_guest(f"outside{widescreen}", "guest_insns_per_run", "bench_workload.c")
    print(f"interpreter, outside the text window, bench_workload.c, {label}: {per_run / guest:.2f} host "
          f"instructions per guest instruction ({per_run:,.0f} for {guest:,.0f} guest instructions)")
EOF
