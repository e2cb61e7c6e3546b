"""The decoded content of the window's tail, 0x801DE6F4-0x801E07FC, word by word as the documents give it
(test data), and the blocks of the six functions that run from an entry there to the window's end.

Each word is one of these, as (address, kind, ...):
    ("zero",)                a step-only word with mask 0x1 (a zero word of data, or a shift of r0 into r0)
    ("mask0",)               a step-only word with mask 0x0 (a special-class word whose function has no roles)
    ("empty",)               either of the two
    ("step", mask)           a step-only word naming those registers (an ALU word into r0)
    ("delay", mask)          a branch or jump in a delay slot that starts no block: its step is all that runs
    ("counted", transfer)    the word after a reserved word, never run: a transfer where a block starts two
                             words after it, else neither a transfer nor a reserved word
    ("reserved",)
    ("branch", name, rs, rt, target)   rt None for the one-register branches
    ("j", target), ("jal", target), ("jr", rs, mask)
    ("lb", rt, offset, base), ("lh", rt, offset, base)
    ("store", name, rt, offset, base)
    ("muldiv", name, rs, rt), ("mfhilo",), ("syscall", code)
    ("write", name, rd, mask)  an ALU or shift word into a register other than r0
"""

ZERO, AT, V0, V1, A1, A2, A3, T0, T1, T2, T5, T6, T7 = 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 13, 14, 15
S0, S1, S2, S3, S4, S5, S6, S7, T8, T9, K1, GP, SP, FP, RA = 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31

FIRST, END = 0x801DE6F4, 0x801E0800


def _bits(*registers):
    m = 0
    for r in registers:
        m |= 1 << r
    return m


def _run(first, last, *kind):
    return [(a,) + kind for a in range(first, last + 4, 4)]


def _bgtz(target):
    return ("branch", "bgtz", GP, None, target)


ON_GP = ("delay", _bits(GP))  # a branch on gp in a delay slot


