"""The data tail's words decoded with the generator's own decoder, from 0x801DE204 (the first entry over
the data) to the window's end: the transfers with their targets and return addresses, the reserved
words, the one system call, the other words the entries run for their effect, the console-register
and pointer cells as the branches and byte loads they make, and the block starts of the body the two
long entries share; and from 0x801DE6F4 on every word against its documented decoded content
(window_tail_words.py), with the blocks and resume cases of the six functions entered there. A word that
decodes otherwise (a cell given a value that reads as another instruction) fails with its address."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kivrel"))
from kvgen import decode as D  # noqa: E402
from kvgen.analysis import Program  # noqa: E402
from kvgen.entries import read_entry_file  # noqa: E402
from kvgen.image import load_image  # noqa: E402

import window_tail_words as W  # noqa: E402

LOAD = 0x801C8000
TAIL_LO, TAIL_HI = 0x801DE204, 0x801E0800
BODY_LO = 0x801DE7A0  # the body 0x801DE424 and 0x801DE504 share

# Branches, jumps and calls: address, the decoder's text (the target in it), the return address a call
# leaves in ra (None for the others).
TRANSFERS = [
    (0x801DE234, "j 0x80208080", None),
    (0x801DE24C, "beq zero,s0,0x801e42d0", None),
    (0x801DE254, "beq zero,s0,0x801e2298", None),
    (0x801DE258, "beq zero,s0,0x801e229c", None),
    (0x801DE25C, "bltz zero,0x801df2a0", None),
    (0x801DE260, "bltz zero,0x801df274", None),
    (0x801DE264, "beq zero,a0,0x801df278", None),
    (0x801DE268, "beq zero,s0,0x801e22ac", None),
    (0x801DE288, "beq zero,s0,0x801e22cc", None),
    (0x801DE2A8, "beq zero,s0,0x801e22ec", None),
    (0x801DE2BC, "jal 0x8009cd40", 0x801DE2C4),
    (0x801DE2C4, "jal 0x800dcd40", 0x801DE2CC),
    (0x801DE2CC, "jal 0x801dcd40", 0x801DE2D4),
    (0x801DE3C4, "bgez a3,0x801de3c4", None),
    (0x801DE3D8, "bgez a3,0x801de3d8", None),
    (0x801DE3EC, "bgtz gp,0x801e4430", None),
    (0x801DE3F4, "bgtz gp,0x801e2678", None),
    (0x801DE3F8, "bgtz gp,0x801e268c", None),
    (0x801DE3FC, "bgtz gp,0x801e26a0", None),
    (0x801DE400, "bgtz gp,0x801e2784", None),
    (0x801DE404, "bgtz gp,0x801e2798", None),
    (0x801DE408, "bgtz gp,0x801e27ac", None),
    (0x801DE40C, "bgtz gp,0x801e27d0", None),
    (0x801DE4CC, "jal 0x8011cd40", 0x801DE4D4),
    (0x801DE798, "bgtz gp,0x801e479c", None),
    (0x801DE824, "jal 0x8019cd40", 0x801DE82C),
    (0x801DF8C8, "bgtz gp,0x801e3a8c", None),
    (0x801DF8D0, "bgtz gp,0x801e3c94", None),
    (0x801DF8FC, "bgtz gp,0x801e3d50", None),
    (0x801DF924, "bgtz gp,0x801e3b28", None),
    (0x801DF934, "jal 0x8045cd40", 0x801DF93C),
    (0x801DFDA8, "bgtz gp,0x801e6dac", None),
    (0x801DFDB0, "bgtz gp,0x801e40c4", None),
    (0x801DFDB4, "bgtz gp,0x801e40d8", None),
    (0x801DFDB8, "bgtz gp,0x801e417c", None),
    (0x801DFDBC, "bgtz gp,0x801e3e10", None),
    (0x801DFDD4, "jr zero", None),
    (0x801DFDE8, "bgez t8,0x801e1a08", None),
    (0x801DFDF0, "bgez t8,0x801e1a10", None),
    (0x801DFDF4, "bgez t8,0x801e1a14", None),
    (0x801DFE44, "jr zero", None),
    (0x801DFE54, "jr a2", None),
    (0x801DFE58, "jr a2", None),
    (0x801DFF44, "bgez k1,0x801e2358", None),
    (0x801DFF4C, "bltz s0,0x801e1dd8", None),
    (0x801DFF50, "bgez t7,0x801e1d04", None),
    (0x801DFF54, "bltz at,0x801e1708", None),
    (0x801DFF88, "j 0x801e2000", None),  # after a reserved word: never runs, a resume point after it
    (0x801DFF8C, "j 0x88f03424", None),
    (0x801DFF90, "j 0x85cc2f64", None),
    (0x801DFF94, "j 0x83682d64", None),
    (0x801DFF98, "bgez t7,0x801e2300", None),
    (0x801DFF9C, "bltzal a1,0x801e1f50", 0x801DFFA4),
    (0x801DFFCC, "j 0x801e2000", None),  # the same
    (0x801DFFD0, "beq a1,sp,0x801e52dc", None),
    (0x801DFFD4, "jal 0x870446f0", 0x801DFFDC),
    (0x801DFFD8, "jal 0x870c4700", 0x801DFFE0),
    (0x801DFFDC, "j 0x87043700", None),
    (0x801DFFE0, "bgez fp,0x801e2ef4", None),
    (0x801DFFE4, "bgez s6,0x801e27e8", None),
    (0x801DFFE8, "bgez t6,0x801e26f4", None),
    (0x801DFFEC, "bltz zero,0x801e16f0", None),
    (0x801E0010, "j 0x801e2000", None),  # the same
    (0x801E0014, "blez at,0x801e7468", None),
    (0x801E0018, "bne s5,s2,0x801e6f24", None),
    (0x801E001C, "bgez t7,0x801e0024", None),
    (0x801E0020, "beq v0,s5,0x801e57dc", None),
    (0x801E0024, "jal 0x8cb44cd0", 0x801E002C),
    (0x801E0028, "jal 0x817447d8", 0x801E0030),
    (0x801E002C, "j 0x8b844158", None),
    (0x801E0030, "bltz sp,0x801e2bb4", None),
    (0x801E0054, "jal 0x8ffc7ffc", 0x801E005C),
    (0x801E0074, "beq zero,v0,0x801e4088", None),
    (0x801E0098, "jal 0x8ffc7ffc", 0x801E00A0),
    (0x801E00B8, "beq zero,v0,0x801e40cc", None),
]

# The other words the entries run for their effect, by the decoder's text.
EFFECTS = [
    (0x801DE238, "addi t0,zero,0x808"),
    (0x801DE4D0, "div at,s7"),
    (0x801DE828, "div at,s7"),
    (0x801DF92C, "sll s0,zero,0"),
    (0x801DF938, "div at,s7"),
    (0x801DFE18, "mult zero,zero"),
    (0x801DFE20, "sllv fp,zero,zero"),
    (0x801DFE24, "sllv sp,zero,zero"),
    (0x801DFE34, "sll ra,zero,2"),
    (0x801DFE3C, "mult zero,zero"),
    (0x801DFE40, "mult zero,zero"),
    (0x801DFE50, "mult zero,zero"),
    (0x801DFEB4, "swr zero,0(s4)"),
    (0x801DFF18, "mfhi zero"),
    (0x801DFF80, "sh zero,-16656(s4)"),
    (0x801E004C, "lb zero,0(t0)"),
    (0x801E00D4, "lh zero,-16656(t0)"),
    (0x801E00E8, "mult s3,t2"),
    (0x801E00FC, "mult v0,zero"),
    (0x801E0114, "addiu v0,zero,0"),
] + [(a, "lb zero,-32768(zero)") for a in (0x801DFEE4, 0x801DFF28, 0x801DFF6C, 0x801DFFB0, 0x801DFFF4,
                                           0x801E0038, 0x801E007C, 0x801E00C0, 0x801E0104)]

RESERVED = {0x801DFEAC, 0x801DFEB8, 0x801DFF84, 0x801DFFBC, 0x801DFFC8, 0x801E0000, 0x801E000C, 0x801E00D8}
SYSCALL = (0x801DFF24, 0x9801)

# The block starts of the shared body, as the two long entries must have them (the window tail's blocks).
BODY_STARTS = [start for start, _ in W.SHARED_BLOCKS]


_PROGRAM = []


def program():
    """The build's EXE and entry list, analysed once for the module."""
    if not _PROGRAM:
        entries = read_entry_file(os.environ["KV_BOOT_PROGRAM_ENTRIES"])
        _PROGRAM.append(Program(load_image(os.environ["KV_BOOT_PROGRAM_EXE"], "exe"), entries, "game").analyse())
    return _PROGRAM[0]


