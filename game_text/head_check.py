"""The build's check of the text window's head: the words window_head.S composes, decoded as the
generator decodes them, must give the six head functions the entries, ranges, rows and block starts the
rest of the system sees, and hold the kinds of word and the exits the head is known for. A difference
stops the build, naming what differs.

    python3 head_check.py EXE ENTRIES STAMP

A function's block starts are counted as its words give them: its entry, the word two after every
control transfer or reserved word in its range, and every target of a branch or jump in its range that
lies in it (another function's entry too). The rows come from the generator's own tables.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kivrel"))
from kvgen import decode as D  # noqa: E402
from kvgen.analysis import Program  # noqa: E402
from kvgen.entries import read_entry_file  # noqa: E402
from kvgen.errors import KivrelError  # noqa: E402
from kvgen.image import load_image  # noqa: E402
from kvgen.tables import GameTables  # noqa: E402

HEAD_LO, HEAD_HI = 0x801C83D8, 0x801C8BB0  # the compiled head
STUB_HI = 0x801CCBB0                       # the stubs' part of the head, up to the real text
WINDOW_LO, WINDOW_HI = 0x801C8000, 0x801E0800

# entry: (first address after the range, rows owned including the entry row, block starts)
FUNCTIONS = {
    0x801C83D8: (0x801C8BB0, 4, 199),
    0x801C83F0: (0x801C8BB0, 5, 196),
    0x801C841C: (0x801C8630, 50, 50),
    0x801C8630: (0x801C8BB0, 4, 141),
    0x801C8648: (0x801C8BB0, 127, 137),
    0x801C8B44: (0x801C8BB0, 10, 10),
}
RESERVED_WORDS = 52
COP0_NUMBERS = {19, 23, 31}       # numbers the processor does not implement, among the moves
SWC2_REGISTERS = (4, {7, 10, 27})  # the stores and their data registers
MULTS = 1
# Distinct targets of the head's branches and jumps, by where they lie.
TARGETS = {"head": 45, "stubs": 15, "real text": 6, "main RAM": 23, "main RAM above 2 MiB": 2,
           "above 8 MiB": 45}


def target_places(t):
    if HEAD_LO <= t < HEAD_HI:
        return ["head"]
    if HEAD_HI <= t < STUB_HI:
        return ["stubs"]
    if STUB_HI <= t < WINDOW_HI:
        return ["real text"]
    if 0x80000000 <= t < 0x80800000 and not WINDOW_LO <= t < WINDOW_HI:
        return ["main RAM"] + (["main RAM above 2 MiB"] if t >= 0x80200000 else [])
    if 0x80800000 <= t < 0xA0000000:
        return ["above 8 MiB"]
    return ["elsewhere"]


def block_starts(program, entry, end):
    starts = {entry}
    for p in range(entry, end, 4):
        ins = program.instr(p)
        if (ins.is_control or ins.kind == D.RESERVED) and p + 8 < end:
            starts.add(p + 8)
        if ins.is_control and ins.target is not None and not ins.link and entry <= ins.target < end:
            starts.add(ins.target)
    return starts


def differences(program, tables):
    found = []
    ranges = {fn.entry: fn.end for fn in program.functions if HEAD_LO <= fn.entry < HEAD_HI}
    if set(ranges) != set(FUNCTIONS):
        found.append("the head's functions are %s" % ", ".join("0x%08X" % e for e in sorted(ranges)))
        return found
    head_rows = [r for r in tables.rows if HEAD_LO <= r.address < HEAD_HI]
    if tables.rows[:len(head_rows)] != head_rows or len(head_rows) != 200:
        found.append("the head has %d rows, not the first 200" % len(head_rows))
    names = {"func_%08X" % e: e for e in FUNCTIONS}
    for entry, (end, rows, starts) in sorted(FUNCTIONS.items()):
        if ranges[entry] != end:
            found.append("0x%08X ends at 0x%08X, not 0x%08X" % (entry, ranges[entry], end))
        owned = sum(1 for r in head_rows if names.get(r.name) == entry)
        if owned != rows:
            found.append("0x%08X owns %d rows, not %d" % (entry, owned, rows))
        counted = len(block_starts(program, entry, end))
        if counted != starts:
            found.append("0x%08X has %d block starts, not %d" % (entry, counted, starts))

    words = [program.instr(a) for a in range(HEAD_LO, HEAD_HI, 4)]
    reserved = sum(1 for i in words if i.kind == D.RESERVED)
    if reserved != RESERVED_WORDS:
        found.append("%d reserved words, not %d" % (reserved, RESERVED_WORDS))
    cop0 = {i.rd for i in words if i.kind in (D.MFC0, D.MTC0)}
    if not COP0_NUMBERS <= cop0:
        found.append("coprocessor-0 moves with the numbers %s" % sorted(cop0))
    swc2 = [i.rt for i in words if i.kind == D.SWC2]
    if len(swc2) != SWC2_REGISTERS[0] or set(swc2) != SWC2_REGISTERS[1]:
        found.append("coprocessor-2 stores of the data registers %s" % swc2)
    if sum(1 for i in words if i.kind in (D.COP2_CMD, D.COP2_MOVE, D.LWC2)):
        found.append("coprocessor-2 words other than stores")
    if sum(1 for i in words if i.name == "mult") != MULTS or any(i.name in ("multu", "div", "divu") for i in words):
        found.append("multiply and divide words other than one mult")
    if not {i.kind for i in words} >= {D.LOAD_LR, D.STORE_LR}:
        found.append("no unaligned word loads and stores")
    counts = dict.fromkeys(list(TARGETS) + ["elsewhere"], 0)
    for t in {i.target for i in words if i.is_control and i.target is not None}:
        if t & 3:
            counts["elsewhere"] += 1
        for place in target_places(t):
            counts[place] += 1
    for place, n in TARGETS.items():
        if counts[place] != n:
            found.append("%d distinct targets in %s, not %d" % (counts[place], place, n))
    if counts["elsewhere"]:
        found.append("%d targets outside the places the head's exits go to" % counts["elsewhere"])
    return found


def main(argv):
    if len(argv) != 4:
        print("usage: head_check.py EXE ENTRIES STAMP", file=sys.stderr)
        return 2
    try:
        program = Program(load_image(argv[1], "exe"), read_entry_file(argv[2]), "game").analyse()
        found = differences(program, GameTables(program))
    except (OSError, KivrelError) as error:
        print("head_check: %s" % error, file=sys.stderr)
        return 1
    if found:
        for line in found:
            print("head_check: %s" % line, file=sys.stderr)
        return 1
    with open(argv[3], "w") as f:
        f.write("the head's words agree\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
