"""The window's tail as the generator decodes it from the build's EXE: every word from 0x801DE6F4 to the
window's end has the kind, mask and target the documents give (window_tail_words.py), a mismatch named by
its address; and the six functions that run from an entry there to the window's end have the documented
blocks, each with its word count, and a resume case at every block start but their entry."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "kivrel"))

from kvgen import decode as D  # noqa: E402
from kvgen.analysis import Program  # noqa: E402
from kvgen.entries import read_entry_file  # noqa: E402
from kvgen.image import load_image  # noqa: E402

import window_tail_words as W  # noqa: E402

_PROGRAM = []


def boot_program():
    """The build's EXE and entry list, analysed once for the whole module."""
    if not _PROGRAM:
        image = load_image(os.environ["KV_BOOT_PROGRAM_EXE"])
        entries = read_entry_file(os.environ["KV_BOOT_PROGRAM_ENTRIES"])
        _PROGRAM.append(Program(image, entries, "game").analyse())
    return _PROGRAM[0]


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
        p = boot_program()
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
            self.assertIsNotNone(fault(boot_program().instr(address), documented), hex(address))
        for word, kind in ((0x1F801800, ("zero",)), (0x00000001, ("zero",)), (0x00000000, ("mask0",)),
                           (0x801E0228, ("lb", 30, 553, 0)), (0x5C000000, ("counted", False)),
                           (0x00000001, ("counted", True)),
                           (0x07010707, ("delay", 1 << 25)), (0x00000808, ("jr", 0, 0x1))):
            self.assertIsNotNone(fault(D.Instr(0x801DF000, word), kind), hex(word))

    def test_the_six_functions_have_the_documented_blocks_and_resume_cases(self):
        p = boot_program()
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