def _words():
    w = []
    add = w.append
    w += _run(0x801DE6F4, 0x801DE794, "empty")
    add((0x801DE798,) + _bgtz(0x801E479C))
    add((0x801DE79C,) + ON_GP)
    for a, t in ((0x801DE7A0, 0x801E47AC), (0x801DE7A4, 0x801E47B4), (0x801DE7A8, 0x801E282C),
                 (0x801DE7AC, 0x801E57B0)):
        add((a,) + _bgtz(t))
    add((0x801DE7B0, "zero"))
    for a, rt, offset in ((0x801DE7B4, SP, -6224), (0x801DE7B8, FP, 10784), (0x801DE7BC, SP, -6923),
                          (0x801DE7C0, SP, -6940), (0x801DE7C4, SP, -6928), (0x801DE7C8, GP, -14280)):
        add((a, "lb", rt, offset, ZERO))
    add((0x801DE7CC,) + _bgtz(0x801E2830))
    add((0x801DE7D0,) + ON_GP)
    for a, t in ((0x801DE7D4, 0x801E2A98), (0x801DE7D8, 0x801E2AAC), (0x801DE7DC, 0x801E2AC0)):
        add((a,) + _bgtz(t))
    add((0x801DE7E0, "zero"))
    add((0x801DE7E4, "mask0"))
    w += _run(0x801DE7E8, 0x801DE818, "zero")
    add((0x801DE81C,) + _bgtz(0x801E2920))
    add((0x801DE820,) + ON_GP)
    add((0x801DE824, "jal", 0x8019CD40))
    add((0x801DE828, "muldiv", "div", AT, S7))
    add((0x801DE82C,) + _bgtz(0x801E4880))
    add((0x801DE830,) + ON_GP)
    add((0x801DE834, "zero"))
    w += _run(0x801DE838, 0x801DF8A0, "zero")
    for a, kind in ((0x801DF8A4, ("lb", GP, -13616, ZERO)), (0x801DF8A8, ("zero",)),
                    (0x801DF8AC, ("lb", SP, -13820, ZERO)), (0x801DF8B0, ("lb", SP, -14528, ZERO)),
                    (0x801DF8B4, ("lb", SP, -13480, ZERO)), (0x801DF8B8, ("zero",)),
                    (0x801DF8BC, ("lb", SP, -13308, ZERO)), (0x801DF8C0, ("lb", SP, -6084, ZERO)),
                    (0x801DF8C4, ("lb", SP, -1884, ZERO)), (0x801DF8C8, _bgtz(0x801E3A8C)), (0x801DF8CC, ON_GP),
                    (0x801DF8D0, _bgtz(0x801E3C94)), (0x801DF8D4, ("zero",))):
        add((a,) + kind)
    w += _run(0x801DF8D8, 0x801DF8F8, "zero")
    add((0x801DF8FC,) + _bgtz(0x801E3D50))
    add((0x801DF900,) + ON_GP)
    w += _run(0x801DF904, 0x801DF920, "zero")
    add((0x801DF924,) + _bgtz(0x801E3B28))
    add((0x801DF928, "zero"))
    add((0x801DF92C, "write", "addu", S0, 0x10001))
    add((0x801DF930, "zero"))
    add((0x801DF934, "jal", 0x8045CD40))
    add((0x801DF938, "muldiv", "div", AT, S7))
    w += _run(0x801DF93C, 0x801DF96C, "zero")
    w += _run(0x801DF970, 0x801DF99C, "mask0")
    w += _run(0x801DF9A0, 0x801DFDA4, "zero")
    add((0x801DFDA8,) + _bgtz(0x801E6DAC))
    add((0x801DFDAC,) + ON_GP)
    for a, t in ((0x801DFDB0, 0x801E40C4), (0x801DFDB4, 0x801E40D8), (0x801DFDB8, 0x801E417C),
                 (0x801DFDBC, 0x801E3E10)):
        add((a,) + _bgtz(t))
    add((0x801DFDC0, "zero"))
    w += _run(0x801DFDC4, 0x801DFDD0, "zero")
    add((0x801DFDD4, "jr", ZERO, 0x1))
    add((0x801DFDD8, "zero"))
    add((0x801DFDDC, "mask0"))
    w += _run(0x801DFDE0, 0x801DFDE4, "zero")
    add((0x801DFDE8, "branch", "bgez", T8, None, 0x801E1A08))
    add((0x801DFDEC, "delay", _bits(T8)))
    add((0x801DFDF0, "branch", "bgez", T8, None, 0x801E1A10))
    add((0x801DFDF4, "branch", "bgez", T8, None, 0x801E1A14))
    add((0x801DFDF8, "zero"))
    w += _run(0x801DFDFC, 0x801DFE0C, "zero")
    w += _run(0x801DFE10, 0x801DFE14, "mask0")
    add((0x801DFE18, "muldiv", "mult", ZERO, ZERO))
    add((0x801DFE1C, "mask0"))
    add((0x801DFE20, "write", "sllv", FP, 0x40000001))
    add((0x801DFE24, "write", "sllv", SP, 0x20000001))
    w += _run(0x801DFE28, 0x801DFE30, "mask0")
    add((0x801DFE34, "write", "sll", RA, 0x80000001))
    add((0x801DFE38, "zero"))
    add((0x801DFE3C, "muldiv", "mult", ZERO, ZERO))
    add((0x801DFE40, "muldiv", "mult", ZERO, ZERO))
    add((0x801DFE44, "jr", ZERO, 0x3))
    add((0x801DFE48, "mask0"))
    add((0x801DFE4C, "mask0"))
    add((0x801DFE50, "muldiv", "mult", ZERO, ZERO))
    add((0x801DFE54, "jr", A2, 0x41))   # left open by the documents; built as a register jump through a2
    add((0x801DFE58, "delay", 0x41))
    add((0x801DFE5C, "zero"))
    w += _run(0x801DFE60, 0x801DFEA4, "zero")
    add((0x801DFEA8, "mask0"))
    add((0x801DFEAC, "reserved"))
    add((0x801DFEB0, "counted", False))
    add((0x801DFEB4, "store", "swr", ZERO, 0, S4))
    add((0x801DFEB8, "reserved"))
    add((0x801DFEBC, "counted", False))
    w += _run(0x801DFEC0, 0x801DFEC8, "mask0")
    w += _run(0x801DFECC, 0x801DFED8, "zero")
    w += _run(0x801DFEDC, 0x801DFEE0, "mask0")
    add((0x801DFEE4, "lb", ZERO, -32768, ZERO))
    add((0x801DFEE8, "zero"))
    w += _run(0x801DFEEC, 0x801DFEFC, "mask0")
    add((0x801DFF00, "step", _bits(ZERO, T8, K1)))
    add((0x801DFF04, "step", _bits(ZERO, T7, S5)))
    w += _run(0x801DFF08, 0x801DFF14, "mask0")
    add((0x801DFF18, "mfhilo"))
    w += _run(0x801DFF1C, 0x801DFF20, "mask0")
    add((0x801DFF24, "syscall", 0x9801))
    add((0x801DFF28, "lb", ZERO, -32768, ZERO))
    add((0x801DFF2C, "zero"))
    w += _run(0x801DFF30, 0x801DFF40, "mask0")
    add((0x801DFF44, "branch", "bgez", K1, None, 0x801E2358))
    add((0x801DFF48, "delay", _bits(S2)))
    add((0x801DFF4C, "branch", "bltz", S0, None, 0x801E1DD8))
    add((0x801DFF50, "branch", "bgez", T7, None, 0x801E1D04))
    add((0x801DFF54, "branch", "bltz", AT, None, 0x801E1708))
    add((0x801DFF58, "mask0"))
    add((0x801DFF5C, "step", _bits(ZERO, S5, S7)))
    add((0x801DFF60, "mask0"))
    add((0x801DFF64, "step", _bits(ZERO, T5, S2)))
    add((0x801DFF68, "zero"))
    add((0x801DFF6C, "lb", ZERO, -32768, ZERO))
    add((0x801DFF70, "zero"))
    add((0x801DFF74, "step", _bits(ZERO, A1, T1)))
    w += _run(0x801DFF78, 0x801DFF7C, "mask0")
    add((0x801DFF80, "store", "sh", ZERO, -16656, S4))
    add((0x801DFF84, "reserved"))
    add((0x801DFF88, "counted", True))
    add((0x801DFF8C, "j", 0x88F03424))
    add((0x801DFF90, "j", 0x85CC2F64))
    add((0x801DFF94, "j", 0x83682D64))
    add((0x801DFF98, "branch", "bgez", T7, None, 0x801E2300))
    add((0x801DFF9C, "branch", "bltzal", A1, None, 0x801E1F50))
    add((0x801DFFA0, "mask0"))
    add((0x801DFFA4, "step", _bits(ZERO, T8, SP)))
    w += _run(0x801DFFA8, 0x801DFFAC, "mask0")
    add((0x801DFFB0, "lb", ZERO, -32768, ZERO))
    add((0x801DFFB4, "zero"))
    add((0x801DFFB8, "step", _bits(ZERO, T1, T9)))
    add((0x801DFFBC, "reserved"))
    add((0x801DFFC0, "counted", False))
    add((0x801DFFC4, "mask0"))
    add((0x801DFFC8, "reserved"))
    add((0x801DFFCC, "counted", True))
    add((0x801DFFD0, "branch", "beq", A1, SP, 0x801E52DC))
    add((0x801DFFD4, "jal", 0x870446F0))
    add((0x801DFFD8, "jal", 0x870C4700))
    add((0x801DFFDC, "j", 0x87043700))
    add((0x801DFFE0, "branch", "bgez", FP, None, 0x801E2EF4))
    add((0x801DFFE4, "branch", "bgez", S6, None, 0x801E27E8))
    add((0x801DFFE8, "branch", "bgez", T6, None, 0x801E26F4))
    add((0x801DFFEC, "branch", "bltz", ZERO, None, 0x801E16F0))
    add((0x801DFFF0, "mask0"))
    add((0x801DFFF4, "lb", ZERO, -32768, ZERO))
    add((0x801DFFF8, "zero"))
    add((0x801DFFFC, "mask0"))
    add((0x801E0000, "reserved"))
    add((0x801E0004, "counted", False))
    add((0x801E0008, "mask0"))
    add((0x801E000C, "reserved"))
    add((0x801E0010, "counted", True))
    add((0x801E0014, "branch", "blez", AT, None, 0x801E7468))
    add((0x801E0018, "branch", "bne", S5, S2, 0x801E6F24))
    add((0x801E001C, "branch", None, T7, None, 0x801E0024))
    add((0x801E0020, "branch", "beq", V0, S5, 0x801E57DC))
    add((0x801E0024, "jal", 0x8CB44CD0))
    add((0x801E0028, "jal", 0x817447D8))
    add((0x801E002C, "j", 0x8B844158))
    add((0x801E0030, "branch", "bltz", SP, None, 0x801E2BB4))
    add((0x801E0034, "step", _bits(ZERO, S1, S2)))
    add((0x801E0038, "lb", ZERO, -32768, ZERO))
    add((0x801E003C, "zero"))
    w += _run(0x801E0040, 0x801E0044, "mask0")
    add((0x801E0048, "zero"))
    add((0x801E004C, "lb", ZERO, 0, T0))
    add((0x801E0050, "zero"))
    add((0x801E0054, "jal", 0x8FFC7FFC))
    add((0x801E0058, "mask0"))
    add((0x801E005C, "zero"))
    add((0x801E0060, "mask0"))
    w += _run(0x801E0064, 0x801E0070, "zero")
    add((0x801E0074, "branch", "beq", ZERO, V0, 0x801E4088))
    # The documents call the next two delay-slot words of mask 0x5 branches, yet start no block two words
    # after either, as a branch would: words of no transfer with the same mask keep the blocks.
    add((0x801E0078, "step", _bits(ZERO, V0)))
    add((0x801E007C, "lb", ZERO, -32768, ZERO))
    add((0x801E0080, "zero"))
    w += _run(0x801E0084, 0x801E0088, "mask0")
    w += _run(0x801E008C, 0x801E0094, "zero")
    add((0x801E0098, "jal", 0x8FFC7FFC))
    add((0x801E009C, "mask0"))
    add((0x801E00A0, "zero"))
    add((0x801E00A4, "mask0"))
    w += _run(0x801E00A8, 0x801E00B4, "zero")
    add((0x801E00B8, "branch", "beq", ZERO, V0, 0x801E40CC))
    add((0x801E00BC, "step", _bits(ZERO, V0)))
    add((0x801E00C0, "lb", ZERO, -32768, ZERO))
    add((0x801E00C4, "zero"))
    w += _run(0x801E00C8, 0x801E00D0, "mask0")
    add((0x801E00D4, "lh", ZERO, -16656, T0))
    add((0x801E00D8, "reserved"))
    add((0x801E00DC, "counted", False))
    add((0x801E00E0, "step", _bits(ZERO, T6, RA)))
    add((0x801E00E4, "mask0"))
    add((0x801E00E8, "muldiv", "mult", S3, T2))
    w += _run(0x801E00EC, 0x801E00F4, "mask0")
    add((0x801E00F8, "step", _bits(ZERO, V1, A3)))
    add((0x801E00FC, "muldiv", "mult", V0, ZERO))
    add((0x801E0100, "mask0"))
    add((0x801E0104, "lb", ZERO, -32768, ZERO))
    w += _run(0x801E0108, 0x801E0110, "zero")
    add((0x801E0114, "write", "addu", V0, 0x5))
    w += _run(0x801E0118, 0x801E0120, "zero")
    add((0x801E0124, "lb", FP, 552, ZERO))
    w += _run(0x801E0128, 0x801E07FC, "zero")
    return w


