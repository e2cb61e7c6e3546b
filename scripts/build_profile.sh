#!/usr/bin/env bash
# Where a clean build and the tests spend their time, as a fresh machine pays it.
#   scripts/build_profile.sh [cores]    a clean build on that many cores (default 2) with ccache off, in
#                                       build-profile/, then the tests; prints a table of the compile time by
#                                       kind of unit, the slowest units from .ninja_log, the test time and the
#                                       slowest tests.
# Pinned to the first <cores> CPUs it may run on when taskset is there, so that a larger machine measures a small
# one (start it under taskset to choose which). Besides the wall time of each step it prints the processor time
# (user and system, of every process the step started): on a machine that others load too, the wall time of
# two pinned cores says more about them than about the tree, while the processor time is the tree's own.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-2}
if ! [[ $cores =~ ^[1-9][0-9]*$ ]]; then
  echo "build_profile.sh: the number of cores must be a positive number, not '$cores'" >&2
  exit 2
fi
build_dir=${KV_PROFILE_DIR:-build-profile}
pin=()
if command -v taskset >/dev/null 2>&1; then
  allowed=$(python3 -c 'import os, sys
print(",".join(map(str, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])))' "$cores")
  if [[ $(tr ',' '\n' <<<"$allowed" | wc -l) -lt $cores ]]; then
    echo "build_profile.sh: only the CPUs $allowed are allowed, fewer than $cores" >&2
    exit 2
  fi
  pin=(taskset -c "$allowed")
fi
scripts/setup.sh

rm -rf "$build_dir"
mkdir -p "$build_dir"
logs=$(cd "$build_dir" && pwd)
export CCACHE_DISABLE=1
# cpu_mark <name>: sets <name> to the user and system seconds of every child waited for so far, from the
# shell's own count (which a subshell would not see: `times` runs here and writes a file).
cpu_mark() {
  times >"$logs/profile-times.txt"
  printf -v "$1" '%s' "$(sed -n 2p "$logs/profile-times.txt" | python3 -c 'import re, sys
print(round(sum(int(m) * 60 + float(s) for m, s in re.findall(r"(\d+)m([\d.]+)s", sys.stdin.read()))))')"
}
cpu_mark cpu_start
start=$(date +%s)
"${pin[@]}" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KV_BUILD_TYPE:-RelWithDebInfo} \
  -DKV_SANITIZE=OFF >"$logs/profile-configure.log"
configured=$(date +%s)
cpu_mark cpu_configured
"${pin[@]}" cmake --build "$build_dir" -j "$cores" >"$logs/profile-build.log" ||
  { echo "build_profile.sh: the build failed; see $logs/profile-build.log" >&2; exit 1; }
built=$(date +%s)
cpu_mark cpu_built
# Two tests a core, as scripts/test.sh runs them.
(cd "$build_dir" && "${pin[@]}" ctest -j $((cores * 2)) --timeout 600 >"$logs/profile-tests.log") || tests_failed=1
tested=$(date +%s)
cpu_mark cpu_tested

python3 - "$build_dir" "$logs/profile-tests.log" "$cores" $((configured - start)) $((built - configured)) \
  $((tested - built)) $((cpu_configured - cpu_start)) $((cpu_built - cpu_configured)) $((cpu_tested - cpu_built)) <<'EOF'
import os
import re
import sys

build_dir, tests_log, cores = sys.argv[1:4]
log = os.path.join(build_dir, ".ninja_log")
configure, build, tests, cpu_configure, cpu_build, cpu_tests = map(int, sys.argv[4:])
# One line per output; a step with several outputs (a generator run) appears once per output with the
# same times and command hash, and counts once.
steps = {}
with open(log) as f:
    for line in f:
        if line.startswith("#"):
            continue
        start, end, _, output, command = line.rstrip("\n").split("\t")
        key = (start, end, command)
        if key not in steps or len(output) < len(steps[key][0]):
            steps[key] = (output, (int(end) - int(start)) / 1000.0)
units = dict(steps.values())