def load():
    with open(os.environ["KV_BOOT_PROGRAM_EXE"], "rb") as f:
        exe = f.read()
    return exe


def instr(exe, address):
    at = 2048 + address - LOAD
    return D.Instr(address, int.from_bytes(exe[at:at + 4], "little"))


class DataTailDecodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exe = load()
        cls.words = [instr(cls.exe, a) for a in range(TAIL_LO, TAIL_HI, 4)]

    def test_each_listed_word_decodes_as_the_entries_run_it(self):
        for address, text, link in TRANSFERS:
            ins = instr(self.exe, address)
            with self.subTest(address="0x%08X" % address):
                self.assertEqual(ins.text(), text)
                self.assertTrue(ins.is_control)
                self.assertEqual(ins.link, link is not None)
                if link is not None:
                    self.assertEqual(address + 8, link, "the return address")
        for address, text in EFFECTS:
            with self.subTest(address="0x%08X" % address):
                self.assertEqual(instr(self.exe, address).text(), text)

    def test_reserved_words_and_the_system_call_stand_where_they_are_listed_and_nowhere_else(self):
        reserved = {i.addr for i in self.words if i.kind == D.RESERVED}
        self.assertEqual(sorted("0x%08X" % a for a in reserved), sorted("0x%08X" % a for a in RESERVED))
        calls = [(i.addr, i.code) for i in self.words if i.kind == D.SYSCALL]
        self.assertEqual(calls, [SYSCALL])

    def test_no_other_word_transfers_but_the_register_cells_and_delay_slots(self):
        # A transfer word outside the list is a data word that came out as one, unless it is a
        # console-register cell (a branch on gp) or sits in the delay slot of a transfer, where it only
        # steps.
        listed = {a for a, _, _ in TRANSFERS}
        stray = [i for i in self.words if i.is_control and i.addr not in listed and i.word >> 16 != 0x1F80
                 and not instr(self.exe, i.addr - 4).is_control]
        self.assertEqual(["0x%08X %s" % (i.addr, i.text()) for i in stray], [])

    def test_register_and_pointer_cells_are_branches_on_gp_and_byte_loads(self):
        for ins in self.words:
            high = ins.word >> 16
            with self.subTest(address="0x%08X" % ins.addr, word="0x%08X" % ins.word):
                if high == 0x1F80:
                    self.assertEqual((ins.name, ins.rs), ("bgtz", 28))
                elif 0x801C <= high <= 0x801E:
                    self.assertEqual((ins.name, ins.rs), ("lb", 0))
                    self.assertIn(D.REG_NAMES[ins.rt], ("gp", "sp", "fp"))

    def test_the_two_long_entries_share_the_bodys_block_starts(self):
        body = {e: {s for s in program().by_entry[e].block_starts if s >= BODY_LO} for e in (0x801DE424, 0x801DE504)}
        self.assertEqual(len(BODY_STARTS), 78)
        for entry in (0x801DE424, 0x801DE504):
            self.assertEqual(sorted("0x%08X" % s for s in body[entry]), sorted("0x%08X" % s for s in BODY_STARTS))