WORDS = _words()

# Words whose documented value a library cell fixes otherwise, with what it decodes to: the voice table
# is data the sound library sets at every initialisation, zero in the image, so its words are zero words
# (mask 0x1) where the documents have words of no role (mask 0x0); the two behave alike.
LIBRARY_CELLS = {a: ("zero",) for a in range(0x801DF970, 0x801DF9A0, 4)}

MEMBERS = (0x801DE6F4, 0x801DE764, 0x801DE768, 0x801DE8DC, 0x801DE9B8, 0x801DEB88)

# The blocks from 0x801DE7A0 on, in address order, (first word, words): the first three members run all of
# them, the last three those from 0x801DF8D0 on. The entry blocks come first.
ENTRY_BLOCKS = {0x801DE6F4: 43, 0x801DE764: 15, 0x801DE768: 14, 0x801DE8DC: 1021, 0x801DE9B8: 966, 0x801DEB88: 850}
SHARED_BLOCKS = [
    (0x801DE7A0, 2), (0x801DE7A4, 2), (0x801DE7A8, 2), (0x801DE7AC, 2), (0x801DE7B0, 1), (0x801DE7B4, 8),
    (0x801DE7D4, 2), (0x801DE7D8, 2), (0x801DE7DC, 2), (0x801DE7E0, 1), (0x801DE7E4, 16), (0x801DE824, 2),
    (0x801DE828, 1), (0x801DE82C, 2), (0x801DE834, 1), (0x801DE838, 1062),
    (0x801DF8D0, 2), (0x801DF8D4, 1), (0x801DF8D8, 11), (0x801DF904, 1), (0x801DF908, 9), (0x801DF92C, 4),
    (0x801DF93C, 285), (0x801DFDB0, 2), (0x801DFDB4, 2), (0x801DFDB8, 2), (0x801DFDBC, 2), (0x801DFDC0, 1),
    (0x801DFDC4, 6), (0x801DFDDC, 5), (0x801DFDF0, 2), (0x801DFDF4, 2), (0x801DFDF8, 1), (0x801DFDFC, 20),
    (0x801DFE4C, 4), (0x801DFE5C, 1), (0x801DFE60, 21), (0x801DFEB4, 3), (0x801DFEC0, 35), (0x801DFF4C, 2),
    (0x801DFF50, 2), (0x801DFF54, 2), (0x801DFF58, 1), (0x801DFF5C, 12), (0x801DFF8C, 2), (0x801DFF90, 2),
    (0x801DFF94, 2), (0x801DFF98, 2), (0x801DFF9C, 2), (0x801DFFA0, 1), (0x801DFFA4, 8), (0x801DFFC4, 3),
    (0x801DFFD0, 2), (0x801DFFD4, 2), (0x801DFFD8, 2), (0x801DFFDC, 2), (0x801DFFE0, 2), (0x801DFFE4, 2),
    (0x801DFFE8, 2), (0x801DFFEC, 2), (0x801DFFF0, 1), (0x801DFFF4, 5), (0x801E0008, 3), (0x801E0014, 2),
    (0x801E0018, 2), (0x801E001C, 2), (0x801E0020, 2), (0x801E0024, 2), (0x801E0028, 2), (0x801E002C, 2),
    (0x801E0030, 2), (0x801E0034, 1), (0x801E0038, 9), (0x801E005C, 8), (0x801E007C, 9), (0x801E00A0, 8),
    (0x801E00C0, 8), (0x801E00E0, 456),
]