def linked(output):
    # A program, shared object or archive, which a link or the archiver wrote, by the first bytes of the file.
    if output.endswith((".o", ".gch", ".pch")):
        return False
    try:
        with open(os.path.join(build_dir, output), "rb") as f:
            head = f.read(8)
    except OSError:
        return False
    return head.startswith((b"!<arch>", b"\x7fELF"))


def kind(output):
    output = os.path.relpath(output, os.path.abspath(build_dir)) if os.path.isabs(output) else output
    if output.startswith("tests/fuzz/objects/"):
        return "fuzz targets: the runtime's sources again (clang)"
    # The libFuzzer programs' own steps (scripts/fuzz.sh builds them); the replay program of the suite's build
    # counts with the test programs.
    if output.startswith("tests/fuzz/") and "/CMakeFiles/" not in output and output != "tests/fuzz/fuzz_replay":
        return "fuzz targets: links" if linked(output) else "fuzz targets: harnesses, headers (clang)"
    if linked(output):
        return "links of the test programs" if output.startswith("tests/") else "links of the program, libraries, benchmarks"
    if output.startswith("tests/support/"):
        return "tests: their support library"
    if output.startswith("tests/") and "_objects.dir/" in output:
        return "tests: their generated modules"
    if output.startswith("tests/"):
        return "tests: their own code"
    if output.startswith("bench/"):
        return "benchmarks"
    if not output.endswith(".o"):
        return "generator runs and other steps"
    if "_part" in output or "_cold" in output or "_tables.cpp" in output:
        return "generated code of the game text" if output.startswith("game_text/") else "generated code of the BIOS"
    return "runtime, start-up, BIOS back end and tools"


total = sum(units.values())
by_kind = {}
for output, seconds in units.items():
    by_kind[kind(output)] = by_kind.get(kind(output), 0.0) + seconds


def span(seconds):
    return f"{seconds // 60} m {seconds % 60:02d} s"


print(f"clean build on {cores} core(s), ccache off")
print(f"  wall:      configure {span(configure)}, build {span(build)}, tests {span(tests)}, "
      f"together {span(configure + build + tests)}")
print(f"  processor: configure {span(cpu_configure)}, build {span(cpu_build)}, tests {span(cpu_tests)}, "
      f"together {span(cpu_configure + cpu_build + cpu_tests)} (user and system)")
print()
print("| kind | seconds of one core | share |")
print("|---|---:|---:|")
for name, seconds in sorted(by_kind.items(), key=lambda kv: -kv[1]):
    print(f"| {name} | {seconds:.0f} | {100 * seconds / total:.0f} % |")
print(f"| all | {total:.0f} | 100 % |")
print()
print("| slowest units | seconds |")
print("|---|---:|")
for output, seconds in sorted(units.items(), key=lambda kv: -kv[1])[:10]:
    print(f"| {output} | {seconds:.1f} |")

# CTest's lines: "  12/4608 Test  #12: suite.case ......   Passed    0.25 sec", "***Failed", "***Skipped", ...
test_times = {}
outcomes = {}
with open(tests_log) as f:
    for line in f:
        m = re.match(r"\s*\d+/\d+ Test\s+#\d+: (.*?) \.+\s*(\S.*?)\s+([\d.]+) sec$", line.rstrip())
        if m:
            outcome = m.group(2).strip("*").split()[0]
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            test_times[m.group(1)] = float(m.group(3))
print()
print(f"{len(test_times)} tests ({', '.join(f'{n} {o.lower()}' for o, n in sorted(outcomes.items()))}); their wall "
      f"time {sum(test_times.values()):.0f} s together")
print()
print("| slowest tests | seconds |")
print("|---|---:|")
for name, seconds in sorted(test_times.items(), key=lambda kv: -kv[1])[:10]:
    print(f"| {name} | {seconds:.1f} |")
EOF
if [[ ${tests_failed:-0} -eq 1 ]]; then
  echo "build_profile.sh: some tests failed; see $logs/profile-tests.log" >&2
  exit 1
fi