def fault(ins, kind):
    """What is wrong with the decoded word against its documented kind, or None."""
    k, args = kind[0], kind[1:]
    control = ins.is_control
    if k in ("zero", "mask0", "empty", "step"):
        masks = {"zero": (1,), "mask0": (0,), "empty": (0, 1), "step": args}[k]
        ok = ins.kind == D.STEP and ins.mask in masks
        return None if ok else "a step-only word of mask %s" % " or ".join("0x%X" % m for m in masks)
    if k == "delay":
        return None if control and ins.mask == args[0] else "a transfer of mask 0x%X" % args[0]
    if k == "counted":
        if args[0]:
            return None if control else "a transfer"
        ok = not control and ins.kind not in (D.RESERVED, D.SYSCALL)
        return None if ok else "no transfer, reserved word or system call"
    if k == "reserved":
        return None if ins.kind == D.RESERVED else "a reserved word"
    if k == "branch":
        name, rs, rt, target = args
        ok = ins.kind == D.BRANCH and ins.rs == rs and ins.target == target and name in (None, ins.name)
        ok = ok and (rt is None or ins.rt == rt)
        return None if ok else "%s r%d to 0x%08X" % (name or "a branch", rs, target)
    if k in ("j", "jal"):
        ok = ins.kind == D.JUMP and ins.name == k and ins.target == args[0]
        return None if ok else "%s 0x%08X" % (k, args[0])
    if k == "jr":
        ok = ins.name == "jr" and ins.rs == args[0] and ins.mask == args[1]
        return None if ok else "jr r%d of mask 0x%X" % args
    if k in ("lb", "lh"):
        rt, offset, base = args
        names = ("lb", "lbu") if k == "lb" and rt == 0 else ("lh", "lhu") if k == "lh" else ("lb",)
        ok = ins.kind == D.LOAD and ins.name in names and (ins.rt, ins.simm, ins.rs) == args
        return None if ok and ins.mask == 1 << base else "%s r%d,%d(r%d)" % ((k,) + args)
    if k == "store":
        name, rt, offset, base = args
        ok = ins.name == name and (ins.rt, ins.simm, ins.rs) == (rt, offset, base)
        return None if ok else "%s r%d,%d(r%d)" % args
    if k == "muldiv":
        ok = ins.kind == D.MULDIV and ins.name == args[0] and (ins.rs, ins.rt) == args[1:]
        return None if ok else "%s r%d,r%d" % args
    if k == "mfhilo":
        return None if ins.kind == D.MFHILO and ins.rd == 0 else "mfhi or mflo into r0"
    if k == "syscall":
        return None if ins.kind == D.SYSCALL and ins.code == args[0] else "syscall 0x%X" % args[0]
    if k == "write":
        name, rd, mask = args
        ok = ins.kind in (D.ALU, D.ALUI, D.SHIFT, D.SHIFTV) and ins.dest() == rd and ins.mask == mask
        return None if ok else "%s into r%d, mask 0x%X" % args
    raise AssertionError("unknown kind %r" % (k,))


