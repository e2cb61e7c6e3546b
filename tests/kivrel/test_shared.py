"""Blocks that several game functions hold alike, compiled once: which functions hold them, where each
hands over, and that the code run is the code each function would hold on its own."""

import collections
import re
import struct
import unittest

from kivrel_words import NOP, addiu, addu, beq, bne, i, jmp
from kvgen.analysis import Program
from kvgen.emit import emit_function
from kvgen.entries import parse_entry_text
from kvgen.image import GuestImage
from kvgen.writer import Module

BASE = 0x80010000


def at(offset):
    return BASE + offset


def module(words, entries, form="game"):
    data = struct.pack("<%dI" % len(words), *words)
    image = GuestImage("test.bin", "flat", BASE, data)
    return Module(Program(image, parse_entry_text(entries, "entries"), form).analyse(), "m", None, 1)


def bgtz(rs, address, target):
    return i(7, rs, 0, (target - address - 4) >> 2)


# Three functions over one tail that runs to 0x64. The second branches from its head into the tail's middle
# (0x48, a block after a delay slot); the third runs straight into the tail; the first's head branches to
# 0x54, in the middle of the others' last block, so its blocks differ and it keeps its own copy.
TAIL = [
    addiu("t0", "zero", 1),               # 00  the first function's entry
    bgtz("a0", at(0x04), at(0x54)),       # 04
    NOP,                                  # 08
    addiu("t1", "zero", 2),               # 0C
    addiu("t2", "zero", 3),               # 10  the second function's entry
    bgtz("a1", at(0x14), at(0x48)),       # 14  into the tail's middle
    NOP,                                  # 18
    addiu("t4", "zero", 5),               # 1C
    addiu("t3", "zero", 4),               # 20  the third function's entry
    i(1, "a2", 0, (0x90 - 0x28) >> 2),    # 24  bltz a2: leaves
    NOP,                                  # 28
    addu("v0", "t0", "t1"),               # 2C  the tail: its first block
    addu("v1", "v0", "t2"),               # 30
    addiu("v0", "v0", 5),                 # 34
    beq("v0", "v1", at(0x38), at(0xA0)),  # 38  leaves the window
    NOP,                                  # 3C
    bne("v0", "zero", at(0x40), at(0x50)),  # 40  into the tail's last block
    addiu("v1", "v1", 1),                 # 44
    addu("v0", "v0", "v1"),               # 48  resume point
    addu("v1", "v0", "v0"),               # 4C
    NOP, NOP, NOP,                        # 50-58  the last block; the first function's branch target at 54
    jmp(at(0x100)),                       # 5C
    NOP]                                  # 60
TAIL_ENTRIES = "".join("function 0x%08X end 0x80010064\n" % at(e) for e in (0x00, 0x10, 0x20))
# The words of the tail, which each function held its own copy of.
TAIL_WORDS = range(0x2C, 0x64, 4)
HANDOVER = re.compile(r"\{ owed = psx_shared_blocks_\w+\(cpu, (0x[0-9A-F]+)u, owed(?:, known)?(?:, plain_page)?\); "
                      r"goto L_exit; \}")
LABEL_LINE = re.compile(r"^[A-Z]_[0-9A-F]{8}:$")
# The declaration of the register locals, which each function, holder or shared one, makes for the copies it
# holds.
LOCALS_LINE = re.compile(r"^    u32 gr\d+ = 0[,;]")


def code(text):
    """The statements of a function's text, labels and the register locals' declaration left out: what runs,
    whichever labels are printed."""
    return [line for line in text.split("\n")
            if line.strip() and not LABEL_LINE.match(line) and not LOCALS_LINE.match(line)]


def restored(holder):
    """A holder's text with each hand-over turned back into the jump it stands for, its run into the first
    shared block (the last hand-over, a line of its own) left out."""
    lines = holder.split("\n")
    fall_in = [n for n, line in enumerate(lines) if HANDOVER.fullmatch(line.strip())]
    if fall_in:
        del lines[fall_in[-1]]

    def jump(m):
        place = int(m.group(1), 16)
        return "goto %s_%08X;" % ("LQCP"[place & 3], place & ~3)

    return HANDOVER.sub(jump, "\n".join(lines))


def shared_body(text):
    """The blocks of a shared function's text: what follows its switch, up to its exit."""
    body = text[text.index("\n    }\n", text.index("    default:")) + 7:text.index("    return owed;")]
    return body[:body.index("L_exit:")] if "L_exit:" in body else body


def chain(by_name, name):
    """The shared functions a function or shared function hands over to, in turn."""
    out = []
    while True:
        called = set(re.findall(r"owed = (psx_shared_blocks_\w+)\(", by_name[name])) - {name}
        if not called:
            return out
        name = called.pop()
        out.append(name)


