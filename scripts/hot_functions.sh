#!/usr/bin/env bash
# Writes the hot lists of the BIOS and the game text (bios/hot_functions.txt, game_text/hot_functions.txt):
# the generated functions that run hot, which the build compiles at full strength, while the rest go to
# the modules' cold parts (cmake/KvGenerated.cmake).
#   scripts/hot_functions.sh [build folder]    (default build/, built with debug information; needs valgrind)
# Callgrind counts the host instructions of every generated function over two runs, side by side: the
# boot benchmark of the game text (the test disc from the reset vector through its frame loop, once
# interpreted and once compiled) and the BIOS's boot benchmark (its kernel set-up and shell to a disc's
# program; the shell's loop without a disc runs no function that this run leaves out). A function is hot
# when it is one of the fewest functions that together ran 99.95 % of the generated code's instructions in
# one of the runs. Write the lists again when the listings change what runs; the generator's result line
# names what a list holds that the module no longer defines.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for program in game_text_boot_bench bios_boot_bench; do
  [[ -x $build/bench/$program ]] || { echo "hot_functions.sh: no $build/bench/$program; build it first" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "hot_functions.sh: valgrind is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runs=(game_text_boot_bench bios_boot_bench)
for name in "${runs[@]}"; do
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$build/bench/$name" --benchmark_filter=NONE \
    >"$work/$name.log" 2>&1 &
done
for name in "${runs[@]}"; do
  wait -n || { echo "hot_functions.sh: a run failed; see its log:" >&2; tail -n 20 "$work"/*.log >&2; exit 1; }
done
for name in "${runs[@]}"; do
  callgrind_annotate --inclusive=no --threshold=100 "$work/$name.out" >"$work/$name.txt"
done

python3 - "$work" <<'EOF'
import collections
import os
import re
import sys

from pathlib import Path

work = Path(sys.argv[1])
COVER = 0.9995
# A line of callgrind_annotate: the count, its share, then file:function, the call count and the object
# after it in some versions. A function inlined from several files has a line for each.
LINE = re.compile(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\S.*?:(.*)$")
GENERATED = re.compile(r"(VideDOZU_func_[0-9A-F]{8}(?:_cont_[0-9A-F]{8})?|func_[0-9A-F]{8}|"
                       r"psx_shared_blocks_[0-9A-F]{8}(?:_\d+)?|psx_alias_body_[0-9A-F]{8})\(CPUState\*")

hot = set()
for name in ("game_text_boot_bench", "bios_boot_bench"):
    counts = collections.Counter()
    for line in (work / (name + ".txt")).read_text().splitlines():
        m = LINE.match(line)
        if m:
            f = GENERATED.match(m.group(2))
            if f:
                counts[f.group(1)] += int(m.group(1).replace(",", ""))
    total = sum(counts.values())
    if not total:
        sys.exit("hot_functions.sh: the %s run counted no generated function; was the build made without "
                 "debug information or the names changed?" % name)
    covered, taken = 0, 0
    for function, n in counts.most_common():
        if covered >= COVER * total:
            break
        hot.add(function)
        covered, taken = covered + n, taken + 1
    print("%s: %d generated functions ran, %d of them hot" % (name, len(counts), taken))

HEAD = ("# The functions of the %s's generated code that ran hot in a profile: they compile at full strength,\n"
        "# the others in the module's cold parts. Written by scripts/hot_functions.sh; not edited by hand.\n")
for path, what, names in (("bios/hot_functions.txt", "BIOS", sorted(f for f in hot if f.startswith("VideDOZU_"))),
                          ("game_text/hot_functions.txt", "game text",
                           sorted(f for f in hot if not f.startswith("VideDOZU_")))):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(HEAD % what + "".join(n + "\n" for n in names))
    os.replace(tmp, path)
    print("%s: %d functions" % (path, len(names)))
EOF