class WindowTailDecodeTest(unittest.TestCase):
    def test_every_word_decodes_as_the_documents_give_it(self):
        p = program()
        self.assertEqual([w[0] for w in W.WORDS], list(range(W.FIRST, W.END, 4)), "the table covers the tail")
        faults = []
        for word in W.WORDS:
            address, kind = word[0], word[1:]
            ins = p.instr(address)
            why = fault(ins, W.LIBRARY_CELLS.get(address, kind))
            if why:
                faults.append("0x%08X: 0x%08X (%s) is not %s" % (address, ins.word, ins.text(), why))
        self.assertEqual(faults, [])

    def test_a_library_cell_that_decodes_otherwise_is_named_and_the_checker_catches_a_wrong_word(self):
        for address, kind in W.LIBRARY_CELLS.items():
            documented = dict((w[0], w[1:]) for w in W.WORDS)[address]
            self.assertIsNotNone(fault(program().instr(address), documented), hex(address))
        for word, kind in ((0x1F801800, ("zero",)), (0x00000001, ("zero",)), (0x00000000, ("mask0",)),
                           (0x801E0228, ("lb", 30, 553, 0)), (0x5C000000, ("counted", False)),
                           (0x00000001, ("counted", True)),
                           (0x07010707, ("delay", 1 << 25)), (0x00000808, ("jr", 0, 0x1))):
            self.assertIsNotNone(fault(D.Instr(0x801DF000, word), kind), hex(word))

    def test_the_six_functions_have_the_documented_blocks_and_resume_cases(self):
        p = program()
        for entry in W.MEMBERS:
            with self.subTest(entry=hex(entry)):
                f = p.by_entry[entry]
                self.assertEqual(f.end, W.END)
                got = [(b.start, b.count) for b in f.blocks]
                self.assertEqual([(hex(s), n) for s, n in got], [(hex(s), n) for s, n in W.blocks_of(entry)])
                self.assertEqual(f.resumes, [s for s, _ in W.blocks_of(entry)[1:]])
                self.assertEqual(len(f.resumes), 78 if entry < 0x801DE7A0 else 62)
                # Exits to a fixed address: the branches, branches and link, jumps and calls that end a block.
                fixed = [p.instr(b.last - 4) for b in f.blocks if b.end_kind == "control"]
                fixed = [i.target for i in fixed if i.target is not None and i.target != i.addr + 8]
                self.assertEqual((len(fixed), len(set(fixed))), (53, 52) if entry < 0x801DE7A0 else (41, 40))


if __name__ == "__main__":
    unittest.main()