TAIL_START = 0x801DF8D0  # the tail every long function of the data area holds


def blocks_of(entry):
    """(first word, words) of every block of the member at `entry`, in address order."""
    first_shared = 0x801DE7A0 if entry < 0x801DE7A0 else TAIL_START
    return [(entry, ENTRY_BLOCKS[entry])] + [b for b in SHARED_BLOCKS if b[0] >= first_shared]


# The words as the interpreter's tests take them: how a word runs alone and the mask its step names.
INTERPRETER_CLASSES = ("Quiet", "Runs", "Load", "Transfer", "Reserved", "NotRun")


def _interpreter_view(kind):
    """(class, mask, whether the mask is checked) of a documented word."""
    k, args = kind[0], kind[1:]
    if k in ("zero", "mask0", "step", "empty"):
        mask = {"zero": 1, "mask0": 0, "empty": 1}.get(k, args[0] if args else 0)
        return "Quiet", mask, k != "empty"
    if k == "delay":
        return "Transfer", args[0], True
    if k == "branch":
        name, rs, rt, _ = args
        mask = _bits(rs) | (_bits(rt) if rt is not None else 0) | (_bits(RA) if name == "bltzal" else 0)
        return "Transfer", mask, True
    if k in ("j", "jal"):
        return "Transfer", _bits(RA) if k == "jal" else 0, True
    if k == "jr":
        return "Transfer", args[1], True
    if k in ("lb", "lh"):
        return "Load", 0, False
    if k == "store":
        return "Runs", _bits(args[1], args[3]), True
    if k == "muldiv":
        return "Runs", _bits(args[1], args[2]), True
    if k in ("mfhilo", "syscall"):
        return "Runs", 1 if k == "mfhilo" else 0, True
    if k == "write":
        return "Runs", args[2], True
    if k == "reserved":
        return "Reserved", 0, False
    return "NotRun", 0, False