def run_code(by_name, name):
    """The statements a function runs, in its own text and in the shared functions it hands over to."""
    count = collections.Counter(code(restored(by_name[name])))
    for stretch in chain(by_name, name):
        count += collections.Counter(code(restored(shared_body(by_name[stretch]))))
    return count


class SharedBlocksTest(unittest.TestCase):
    def setUp(self):
        self.m = module(TAIL, TAIL_ENTRIES)
        self.units = self.m.units()
        self.text = "".join(self.units)
        self.by_name = {re.search(r"(?:void|u32) (\w+)\(", u).group(1): u for u in self.units}
        self.p = self.m.p

    def test_the_functions_that_hold_the_same_blocks_run_one_copy_of_them(self):
        stretches = self.m.emitted()[1]
        self.assertEqual([(s.start, [e.fn.entry for e, _ in s.holders]) for s in stretches],
                         [(at(0x2C), [at(0x10), at(0x20)])])
        shared = self.by_name["psx_shared_blocks_8001002C"]
        calls = self.m.callable_entries()
        alone = {e: emit_function(self.p, self.p.by_entry[at(e)], calls) for e in (0x00, 0x10)}
        for word in TAIL_WORDS:
            # As often as one function on its own holds it in the shared blocks, and beside them only in the
            # first function, which keeps its own copy.
            comment = "// %08X  " % at(word)
            self.assertEqual(shared.count(comment), alone[0x10].count(comment), "word 0x%X" % word)
            self.assertEqual(self.text.count(comment), shared.count(comment) + alone[0x00].count(comment))
        self.assertIn("u32 psx_shared_blocks_8001002C(CPUState* cpu, u32 at, u32 owed, u32 known);\n",
                      self.m.decls())
        self.assertNotIn("g_psx_cyc_bb_defer", shared)
        self.assertNotIn("g_psx_last_fn_entry", shared)
        self.assertNotIn("psx_gen_fn_exit", shared)
        self.assertIn("L_exit:\n    return owed;\n}", shared)
        self.assertEqual(self.by_name["func_80010000"], alone[0x00],
                         "a function whose blocks differ is written as before")

    def test_each_holder_hands_over_where_it_went_on_in_the_blocks(self):
        shared = self.by_name["psx_shared_blocks_8001002C"]
        second, third = self.by_name["func_80010010"], self.by_name["func_80010020"]
        # The switch takes every place a holder hands over at: the resume points (general blocks), the run
        # into the first block (its general block, its quiet copy past the gate where the copy before goes
        # on quietly, and past its first fetch where that copy's check is answered again in the line it
        # fetched) and the second function's branch into the middle (the first two).
        places = re.findall(r"case (0x[0-9A-F]+)u: goto (\w+);", shared)
        points = [at(a) for a in (0x2C, 0x40, 0x48, 0x50)]
        expected = [("0x%08X" % a, "L_%08X" % a) for a in points]
        expected.insert(3, ("0x%08X" % (at(0x48) + 1), "Q_%08X" % at(0x48)))
        expected[1:1] = [("0x%08X" % (at(0x2C) + 1), "Q_%08X" % at(0x2C)),
                         ("0x%08X" % (at(0x2C) + 3), "P_%08X" % at(0x2C))]
        self.assertEqual(places, expected)
        self.assertIn("default: psx_shared_blocks_bad_entry(cpu, 0x8001002Cu, at);", shared)
        for holder, inside in ((second, True), (third, False)):
            handed = sorted({int(x, 16) for x in HANDOVER.findall(holder)})
            self.assertEqual(handed, sorted(points + [at(0x2C) + 1, at(0x2C) + 3] +
                                            ([at(0x48) + 1] if inside else [])))
            for point in points:
                self.assertIn("case 0x%08Xu: { owed = psx_shared_blocks_8001002C(cpu, 0x%08Xu, owed, known); "
                              "goto L_exit; }" % (point, point), holder, "the resume switch into the blocks")
            self.assertNotIn("L_8001002C", holder)
            for word in TAIL_WORDS:
                self.assertNotIn("// %08X  " % at(word), holder)
        self.assertIn("if (static_cast<s32>(b0) > 0) {\n            if (!psx_check_interrupts_quick(cpu)) "
                      "psx_check_interrupts_at(cpu, 0x80010048u);\n            { owed = psx_shared_blocks_8001002C"
                      "(cpu, 0x80010048u, owed, known); goto L_exit; }", second)

    def test_holder_and_shared_blocks_hold_the_code_of_the_function_on_its_own(self):
        calls = self.m.callable_entries()
        for entry in (0x10, 0x20):
            with self.subTest(entry=entry):
                alone = code(emit_function(self.p, self.p.by_entry[at(entry)], calls))
                self.assertEqual(collections.Counter(alone), run_code(self.by_name, "func_%08X" % at(entry)))

    def test_blocks_that_a_stretch_ends_with_and_another_function_holds_are_a_stretch_of_their_own(self):
        # The first function branches into the tail's first block instead: it differs there and holds the
        # same blocks as the others from 0x40 on, which the first stretch hands over to.
        words = TAIL[:1] + [bgtz("a0", at(0x04), at(0x30))] + TAIL[2:]
        m = module(words, TAIL_ENTRIES)
        units = m.units()
        by_name = {re.search(r"(?:void|u32) (\w+)\(", u).group(1): u for u in units}
        stretches = m.emitted()[1]
        self.assertEqual([(s.start, [h.name if hasattr(h, "next") else h.fn.entry for h, _ in s.holders])
                          for s in stretches],
                         [(at(0x2C), [at(0x10), at(0x20)]), (at(0x40), [at(0x00), "psx_shared_blocks_8001002C"])])
        self.assertEqual(chain(by_name, "func_80010010"),
                         ["psx_shared_blocks_8001002C", "psx_shared_blocks_80010040"])
        self.assertEqual(chain(by_name, "func_80010000"), ["psx_shared_blocks_80010040"])
        first, second = by_name["psx_shared_blocks_8001002C"], by_name["psx_shared_blocks_80010040"]
        # The first stretch's switch hands the places past its own blocks on to the second.
        for point in (0x40, 0x48, 0x50):
            self.assertIn("case 0x%08Xu: { owed = psx_shared_blocks_80010040(cpu, 0x%08Xu, owed, known); "
                          "goto L_exit; }"
                          % (at(point), at(point)), first)
        text = "".join(units)
        calls = m.callable_entries()
        for word in range(0x40, 0x64, 4):
            comment = "// %08X  " % at(word)
            self.assertEqual(text.count(comment), second.count(comment), "word 0x%X only in the second" % word)
        for entry in (0x00, 0x10, 0x20):
            with self.subTest(entry=entry):
                alone = code(emit_function(m.p, m.p.by_entry[at(entry)], calls))
                self.assertEqual(collections.Counter(alone), run_code(by_name, "func_%08X" % at(entry)))

    def test_functions_a_hot_list_leaves_out_hold_no_quiet_copies_nor_do_the_blocks_only_they_share(self):
        quiet_copy = re.compile(r"^Q_[0-9A-F]{8}:$", re.M)
        every = ["func_80010000", "func_80010010", "func_80010020", "psx_shared_blocks_8001002C"]
        cases = [("no hot list", None, every, True),
                 ("nothing hot", set(), [], True),
                 ("a holder hot: it holds its own blocks", {"func_80010010"}, ["func_80010010"], False),
                 ("the stretch hot: its holders keep their copies", {"psx_shared_blocks_8001002C"}, every[1:], True)]
        for what, hot, with_copies, shares in cases:
            with self.subTest(what):
                m = module(TAIL, TAIL_ENTRIES)
                m = Module(m.p, "m", None, 1, hot, 1)
                by_name = {re.search(r"(?:void|u32) (\w+)\(", u).group(1): u for u in m.units()}
                self.assertEqual(sorted(n for n, u in by_name.items() if quiet_copy.search(u)), with_copies)
                self.assertEqual("psx_shared_blocks_8001002C" in by_name, shares)
                calls = m.callable_entries()
                for entry in (0x00, 0x10, 0x20):
                    # Each runs the words it would on its own, with or without its copies.
                    name = "func_%08X" % at(entry)
                    alone = emit_function(m.p, m.p.by_entry[at(entry)], calls, quiet=name in with_copies)
                    self.assertEqual(collections.Counter(code(alone)), run_code(by_name, name), name)

    def test_nothing_is_shared_outside_the_game_form_or_where_no_two_functions_agree(self):
        cases = [("bios form", TAIL, TAIL_ENTRIES, "bios"),
                 ("one function", TAIL, "function 0x80010000 end 0x80010064\n", "game"),
                 ("functions that end apart", TAIL, "function 0x80010010 end 0x80010064\n"
                                                    "function 0x80010020 end 0x80010054\n", "game")]
        for what, words, entries, form in cases:
            with self.subTest(what):
                m = module(words, entries, form)
                calls = m.callable_entries()
                units = m.units()
                self.assertEqual(m.emitted()[1], [])
                self.assertNotIn("psx_shared_blocks", "".join(units) + m.decls())
                for fn, unit in zip(m.p.functions, units):
                    self.assertTrue(unit.startswith(emit_function(m.p, fn, calls)), "written as before")


if __name__ == "__main__":
    unittest.main()