def render():
    rows = []
    for word in WORDS:
        address, kind = word[0], LIBRARY_CELLS.get(word[0], word[1:])
        cls, mask, checked = _interpreter_view(kind)
        rows.append("    {0x%08Xu, WordClass::%s, 0x%08Xu, %s}," % (address, cls, mask, "true" if checked else "false"))
    return "\n".join([
        "// Written by window_tail_words.py; not edited by hand.",
        "#pragma once",
        "",
        '#include "psx_types.h"',
        "",
        "namespace window_tail {",
        "",
        "enum class WordClass { %s };" % ", ".join(INTERPRETER_CLASSES),
        "",
        "// A word of the window's tail as the documents decode it: how it runs alone (Quiet: its step and",
        "// nothing else; Runs: in place, with an effect; Load: a load; Transfer: a branch or jump; Reserved:",
        "// the reserved-instruction exception; NotRun: the word after a reserved one) and its step's mask.",
        "struct Word {",
        "    u32 address;",
        "    WordClass kind;",
        "    u32 mask;",
        "    bool mask_checked;",
        "};",
        "",
        "constexpr Word kWords[] = {",
    ] + rows + [
        "};",
        "",
        "// The block starts after the six functions' entry blocks, each with its words: the first three",
        "// functions resume at all of them, the last three at those from 0x801DF8D0 on.",
        "struct Block {",
        "    u32 start, words;",
        "};",
        "",
        "constexpr Block kSharedBlocks[] = {",
    ] + ["    {0x%08Xu, %du}," % b for b in SHARED_BLOCKS] + [
        "};",
        "",
        "// The blocks of the tail from 0x801DF8D0 to the window's end, which every long function of the data",
        "// area holds: each start is a resume point.",
        "constexpr Block kTailBlocks[] = {",
    ] + ["    {0x%08Xu, %du}," % b for b in SHARED_BLOCKS if b[0] >= TAIL_START] + ["};", "", "}  // namespace window_tail", ""])


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser(description="write the window's tail words as test data")
    parser.add_argument("--output", required=True)
    with open(parser.parse_args().output, "w") as f:
        f.write(render())
