"""Decoding and analysis rules of the generator: register masks from the role tables, resume points of
both forms, jumps into the middle of a function, code copied out of the ROM, table jumps and their alias
groups, and the host sequences that close blocks."""

import re
import struct
import unittest

from kivrel_words import (NOP, addiu, addu, beq, bne, i, jal, jmp, jr, lui, lw, r, sll, sltiu, sw, syscall)
from kvgen import decode as D
from kvgen.analysis import Program
from kvgen.emit import SLOT_FETCH_KEEPS_MAX_WORDS, emit_function, emit_stub
from kvgen.entries import parse_entry_text
from kvgen.errors import KivrelError
from kvgen.image import GuestImage
from kvgen.tables import GameTables, bios_rows, kernel_body_rows, patch_range_rows
from kvgen.writer import Module

BASE = 0x80010000


def program(words, entries, form, base=BASE, lockstep_hooks=False):
    data = struct.pack("<%dI" % len(words), *words)
    image = GuestImage("test.bin", "flat", base, data)
    return Program(image, parse_entry_text(entries, "entries"), form, lockstep_hooks=lockstep_hooks).analyse()


def at(offset):
    return BASE + offset


class MaskTest(unittest.TestCase):
    def test_masks_follow_the_role_tables(self):
        cases = [
            ("zero word", 0, D.STEP, 0x1),
            ("sllv fp,r0,r0", r(0x04, 0, 0, "fp"), D.SHIFTV, 0x40000001),
            ("sll ra,r0,2", r(0x00, 0, 0, "ra", 2), D.SHIFT, 0x80000001),
            ("addu r0,t8,k1: destination r0, its step alone", r(0x21, "t8", "k1", 0), D.STEP, 0x09000001),
            ("lb sp,-6224(r0): the base only", i(0x20, 0, "sp", -6224), D.LOAD, 0x1),
            ("sh r0,-16656(s4)", i(0x29, "s4", 0, -16656), D.STORE, 0x100001),
            ("swr r0,0(s4)", i(0x2E, "s4", 0, 0), D.STORE_LR, 0x100001),
            ("mult s3,t2", r(0x18, "s3", "t2"), D.MULDIV, 0x80400),
            ("div at,s7", r(0x1A, "at", "s7"), D.MULDIV, 0x800002),
            ("mflo r0", r(0x12), D.MFHILO, 0x1),
            ("syscall", syscall(0x9801), D.SYSCALL, 0x0),
            ("j", jmp(0x80000000), D.JUMP, 0x0),
            ("jal", jal(0x80000000), D.JUMP, 0x80000000),
            ("bgtz gp", i(7, "gp", 0, 4), D.BRANCH, 0x10000000),
            ("bltzal a1", i(1, "a1", 16, 4), D.BRANCH, 0x80000020),
            ("beq a1,sp", i(4, "a1", "sp", 4), D.BRANCH, 0x20000020),
            ("jr r0 with rd 1", r(0x08, 0, 0, 1), D.JUMP_REG, 0x3),
            ("mfc0: no roles", (0x10 << 26) | (12 << 16) | (12 << 11), D.MFC0, 0x0),
            ("opcode 0x14: reserved", 0x50000000, D.RESERVED, 0x0),
            ("cop3: no effect here", 0x4C000000, D.STEP, 0x0),
        ]
        for what, word, kind, mask in cases:
            with self.subTest(what):
                ins = D.Instr(0x801DE000, word)
                self.assertEqual(ins.kind, kind)
                self.assertEqual(ins.mask, mask)

    def test_control_fields(self):
        self.assertEqual(D.Instr(0x801DFFD4, jal(0x870446F0)).target, 0x870446F0)
        b = D.Instr(0x801E001C, i(1, "t7", 1, 1))  # bgez t7 to its own continuation
        self.assertEqual(b.target, 0x801E0024)
        self.assertFalse(b.link)
        self.assertEqual(D.Instr(0, (0x0007 << 16) | 0x0D).code, 0x1C00, "break 7 passes its 20-bit field")


# f: a branch into f, a call, a jump into f, a branch onto a syscall, a return; g: a jump into f.
ROUTINE = [
    addiu("sp", "sp", -8),          # 00
    beq("a0", "zero", 0x04, 0x18),  # 04  taken target 0x18, falls through to 0x0C
    NOP,                            # 08
    jal(at(0x40)),                  # 0C  returns to 0x14
    NOP,                            # 10
    jmp(at(0x24)),                  # 14  jump target 0x24
    bne("a1", "zero", 0x18, 0x20),  # 18  branches onto the syscall
    NOP,                            # 1C
    syscall(),                      # 20
    jr("ra"),                       # 24
    NOP,                            # 28
    NOP, NOP, NOP, NOP, NOP,        # 2C-3C
    jmp(at(0x10)),                  # 40  g jumps into the middle of f
    NOP,                            # 44
]
ROUTINE_ENTRIES = "function 0x80010000\nfunction 0x80010040\n"


class ResumePointTest(unittest.TestCase):
    def test_bios_continuations(self):
        p = program(ROUTINE, ROUTINE_ENTRIES, "bios")
        f = p.by_entry[at(0)]
        # The branch's fall-through and target, the call's return, the jump's target, and the place g
        # jumps to; not the syscall, not the word after the jump or the return.
        self.assertEqual(f.resumes, [at(0x0C), at(0x10), at(0x14), at(0x18), at(0x24)])
        self.assertIn(at(0x20), f.block_starts, "the syscall is reached inside f without a row of its own")
        keys = [row.key for row in bios_rows(p)]
        self.assertEqual(keys, sorted(keys))
        self.assertEqual(keys.count(0x10000), 1)

    def test_overlapping_functions_share_one_continuation(self):
        p = program(ROUTINE, "function 0x80010000 end 0x80010040\nfunction 0x80010004 end 0x80010040\n", "bios")
        first, second = p.by_entry[at(0)], p.by_entry[at(4)]
        self.assertIn(at(0x0C), second.resumes, "the nearest entry below owns the continuation")
        self.assertNotIn(at(0x0C), first.resumes)
        self.assertIn(at(0x0C), first.block_starts, "the other one still runs over it")
        self.assertEqual([r.key for r in bios_rows(p)].count(0x1000C), 1)

    def test_a_body_that_begins_in_a_delay_slot_resumes_after_it(self):
        # Each body ends in a branch or a call and the next begins in its delay slot and runs on.
        entries = "function 0x80010000 end 0x80010008\nfunction 0x80010008 end 0x80010014\n" \
                  "function 0x80010014 end 0x80010040\n"
        words = [addiu(2, 0, 1), beq(2, 0, at(4), at(0x14)), NOP, NOP, jal(at(0)), NOP, NOP, jr(31)]
        p = program(words + [NOP] * 8, entries, "bios")
        self.assertEqual(p.by_entry[at(8)].resumes, [at(0x0C)], "the branch's fall-through")
        self.assertEqual(p.by_entry[at(0x14)].resumes, [at(0x18)], "the call's return")
        words[1] = jmp(at(0x14))
        p = program(words + [NOP] * 8, entries, "bios")
        self.assertEqual(p.by_entry[at(8)].resumes, [], "a jump does not come back after its delay slot")

    def test_game_resume_points_follow_every_control_transfer(self):
        p = program(ROUTINE, ROUTINE_ENTRIES, "game")
        f = p.by_entry[at(0)]
        self.assertEqual(f.resumes, [at(x) for x in (0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x2C)])
        t = GameTables(p)
        rows = {row.address: row for row in t.rows}
        self.assertEqual((rows[at(0x20)].resume_pc, rows[at(0x20)].name), (at(0x20), "func_80010000"))
        self.assertEqual(rows[at(0x40)].resume_pc, 0)
        self.assertEqual(t.index[(at(0x40) - t.text_lo) // 4], t.rows.index(rows[at(0x40)]) + 1)
        self.assertEqual(t.ranges[rows[at(0)].first_range], (at(0), 0x40))

    def test_game_blocks_and_their_gates(self):
        p = program(ROUTINE, ROUTINE_ENTRIES, "game")
        f = p.by_entry[at(0)]
        counts = {b.start - BASE: (b.count, b.end_kind) for b in f.blocks}
        self.assertEqual(counts[0x00], (3, "control"), "to the branch's delay slot")
        self.assertEqual(counts[0x0C], (2, "control"), "the call and its delay slot")
        self.assertEqual(counts[0x10], (1, "into"), "g's jump target runs into the next resume point")
        self.assertEqual(counts[0x2C], (5, "end"), "to the end of the function")
        text = emit_function(p, f, {at(0x40): "func_80010040"})
        self.assertIn("psx_slice_block_impl(cpu, 0x80010000u, 3, 0)", text)
        # The last block runs into g's entry: a direct call when g may run natively, no interrupt check.
        tail = text[text.index("L_8001002C:"):]
        self.assertIn("if (psx_game_text_native_ok(0x80010040u))\n"
                      "        psx_fall_through_call(cpu, func_80010040);", tail)
        self.assertNotIn("psx_check_interrupts_at", tail)

    def test_words_after_a_return_that_no_path_runs_have_no_row_and_count_with_the_return(self):
        dead = "".join("unreached 0x%08X\n" % at(x) for x in range(0x2C, 0x40, 4))
        p = program(ROUTINE, ROUTINE_ENTRIES + dead, "game")
        f = p.by_entry[at(0)]
        self.assertNotIn(at(0x2C), f.resumes)
        self.assertNotIn(at(0x2C), f.block_starts)
        counts = {b.start - BASE: (b.count, b.end_kind) for b in f.blocks}
        self.assertEqual(counts[0x24], (7, "control"), "the return, its delay slot and the five words after")
        text = emit_function(p, f, {at(0x40): "func_80010040"})
        self.assertIn("psx_slice_block_impl(cpu, 0x80010024u, 7, 0)", text)
        self.assertNotIn("L_8001002C", text, "no code for the words no path runs")
        self.assertEqual(GameTables(p).ranges[0], (at(0), 0x40), "they stay in the function's range")

    def test_entries_known_from_outside(self):
        p = program(ROUTINE, ROUTINE_ENTRIES + "resume 0x80010008\nforce 0x80010018\n", "bios")
        self.assertIn(at(0x08), p.by_entry[at(0)].resumes, "an entry point given by the list")
        p = program(ROUTINE, ROUTINE_ENTRIES + "force 0x80010018\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        self.assertIn("psx_slice_block_impl(cpu, 0x80010018u, 2, 1)", text, "a forced block")
        with self.assertRaisesRegex(KivrelError, "lies in no function"):
            program(ROUTINE, ROUTINE_ENTRIES + "resume 0x80010100\n", "bios")

    def test_leader_hooks_only_with_the_switch(self):
        for form in ("game", "bios"):
            plain = program(ROUTINE, ROUTINE_ENTRIES, form)
            self.assertNotIn("ls_at_leader", emit_function(plain, plain.by_entry[at(0)], {}), form)
            hooked = program(ROUTINE, ROUTINE_ENTRIES, form, lockstep_hooks=True)
            f = hooked.by_entry[at(0)]
            text = emit_function(hooked, f, {})
            self.assertEqual(text.count("ls_at_leader("), len(f.blocks), form)
            for b in f.blocks:
                self.assertIn("ls_at_leader(0x%08Xu, cpu);" % b.start, text, form)
            if form == "game":
                first = text.index("ls_at_leader(0x80010000u, cpu);")
                self.assertLess(first, text.index("psx_slice_block_impl(cpu, 0x80010000u"),
                                "the leader is recorded before a slice can run the block")

    def test_bios_fall_through_is_a_checked_jump(self):
        p = program(ROUTINE, ROUTINE_ENTRIES, "bios")
        text = emit_function(p, p.by_entry[at(0)], {})
        self.assertNotIn("psx_game_text_native_ok", text)
        self.assertNotIn("psx_slice_block_impl", text)

    def test_a_branch_with_one_outcome_checks_only_that_one(self):
        words = [i(1, "zero", 1, 2), NOP, i(1, "zero", 0, 2), NOP, jr("ra"), NOP]  # bgez r0 +2; bltz r0 +2
        p = program(words, "function 0x80010000 end 0x80010018\n", "bios")
        text = emit_function(p, p.by_entry[at(0)], {})
        self.assertIn("psx_check_interrupts_at(cpu, 0x8001000Cu);", text, "bgez r0 always goes to its target")
        self.assertNotIn("psx_check_interrupts_at(cpu, 0x80010008u);", text)
        self.assertIn("psx_check_interrupts_at(cpu, 0x80010010u);", text, "bltz r0 always falls through")
        self.assertNotIn("psx_check_interrupts_at(cpu, 0x80010014u);", text)

    def test_a_quiet_copy_tests_the_load_and_store_modes_again_only_after_a_call(self):
        words = [lw("t0", 0, "a0"), sw("t2", 0, "a1"), lw("t1", 4, "a0"), sw("t4", 4, "a1"), r(0x18, "t5", "t6"),
                 lw("t7", 12, "a0"), sw("t8", 8, "a1"), jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x80010024\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        cases = [
            # A load's test is given the word's alignment; a store's has it from the store's size.
            # The first load's test answers for the later one from the same register (a quiet copy's load
            # span), which makes none of its own.
            ("the first load of the copy, which may know from the copy before",
             "psx_gen_load_folds_if(known, (gr4) | (gr4 + 0x4u), 3)"),
            ("the first store of the copy", "psx_gen_store_folds_if<false>(known, cpu, gr5, gr10, 4, plain_page)"),
            ("a store after a load and a store that passed",
             "psx_gen_store_folds_again<false>(gr5 + 0x4u, gr12, 4, plain_page)"),
            # The multiply owes its cycles and leaves for the general copy where it pays and calls, so the
            # copy goes on past it with what its tests found.
            ("a load after a line's fetch and a multiply", "psx_gen_load_folds_again(gr4 + 0xCu, 3)"),
            ("a store after them", "psx_gen_store_folds_again<false>(gr5 + 0x8u, gr24, 4, plain_page)"),
        ]
        for what, test in cases:
            with self.subTest(what):
                # The word's alignment is tested with it: the general copy raises the address error.
                self.assertIn("if (!%s) [[unlikely]] " % test, text)
        quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
        self.assertNotIn("psx_gen_address_error(cpu, 4, a,", quiet, "no way out of the quiet copy's own for it")
        self.assertNotIn("psx_gen_address_error(cpu, 5, a,", quiet)
        # The multiply holds what the copy holds, and notes nothing in front of it; only its slow path writes
        # it out, and leaves.
        self.assertIn("    gr13 = r[13]; gr14 = r[14];\n    unit_latency = psx_gen_mult_hilo(cpu, gr13, gr14);\n"
                      "    if (!psx_gen_muldiv_started(cpu, unit_latency, owed, known)) [[unlikely]] { "
                      "cpu->load_countdown[9] = 4u; cpu->load_countdown[32] = 5u; cpu->load_source = 9u; "
                      "cpu->load_last = 32u; cpu->load_pending_count = 5u; g_guest_store_count += 2; "
                      "g_debug_last_store_pc = 0x8001000Cu; cpu->gpr[8] = gr8; cpu->gpr[9] = gr9; "
                      "psx_gen_muldiv_start_called(cpu, unit_latency, owed, known); goto G_80010014; }\n", text)
        self.assertIn("    g_guest_store_count += 3;\n", quiet, "the three stores counted once on the way out")
        self.assertEqual(text.count("psx_gen_store_folded("), 3, "the quiet stores skip the test they made")
        self.assertNotIn("gr4 + 0x4u, 3)", quiet, "the second load is answered for by the first")
        # After a word that called, `known` is noted in front of the multiply, whose slow path goes on in the
        # copy: it takes back the count of the stores, which the next write-out adds on as the fast path's
        # does, and the words after it ask the function's `known`.
        words = [i(0x20, "a2", "t3", 0), sw("t2", 0, "a1"), sw("t4", 4, "a1"), r(0x18, "t5", "t6"),
                 lw("t7", 12, "a0"), jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x8001001C\n", "game")
        called = emit_function(p, p.by_entry[at(0)], {})
        self.assertIn("    known = 2;\n    if (!psx_gen_muldiv_started(cpu, unit_latency, owed, known)) [[unlikely]] {",
                      called)
        self.assertIn("psx_gen_muldiv_start_called(cpu, unit_latency, owed, known); g_guest_store_count -= 2; }\n",
                      called)
        self.assertIn("if (!psx_gen_load_folds_if(known, gr4 + 0xCu, 3)) [[unlikely]] ", called)

    def test_a_quiet_copy_tests_the_loads_from_one_register_at_their_first(self):
        lh = lambda rt, off, rs: i(0x21, rs, rt, off)  # noqa: E731
        cases = [
            # (what, the copy's words, every load test its quiet copy makes)
            ("the lowest and highest offsets, below the first and above it",
             [lw("t0", 8, "a0"), lw("t1", 0, "a0"), addu("t3", "t0", "t1"), lw("t2", 20, "a0")],
             ["psx_gen_load_folds_if(known, (gr4) | (gr4 + 0x14u), 3)"]),
            ("a load from another register between, tested again alone",
             [lw("t0", 0, "a0"), lw("t1", 0, "a2"), lw("t2", 4, "a0")],
             ["psx_gen_load_folds_if(known, (gr4) | (gr4 + 0x4u), 3)", "psx_gen_load_folds_again(gr6, 3)"]),
            ("the register written between: the later load tests its own",
             [lw("t0", 0, "a0"), addiu("a0", "a0", 64), lw("t1", 4, "a0")],
             ["psx_gen_load_folds_if(known, gr4, 3)", "psx_gen_load_folds_again(gr4 + 0x4u, 3)"]),
            ("a load into its own register",
             [lw("a0", 0, "a0"), lw("t1", 4, "a0")],
             ["psx_gen_load_folds_if(known, gr4, 3)", "psx_gen_load_folds_again(gr4 + 0x4u, 3)"]),
            ("a half-word load at an offset the words' alignment does not keep",
             [lw("t0", 0, "a0"), lh("t1", 6, "a0")],
             ["psx_gen_load_folds_if(known, gr4, 3)", "psx_gen_load_folds_again(gr4 + 0x6u, 1)"]),
            ("a byte load between, which may call: the later load makes its own",
             [lw("t0", 0, "a0"), i(0x20, "a2", "t3", 0), lw("t1", 4, "a0")],
             ["psx_gen_load_folds_if(known, gr4, 3)", "psx_gen_load_folds_again(gr6, 0)",
              "psx_gen_load_folds(gr4 + 0x4u, 3)"]),
            ("a multiply between, which leaves where it calls: the later load tests its own",
             [lw("t0", 0, "a0"), r(0x18, "t5", "t6"), lw("t1", 4, "a0")],
             ["psx_gen_load_folds_if(known, gr4, 3)", "psx_gen_load_folds_again(gr4 + 0x4u, 3)"]),
            ("a multiply after a call forgets the test: the later load asks the function's `known`",
             [lw("t0", 0, "a0"), i(0x20, "a2", "t3", 0), r(0x18, "t5", "t6"), lw("t1", 4, "a0")],
             ["psx_gen_load_folds_if(known, gr4, 3)", "psx_gen_load_folds_again(gr6, 0)",
              "psx_gen_load_folds_if(known, gr4 + 0x4u, 3)"]),
        ]
        for what, body, tests in cases:
            with self.subTest(what):
                words = body + [jr("ra"), NOP]
                end = 0x80010000 + 4 * len(words)
                p = program(words, "function 0x80010000 end 0x%08X\n" % end, "game")
                text = emit_function(p, p.by_entry[at(0)], {})
                quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
                made = re.findall(r"if \(!(psx_gen_load_folds\w*\(.*?\))\) \[\[unlikely\]\]", quiet)
                self.assertEqual(made, tests)

    def test_only_a_word_store_at_the_card_event_guards_pc_keeps_the_test_of_its_value(self):
        # The bus refuses a word of 0x2000 only from the kernel's store at 0x00001CE4: every alias of that
        # word keeps the fast path's test of the value, every other word store leaves it out.
        words = [NOP, sw("t2", 0, "a1"), i(0x29, "a1", "t3", 8), sw("t4", 4, "a1"), jr("ra"), NOP]
        for base in (0x00001CE0, 0x80001CE0, 0xA0201CE0):
            with self.subTest(hex(base)):
                p = program(words, "function 0x%08X end 0x%08X\n" % (base, base + 0x18), "game", base=base)
                text = emit_function(p, p.by_entry[base], {})
                quiet, general = text.split("L_%08X:" % base)
                self.assertIn("psx_gen_store_word_inline(cpu, a, r[10], owed);", general, "the guard's PC")
                self.assertIn("psx_gen_store_half_inline(cpu, a,", general, "a half word takes no argument")
                self.assertIn("psx_gen_store_word_inline<false>(cpu, a, r[12], owed);", general)
                self.assertRegex(quiet, r"psx_gen_store_folds(_if)?\((known, )?cpu, gr5, gr10, 4,")
                self.assertRegex(quiet, r"psx_gen_store_folds(_again|_if)?<false>\([^;]*gr12, 4,")
                self.assertEqual(text.count("<false>"), 2)

    def test_a_quiet_copy_holds_its_registers_in_locals_and_writes_back_what_changed_at_a_way_out(self):
        # Each register is loaded where the copy first reads it, a register the copy only writes is not, and r0
        # reads as 0; a way out writes back what the words before it changed, and the general copy keeps the
        # register file.
        words = [addiu("v0", "v0", 1), i(0x0D, "zero", "a2", 5), addu("v1", "v0", "a0"), NOP, addu("t0", "v1", "a2"),
                 jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x8001001C\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
        self.assertIn("    gr2 = r[2];\n    owed += 1; gr2 = gr2 + 0x1u;\n", quiet)
        self.assertIn("owed += 1; gr6 = 0u | 0x5u;\n", quiet)
        self.assertIn("    gr4 = r[4];\n    owed += 1; gr3 = gr2 + gr4;\n", quiet)
        self.assertEqual(re.findall(r"gr\d+ = r\[\d+\]", quiet), ["gr2 = r[2]", "gr4 = r[4]", "gr31 = r[31]"])
        miss = quiet[quiet.index("if (!psx_gen_fetch_hits(0x80010010u))"):quiet.index("goto H_80010010;")]
        self.assertEqual(re.findall(r"cpu->gpr\[(\d+)\] = gr\1;", miss), ["2", "3", "6"])
        self.assertEqual(quiet.count("cpu->gpr[8] = gr8;"), 2, "at the jump's address error and its flush")
        self.assertIn("r[8] = r[3] + r[6];", text[text.index("L_80010000:"):])

    def test_a_quiet_copy_makes_a_store_to_a_device_register_itself_and_goes_on(self):
        # The address is known from lui and addiu (or ori) in the copy: the RAM test would fail, so the copy
        # writes its board out, pays and takes the bus, and the load after it tests its modes again. An
        # address in RAM, or one a word after the lui could change, keeps the test in front of the store.
        cases = [
            ("a device register from lui", [lui("k0", 0x1F80), sw("k1", 0x1070, "k0")], True),
            ("a device register from lui and addiu", [lui("k0", 0x1F80), addiu("k0", "k0", 0x1070), sw("k1", 0, "k0")],
             True),
            ("RAM", [lui("k0", 0x8010), sw("k1", 0x1070, "k0")], False),
            ("a base a load wrote since", [lui("k0", 0x1F80), lw("k0", 0, "a0"), NOP, sw("k1", 0x1070, "k0")], False),
        ]
        for what, body, bus in cases:
            with self.subTest(what):
                n = len(body)
                words = body + [lw("t0", 0, "a1"), jr("ra"), NOP]
                p = program(words, "function 0x80010000 end 0x%08X\n" % at(4 * len(words)), "game")
                text = emit_function(p, p.by_entry[at(0)], {})
                quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
                store = at(4 * (n - 1))
                self.assertEqual("psx_gen_pay(owed);\n        gr27 = r[27];\n        cpu->write32(a, gr27);" in quiet, bus)
                self.assertEqual("psx_gen_store_folds_if<false>(known, cpu, gr26" in quiet, not bus)
                if bus:
                    self.assertIn("if (!psx_gen_load_folds(gr5, 3)) ", quiet,
                                  "the store called: the load tests again")
                    self.assertNotIn("G_%08X" % store, text, "the general copy is not entered at the store")

    def test_a_quiet_copy_passes_on_only_the_tests_no_call_has_undone(self):
        # A loop whose quiet copy goes on in itself: before its check it tells the next round which of its
        # tests still hold (bits 0 and 1) and keeps the last check's answer (the bits above) unless it called;
        # a round that goes on in itself stands for its check with that answer where it still holds. The
        # round's gate forgets everything when the precise-slice gate calls; an answered check goes on past
        # that gate, since the quick check never answers while precise slices are on.
        again = "if (psx_gen_check_again(owed, known)) goto Z_80010000;"
        cases = [
            ("a load and a store", [lw("t0", 0, "a0"), NOP, sw("t0", 0, "a1"), addu("a0", "a0", "a3")],
             "known |= 3;", True),
            ("a load, then a byte load that may call", [lw("t0", 0, "a0"), i(0x24, "a1", "t1", 0)], "known = 0;",
             False),
            ("a store after ALU words, which neither test nor call", [addu("t0", "t0", "a0"), sw("t0", 0, "a1")],
             "known |= 2;", True),
        ]
        for what, body, noted, answered_again in cases:
            with self.subTest(what):
                n = len(body)
                words = body + [bne("a0", "a2", at(4 * n), at(0)), NOP, jr("ra"), NOP]
                p = program(words, "function 0x80010000 end 0x%08X\n" % at(4 * len(words)), "game")
                text = emit_function(p, p.by_entry[at(0)], {})
                quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
                self.assertIn("        %s\n" % noted, quiet)
                self.assertEqual(again in quiet, answered_again)
                self.assertIn("if (g_psx_precise_slice) [[unlikely]] {\n        known = 0;", text)
                self.assertIn("if (psx_board_quiet(cpu)) { known = 0; goto Q_80010000; }", text)

    def test_a_block_end_answered_in_place_hands_its_changed_registers_over_in_their_locals(self):
        # Where the check stands answered the copy goes on with what it changed in its locals, loading those
        # the next copy takes that it does not hold; only the way to the full check writes them back, in front
        # of anything that can call out. The copy it goes on in loads them at its block's test, for every other
        # way in, and writes them back on its ways out. Where another function's stretch may hold the later
        # blocks, a jump forward writes back what it changed, so that their text is the same in every holder.
        words = [addu("t0", "t0", "a0"), beq("t0", "zero", at(4), at(0x18)), NOP, addiu("a0", "a0", 4),
                 bne("a0", "a2", at(0x10), at(0xC)), addu("t1", "t1", "t0"), jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x80010020\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        self.assertIn("if (psx_gen_check_again(owed, known)) { gr9 = cpu->gpr[9]; goto K_80010018; }", text)
        self.assertIn("if (answer > 0) { gr9 = cpu->gpr[9]; goto K_80010018; }\n                cpu->gpr[8] = gr8;\n"
                      "                if (answer < 0 && psx_gen_flush_answer_called(cpu, owed, known)) goto Q_80010018;",
                      text)
        loop = text[text.index("Q_8001000C:"):text.index("Z_8001000C:")]
        self.assertTrue(loop.startswith("Q_8001000C:\n    gr4 = cpu->gpr[4]; gr8 = cpu->gpr[8]; gr9 = cpu->gpr[9];\n"
                                        "K_8001000C:\n"), loop[:200])
        self.assertIn("if (psx_gen_check_again(owed, known)) goto Z_8001000C;", loop)
        self.assertIn("if (answer > 0) goto K_8001000C;\n                cpu->gpr[4] = gr4;\n"
                      "                cpu->gpr[8] = gr8;\n                cpu->gpr[9] = gr9;\n", loop)
        # The return writes back what the copies before it carried.
        ret = text[text.index("Q_80010018:"):text.index("L_80010000:")]
        for n in (4, 8, 9):
            self.assertIn("cpu->gpr[%d] = gr%d;" % (n, n), ret[ret.index("// 8001001C  nop"):])
        p = program(words, "function 0x80010000 end 0x80010020\nfunction 0x8001000C end 0x80010020\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        self.assertIn("if (psx_gen_check_again(owed, known)) { cpu->gpr[8] = gr8; goto Q_80010018; }", text)
        # The BIOS form writes back at every block end, as before its check.
        p = program(words, "function 0x80010000 end 0x80010020\n", "bios")
        text = emit_function(p, p.by_entry[at(0)], {})
        self.assertNotRegex(text, r"goto [KN]_")
        self.assertIn("if (psx_gen_check_again(owed, known)) goto Z_8001000C;", text)

    def test_a_loops_answered_jump_goes_on_in_a_copy_entered_from_the_board_it_hands_over(self):
        # A wait loop of two blocks, each on lines of its own: the first counts a word down in memory, the
        # second polls one. Where a round's check stands answered, each goes on in the other's entered copy
        # (Y), which starts from the board the jumps into it wrote out: the scoreboard's fields a round sets
        # again as they were are left alone there, and only what changed (the store's count, the source a
        # miss of the delay slot's fetch may have moved) is written. A check answered after a call goes on
        # in the quiet copy, which knows nothing of the board.
        words = [addiu("v1", "zero", -1), lw("v0", 16, "sp"), NOP, addiu("v0", "v0", -1), sw("v0", 16, "sp"),
                 lw("v0", 16, "sp"), NOP, bne("v0", "v1", at(0x1C), at(0x30)), NOP, jr("ra"), NOP, NOP,
                 lw("v0", 0, "a1"), NOP, bne("v0", "zero", at(0x38), at(4)), NOP, jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x80010048\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})

        def end_of(label):
            copy = text[text.index(label + ":"):]
            copy = copy[:copy.index("if (b0 != b1) {")]
            return copy[copy.rindex("nop\n"):]

        for jumper, target in (("Q_80010004", "80010030"), ("Q_80010030", "80010004"),
                               ("Y_80010004", "80010030"), ("Y_80010030", "80010004")):
            with self.subTest(jumper):
                copy = text[text.index(jumper + ":"):]
                self.assertIn("if (psx_gen_check_again(owed, known)) goto Y_%s;" % target, copy)
                self.assertIn("if (answer > 0) goto Y_%s;" % target, copy)
                self.assertIn("if (answer < 0 && psx_gen_flush_answer_called(cpu, owed, known)) goto Q_%s;" % target,
                              copy)
        self.assertIn("cpu->load_countdown[32] = 5u;", end_of("Q_80010004"))
        self.assertIn("cpu->load_countdown[32] = 5u;", end_of("Q_80010030"))
        counting = end_of("Y_80010004")
        self.assertNotIn("cpu->load_", counting)
        self.assertIn("g_guest_store_count += 1;", counting)
        self.assertEqual(re.findall(r"cpu->load_\w+", end_of("Y_80010030")), ["cpu->load_source"])
        # Where blocks may be another function's too, or in the BIOS form, no copy is entered so.
        for entries, form in (("function 0x80010000 end 0x80010048\nfunction 0x80010030 end 0x80010048\n", "game"),
                              ("function 0x80010000 end 0x80010048\n", "bios")):
            p = program(words, entries, form)
            self.assertNotIn("Y_", emit_function(p, p.by_entry[at(0)], {}))

    def test_a_check_answered_again_skips_the_first_fetch_only_in_a_line_the_copy_fetched(self):
        # Since the answer nothing has called, so the lines the copy fetched still hold their words from its
        # first word on: the next copy is entered past its first fetch only at such a word.
        words = [addu("t0", "t0", "a0"), beq("t0", "zero", at(4), at(0x20)), NOP, addu("t1", "t1", "a0"),
                 addiu("a0", "a0", 4), bne("a0", "a2", at(0x14), at(0)), NOP, NOP, addu("t2", "t2", "t1"),
                 jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x%08X\n" % at(4 * len(words)), "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        # The copies go on with the registers in their locals, past the loads of the copy they go on in: at its
        # first fetch (K) or behind it (N); a round of the loop in the copy entered from the board it hands
        # over (Y).
        cases = [
            ("a run into the line the block ends in", "N_8001000C"),
            ("a branch to a line the block did not fetch", "K_80010020"),
            ("a branch back in front of the block's first word", "Y_80010000"),
        ]
        for what, label in cases:
            with self.subTest(what):
                self.assertIn("if (psx_gen_check_again(owed, known)) goto %s;" % label, text)
        # Right behind the first fetch, where a miss of that fetch goes on too, with nothing known.
        self.assertIn("        known &= 0;\n    }\nN_8001000C:\n", text)
        quiet = text[:text.index("Y_80010000:")]
        self.assertEqual(len(re.findall(r"if \(psx_gen_check_again\(owed, known\)\) goto [NP]_", quiet)), 1)

    def test_a_quiet_copy_goes_on_after_a_miss_that_leaves_its_board_as_a_hit_does(self):
        # Stores from a quiet board leave the credit without a countdown, so a miss at the next line changes
        # nothing the copy knows: it writes the board out for the call and goes on where its store test's
        # finding still holds, taking its store count back after the call (the next write-out adds it on).
        # After a load the credit counts down, which a miss cancels: there the copy leaves for the general
        # one, as it does where the finding no longer holds.
        stores = [sw("t0", 4 * k, "sp") for k in range(6)]
        cases = [
            ("stores across a line", stores,
             "        if (!psx_gen_miss_kept(cpu, 0, 1, plain_page)) goto H_80010010;\n"
             "        g_guest_store_count -= 4;\n        known &= 2;\n    }"),
            ("a load before the line", [lw("t1", 0, "sp"), NOP, NOP, NOP, NOP, NOP],
             "        goto H_80010010;\n    }"),
        ]
        for what, words, way in cases:
            with self.subTest(what):
                p = program(words + [jr("ra"), NOP], "function 0x80010000 end 0x80010020\n", "game")
                text = emit_function(p, p.by_entry[at(0)], {})
                quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
                miss = quiet[quiet.index("psx_icache_fetch(cpu, 0x80010010u);\n"):]
                self.assertTrue(miss[miss.index("\n") + 1:].startswith(way), miss[:300])

    def test_a_block_that_loops_on_itself_goes_on_in_its_held_copy_without_the_fetches(self):
        # A round of the block's quiet copy that stands for its check has hit on every line it fetched and
        # called nothing, so the next round's fetches hit: it goes on in the held copy, which makes none but
        # a delay slot's store's, whose miss calls and forgets the answer. An answered check goes on in the
        # quiet copy, which tests again; so does a loop of two blocks, and a copy that goes on in another
        # block. A round whose delay slot starts a line notes `known` in front of that fetch, which forgets it
        # only where it misses: the held copy makes that fetch as the store's. A held copy that writes its board
        # out nowhere on its way on counts the rounds that go on in it in a local, which its ways out count.
        self_loop = [addu("t0", "t0", "a0"), addiu("a0", "a0", 4), addu("t1", "t1", "t0"), addiu("t2", "t2", 1),
                     bne("a0", "a2", at(16), at(0)), NOP, jr("ra"), NOP]
        store_at_line = [addu("t0", "t0", "a0"), addu("a0", "a0", "a3"), addu("t2", "t2", "t3"),
                         bne("a0", "a2", at(12), at(0)), sw("t0", 0, "a1"), jr("ra"), NOP]
        slot_at_line = store_at_line[:4] + [addu("t1", "t1", "t0")] + store_at_line[5:]
        two_blocks = [addu("t0", "t0", "a0"), beq("t0", "zero", at(4), at(12)), NOP, addiu("a0", "a0", 4),
                      bne("a0", "a2", at(16), at(0)), NOP, jr("ra"), NOP]
        cases = [
            ("a loop on itself across a line", self_loop, True, [], True),
            ("a delay slot's store that starts a line", store_at_line, True, ["0x80010010u"], False),
            ("a delay slot that starts a line", slot_at_line, True, ["0x80010010u"], False),
            ("a loop of two blocks", two_blocks, False, None, False),
        ]
        for what, words, held, fetches, counts in cases:
            with self.subTest(what):
                p = program(words, "function 0x80010000 end 0x%08X\n" % at(4 * len(words)), "game")
                text = emit_function(p, p.by_entry[at(0)], {})
                self.assertEqual("Z_80010000:" in text, held)
                if not held:
                    self.assertNotIn("goto Z_", text)
                    continue
                quiet = text[text.index("Q_80010000:"):text.index("Z_80010000:")]
                copy = text[text.index("Z_80010000:"):]
                copy = copy[:copy.index("    if (g_psx_precise_slice) [[unlikely]] {")]  # the next block's quiet copy
                self.assertIn("if (!psx_gen_fetch_hits(0x80010000u))", quiet)
                self.assertEqual(re.findall(r"psx_gen_fetch(?:_hits)?\((?:cpu, )?(0x[0-9A-F]+u)", copy), fetches)
                self.assertIn("if (psx_gen_check_again(owed, known)) goto Z_80010000;", quiet)
                self.assertEqual("if (psx_gen_check_again_round(owed, known)) goto Z_80010000;\n"
                                 "            psx_gen_rounds_counted(0);\n" in copy, counts)
                self.assertEqual("if (psx_gen_check_again(owed, known)) goto Z_80010000;" in copy, not counts)
                for part in (quiet, copy):
                    # Past the loads of what the rounds carry, where the round carries any (K).
                    self.assertRegex(part, r"if \((psx_gen_flush_answered\(cpu, owed, known\)|answer > 0)\) "
                                           r"goto [KQ]_80010000;")
                self.assertNotIn("psx_slice_block_impl", copy[:copy.index("// 80010000")], "past the gates")
        # The held copy starts from what the round leaves: the tests it passed hold and the board it wrote out
        # is in the context, so only what moves from word to word is tested and nothing is written again.
        words = [lw("t0", 0, "a0"), NOP, sw("t0", 0, "a1"), addiu("a0", "a0", 4), addiu("a1", "a1", 4),
                 bne("a0", "a2", at(20), at(0)), NOP, jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x80010024\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        quiet = text[text.index("Q_80010000:"):text.index("Z_80010000:")]
        copy = text[text.index("Z_80010000:"):]
        copy = copy[:copy.index("    if (g_psx_precise_slice) [[unlikely]] {")]
        self.assertIn("psx_gen_load_folds_if(known, gr4, 3)", quiet)
        self.assertIn("psx_gen_load_folds_again(gr4, 3)", copy)
        self.assertIn("psx_gen_store_folds_again<false>(gr5, gr8, 4, plain_page)", copy)
        end = "// 80010018  nop\n        owed += 1;\n"
        self.assertIn(end + "        cpu->load_countdown[32] = ", quiet)
        # Of the store, only its count: the round before left its PC in the context. A round that goes on in
        # the copy counts as a round, with its check and its store; every other way counts the rounds before it
        # first, and the sides of the block end this round's store too. The registers the round changed go on
        # in their locals to the next round, and are written back where the check is not answered in place.
        self.assertIn(end + "        known |= 3;\n        if (b0 != b1) {\n"
                      "            if (psx_gen_check_again_round(owed, known)) goto Z_80010000;\n"
                      "            psx_gen_rounds_counted(1);\n            g_guest_store_count += 1;\n", copy)
        self.assertIn("        psx_gen_rounds_counted(1);\n        g_guest_store_count += 1;\n"
                      "        if (psx_gen_check_again(owed, known)) goto N_8001001C;\n", copy)
        for way in ("psx_gen_load_folds_again(gr4, 3)", "psx_gen_store_folds_again<false>(gr5, gr8, 4, plain_page)"):
            self.assertIn("if (!%s) [[unlikely]] { psx_gen_rounds_counted(1); " % way, copy)
        self.assertIn("if (answer > 0) goto K_80010000;\n                cpu->gpr[4] = gr4;\n"
                      "                cpu->gpr[5] = gr5;\n                cpu->gpr[8] = gr8;\n", copy)
        self.assertNotIn("g_debug_last_store_pc", copy)
        # A round of another block that goes on in a held block has not fetched that block's lines: it goes on
        # at its first fetch, in the copy entered from the board it hands over, with its registers in their
        # locals.
        words = [addu("t0", "t0", "a0"), bne("t0", "a1", at(4), at(0)), NOP, addiu("a0", "a0", 4),
                 bne("a0", "a2", at(16), at(0)), NOP, jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x80010020\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        self.assertIn("Z_80010000:", text)
        other = text[text.index("Q_8001000C:"):text.index("L_80010000:")]
        self.assertIn("if (psx_gen_check_again(owed, known)) goto Y_80010000;", other)

    def test_the_wait_for_a_multiply_that_pays_off_a_load_leaves_the_board_known(self):
        # MFHI's wait pays from the countdown of the load before it by an amount known only then: a countdown
        # run out lets the copy go on with a known board to its end, where the loop goes on in its own quiet
        # copy; one left goes on in the general copy at the next word. A multiply's latency depends on its
        # operand, so the copy does not know the wait.
        mult, mfhi = r(0x18, "a0", "a2"), r(0x10, rd="v0")
        words = [mult, lw("t0", 0, "a1"), mfhi, addu("v1", "v0", "t0"), bne("a0", "a3", at(16), at(0)), NOP,
                 jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x80010020\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
        # The way out goes on after the word, with the register it read written back.
        self.assertIn("if (cpu->load_countdown[8] != 0) { cpu->gpr[2] = gr2; goto G_8001000C; }", quiet)
        self.assertIn("psx_gen_muldiv_waited(cpu, owed, known)", quiet)
        self.assertIn("G_8001000C:", text[text.index("L_80010000:"):])
        self.assertNotIn("psx_cyc_take_credit_from", quiet)
        self.assertIn("if (psx_gen_check_again(owed, known)) goto Z_80010000;", quiet)

    def test_a_read_of_the_multiply_unit_owes_the_wait_the_copy_counts(self):
        # After a start in the copy itself, with no load counting down, the wait is the start's latency less
        # the charges since; after a divide that a copy going on in this one started, it is the count handed
        # over, which one compare confirms, and the board pays it from a load's countdown itself. Either
        # way the copy holds its registers past the read, and only the slow path writes them out and leaves.
        divu, mult, mfhi = r(0x1B, "a0", "a2"), r(0x18, "a0", "a2"), r(0x10, rd="v0")
        tail = [addu("v1", "v0", "t0"), jr("ra"), NOP]
        loop = [addu("v1", "v0", "t0"), bne("a0", "a3", at(16), at(0)), NOP] + tail[1:]
        split = [bne("a2", "zero", at(0), at(12)), divu, r(0x0D), addu("t0", "t0", "a1")]
        cases = [
            # (what, words, the read's test, the way on past it, the quiet copy that makes it)
            ("a divide in the copy", [divu, addu("t0", "t0", "a1"), mfhi] + loop,
             "psx_gen_muldiv_waited_since<2>(cpu, unit_latency, owed, known)", "owed += 1; gr3 = gr2 + gr8;",
             "Q_80010000:"),
            ("a multiply in the copy", [mult, addu("t0", "t0", "a1"), mfhi] + loop,
             "psx_gen_muldiv_waited_since<2>(cpu, unit_latency, owed, known)", "owed += 1; gr3 = gr2 + gr8;",
             "Q_80010000:"),
            # A divide in a delay slot, with the break the compiler puts after it, and the word after the
            # branch's target before the read: 37 less 2.
            ("a divide in a delay slot before", split + [mfhi] + tail,
             "psx_gen_muldiv_due<35>(cpu, owed, known)", "owed += 1; gr3 = gr2 + gr8;", "Q_8001000C:"),
            # A load's 8 in front and the read's own step; the wait pays the load's countdown off.
            ("a divide in a delay slot before, a load in front", split[:3] + [lw("t0", 0, "a1"), mfhi] + tail,
             "psx_gen_muldiv_due<28>(cpu, owed, known)", "owed += 1; gr3 = gr2 + gr8;", "Q_8001000C:"),
        ]
        for what, words, test, after, copy in cases:
            with self.subTest(what):
                p = program(words, "function 0x80010000 end 0x%08X\n" % at(4 * len(words)), "game")
                text = emit_function(p, p.by_entry[at(0)], {})
                quiet = text[text.index(copy):text.index("L_80010000:")]
                read = quiet[quiet.index("mfhi v0"):].splitlines()
                step = next(n for n, line in enumerate(read) if "= cpu->hi;" in line)
                self.assertTrue(read[step + 1].startswith("    if (!%s) [[unlikely]] { " % test), read[step + 1])
                self.assertTrue(read[step + 1].endswith(" goto G_%08X; }" % (at(4 * words.index(mfhi)) + 4)))
                self.assertEqual(read[step + 3].strip(), after)
                self.assertFalse([line for line in read[:step] if line.startswith("    cpu->")], "no write-out first")

    def test_the_register_a_return_leaves_counting_down_is_the_last_load_in_front_of_jr_ra(self):
        cases = [
            ("a load right in front", [lw("v0", 0, "a0"), jr("ra"), NOP], 2),
            ("two loads of an epilogue", [lw("ra", 4, "sp"), lw("s0", 0, "sp"), jr("ra"), addiu("sp", "sp", 8)], 16),
            ("words between", [lw("v1", 0, "a0"), addu("t0", "t1", "t2"), jr("ra"), NOP], 3),
            ("a load in the delay slot", [jr("ra"), lw("v0", 0, "a0")], None),
            ("no load", [addu("v0", "a0", "a1"), jr("ra"), NOP], None),
            ("a load into zero", [lw("zero", 0, "a0"), jr("ra"), NOP], None),
            ("the most common of two returns",
             [beq("a0", "zero", at(0), at(16)), NOP, lw("v1", 0, "a1"), jr("ra"), NOP, lw("v0", 0, "a1"), jr("ra"),
              NOP, lw("v0", 4, "a1"), jr("ra"), NOP], 2),
        ]
        for what, words, source in cases:
            with self.subTest(what):
                p = program(words, "function 0x80010000 end 0x%08X\n" % at(4 * len(words)), "game")
                self.assertEqual(p.return_source(at(0)), source)
        self.assertIsNone(p.return_source(at(4)), "no function there")

    def test_a_calls_return_goes_on_in_a_copy_that_takes_the_callees_countdown_until_a_word_names_it(self):
        # The callee's last load leaves v0 counting down: the words after the call pay from it at run time
        # until the addu names v0; from there the board is known and quiet, and the loop goes on in its own
        # quiet copy. The copy is entered only from the return block's test, after its gates.
        caller = [addiu("a1", "a1", 1), jal(at(0x40)), NOP, addiu("v1", "a1", 1), addiu("v1", "v1", 2),
                  addu("v1", "v1", "v0"), bne("v1", "a2", at(24), at(0)), NOP, jr("ra"), NOP]
        words = caller + [NOP] * (16 - len(caller)) + [lw("v0", 0, "a0"), jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x80010040\nfunction 0x80010040\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {at(0x40): "func_80010040"})
        self.assertIn("static PsxDirectSite s_into, s_back;", text, "the call is made in place")
        general = text[text.index("L_8001000C:"):]
        # The return goes on past the block's precise-slice gate: a call goes on in place only while no
        # slice runs.
        self.assertIn("s_back)) goto B_8001000C;", text)
        gate = general.index("psx_slice_block_impl(cpu, 0x8001000Cu")
        self.assertLess(gate, general.index("B_8001000C:"))
        # One test reads the countdowns for both copies, the quiet one first as where each had its own.
        self.assertIn("if (const u32 copy = psx_board_quiet_or_but(cpu, 2)) { known = 0; if (copy == 1) goto "
                      "Q_8001000C; goto R_8001000C; }", general)
        copy = text[text.index("R_8001000C:"):text.index("L_80010000:")]
        self.assertNotIn("psx_slice_block_impl", copy[:copy.index("// 8001000C")])
        steps = [line.strip() for line in copy.splitlines() if "psx_cyc_take_credit_from" in line]
        self.assertEqual(len(steps), 3, "the two addiu and the addu take the credit from the context")
        self.assertTrue(all("(cpu, 2)" in s for s in steps))
        after = copy[copy.index("// 80010014  addu v1,v1,v0"):]
        self.assertIn("cpu->load_countdown[2] = 0u;", after, "the addu ends the countdown")
        self.assertIn("if (psx_gen_check_again(owed, known)) goto Y_80010000;", after)
        self.assertEqual(after.count("psx_cyc_take_credit_from"), 1)
        # A call whose callee leaves nothing counting down has no such copy.
        p = program(words[:16] + [addu("v0", "a0", "a0"), jr("ra"), NOP],
                    "function 0x80010000 end 0x80010040\nfunction 0x80010040\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {at(0x40): "func_80010040"})
        self.assertNotIn("psx_board_quiet_but", text)
        self.assertNotIn("R_8001000C", text)

    def test_a_short_callee_goes_on_in_its_entrys_copy_with_what_a_call_made_in_place_hands_over(self):
        # The caller's quiet copy hands its `known` to the call, and that its board is quiet there; a general
        # copy keeps none and hands over 0. A callee with no loop takes the hand-over at its entry; one with a
        # loop, and one built with the lockstep hooks, do not.
        leaf = [lw("v0", 0, "a0"), lw("v1", 4, "a0"), sw("v0", 8, "a0"), sw("v1", 12, "a0"),
                bne("v0", "v1", at(0x50), at(0x58)), addu("v0", "v0", "v1"), jr("ra"), NOP]
        looping = [lw("v0", 0, "a0"), sw("v0", 8, "a0"), addiu("a0", "a0", 4), lw("v1", 0, "a0"),
                   bne("v1", "zero", at(0x50), at(0x40)), NOP, jr("ra"), NOP]
        caller = [addiu("a1", "a1", 1), sw("a1", 4, "a2"), addu("v0", "a1", "a1"), jal(at(0x40)), NOP, jr("ra"), NOP]
        cases = [("a leaf", leaf, True), ("a loop", looping, False)]
        entries = "function 0x80010000 end 0x80010040\nfunction 0x80010040\n"
        for what, callee, takes in cases:
            with self.subTest(what):
                words = caller + [NOP] * (16 - len(caller)) + callee
                p = program(words, entries, "game")
                text = emit_function(p, p.by_entry[at(0)], {at(0x40): "func_80010040"})
                self.assertIn("psx_direct_call_begin_owed(cpu, 0x80010040u, func_80010040, s_into, owed, known, true)", text)
                self.assertIn("psx_direct_call_begin(cpu, 0x80010040u, func_80010040, s_into, 0)", text)
                callee_text = emit_function(p, p.by_entry[at(0x40)], {})
                self.assertEqual("if (psx_gen_call_entered(cpu, func_80010040, known)) goto Q_80010040;" in callee_text,
                                 takes)
                if takes:
                    hooked = program(words, entries, "game", lockstep_hooks=True)
                    self.assertNotIn("psx_gen_call_entered", emit_function(hooked, hooked.by_entry[at(0x40)], {}))
        # A load in the call's delay slot leaves its register pending: the callee tests the board itself.
        slot_load = caller[:4] + [lw("t0", 0, "a2")] + caller[5:]
        p = program(slot_load + [NOP] * (16 - len(caller)) + leaf, entries, "game")
        text = emit_function(p, p.by_entry[at(0)], {at(0x40): "func_80010040"})
        self.assertIn("psx_direct_call_begin_owed(cpu, 0x80010040u, func_80010040, s_into, owed, known)", text)

    def test_a_quiet_copys_divide_by_a_register_its_words_set_divides_by_the_constant(self):
        # The divisor of the first divide is a constant the copy set; the second's is the return address a
        # call in front of it wrote, whatever the copy set the register to before.
        ori = i(0x0D, "zero", "a2", 0xE000)
        cases = [
            ("a constant divisor", [ori, r(0x1B, "v0", "a2"), jr("ra"), NOP], "0xE000u"),
            ("a link in front", [lui("ra", 0x1234), jal(at(0x20)), r(0x1B, "v0", "ra"), jr("ra"), NOP], "gr31"),
            ("a register the copy did not set", [r(0x1B, "v0", "a2"), jr("ra"), NOP], "gr6"),
        ]
        for what, words, divide in cases:
            with self.subTest(what):
                p = program(words + [NOP] * (8 - len(words)) + [jr("ra"), NOP],
                            "function 0x80010000 end 0x80010020\nfunction 0x80010020\n", "game")
                text = emit_function(p, p.by_entry[at(0)], {})
                quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
                self.assertRegex(quiet, r"psx_gen_divu(_owed)?\(cpu, gr2, %s" % re.escape(divide))
                self.assertRegex(text[text.index("L_80010000:"):], r"psx_gen_divu(_owed)?\(cpu, r\[2\], r\[",
                                 "the general copy reads the register")

    def test_a_store_in_a_delay_slot_forgets_what_was_noted_where_it_takes_the_bus(self):
        # The block's end notes `known` in front of the slot, since the store there may call: its bus path
        # clears it, so that the next round tests everything again. The slot starts a cache line, so its
        # store is not tested in front of the branch.
        words = [lw("t0", 0, "a0"), addu("a0", "a0", "a3")] + [NOP] * 5 + [bne("a0", "a2", at(28), at(0)),
                                                                          sw("t0", 0, "a1"), jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x8001002C\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        quiet = text[text.index("Q_80010000:"):text.index("Z_80010000:")]
        self.assertIn("// 80010020  sw t0,0(a1)\n        known |= 1;\n", quiet, "noted in front of the slot's store")
        self.assertIn("cpu->write32(a, gr8);\n                known = 0;", quiet, "forgotten where the store calls")
        forgotten = quiet.index("cpu->write32(a, gr8);\n                known = 0;")
        self.assertNotIn("known |=", quiet[forgotten:], "and not noted again after it")

    def test_a_delay_slot_store_that_starts_a_cache_line_forgets_what_was_noted_where_its_fetch_misses(self):
        # The miss pays what is owed and calls the cache after `known` was noted: the next block's check
        # may then no longer stand for the last one, whose cycles to the deadline counted from `owed`.
        words = [addu("t0", "t0", "a0"), addu("a0", "a0", "a3"), addu("t2", "t2", "t3"), bne("a0", "a2", at(0), at(12)),
                 sw("t0", 0, "a1"), jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x8001001C\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
        slot = quiet[quiet.index("// 80010010  sw t0,0(a1)"):quiet.index("psx_gen_check_again")]
        self.assertIn("if (!psx_gen_fetch_hits(0x80010010u)) {\n            psx_gen_pay(owed);\n"
                      "            psx_icache_fetch(cpu, 0x80010010u);\n            known = 0;\n        }", slot)
        self.assertNotIn("psx_gen_fetch(cpu", slot)

    def test_a_delay_slot_that_starts_a_cache_line_keeps_what_the_copy_found_where_its_fetch_hits(self):
        # A hit calls nothing, so the load test the copy passed and the last check's answer are noted in
        # front of the fetch and forgotten only where it misses: the block's end may then stand for its
        # check (psx_gen_check_again). The registers the copy changed stay in their locals past a hit too,
        # written back only where it misses, and the block's end hands them over. A function too long for
        # the compiler to follow those ways on in good time forgets them either way, and so does the BIOS
        # form.
        words = [lw("t0", 0, "a0"), addu("a0", "a0", "a3"), addu("t2", "t2", "t0"), bne("a0", "a2", at(0), at(12)),
                 addu("t1", "t1", "t3"), jr("ra"), NOP]
        long_words = words + [NOP] * SLOT_FETCH_KEEPS_MAX_WORDS
        for what, body, form, kept in (("game", words, "game", True), ("bios", words, "bios", False),
                                       ("too long", long_words, "game", False)):
            with self.subTest(what):
                p = program(body, "function 0x80010000 end 0x%08X\n" % at(4 * len(body)), form)
                text = emit_function(p, p.by_entry[at(0)], {})
                quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
                slot = quiet[quiet.index("// 80010010  addu t1,t1,t3"):quiet.index("psx_gen_check_again")]
                found = re.search(r"if \(!psx_gen_fetch_hits\(0x80010010u\)\) \{\n((?:            cpu->gpr\[\d+\] = "
                                  r"gr\d+;\n)*)            psx_gen_pay\(owed\);\n            psx_icache_fetch\(cpu, "
                                  r"0x80010010u\);\n            known = 0;\n        \}", slot)
                self.assertEqual(found is not None, kept)
                miss = found.group(0) if found else None
                if kept:
                    self.assertEqual(found.group(1).split(), ["cpu->gpr[4]", "=", "gr4;", "cpu->gpr[8]", "=", "gr8;",
                                                              "cpu->gpr[10]", "=", "gr10;"])
                    self.assertNotIn("cpu->gpr[", slot[:slot.index(miss)], "nothing written back before a hit")
                    self.assertIn("if (answer > 0) goto K_80010014;", quiet)
                self.assertEqual("known |= 1;" in slot[:slot.index("psx_gen_fetch")], kept, "noted in front")
                self.assertEqual("psx_gen_fetch(cpu, 0x80010010u, owed);" in slot, not kept)
                tail = slot[slot.index(miss) + len(miss):] if kept else slot[slot.index("psx_gen_fetch(cpu"):]
                self.assertEqual("known = 0;" in tail, not kept, "forgotten only where the fetch misses")

    def test_a_delay_slot_store_is_tested_in_front_of_its_branch(self):
        # The slot's store is then made as any quiet store, with nothing written out for it; a slot that
        # starts a cache line, or a store of the link register its branch writes, keeps its test in place.
        cases = [
            ("a branch", [bne("a0", "a2", at(4), at(0)), sw("t0", 0, "a1")], True),
            ("a call that stores another register", [jal(at(0x20)), sw("t0", 0, "a1")], True),
            ("a call that stores its link register", [jal(at(0x20)), sw("ra", 0, "a1")], False),
            ("a slot that starts a line", [NOP, NOP, bne("a0", "a2", at(12), at(0)), sw("t0", 0, "a1")], False),
        ]
        for what, words, hoisted in cases:
            with self.subTest(what):
                words = [addu("a0", "a0", "a3")] + words
                p = program(words + [NOP] * (8 - len(words)) + [jr("ra"), NOP],
                            "function 0x80010000 end 0x80010020\nfunction 0x80010020\n", "game")
                text = emit_function(p, p.by_entry[at(0)], {})
                quiet = text[text.index("Q_80010000:"):text.index("L_80010000:")]
                block = quiet[quiet.index("{   // "):quiet.index("psx_gen_flush")]
                head, slot = block[:block.index("  sw ")], block[block.index("  sw "):]
                self.assertEqual("psx_gen_store_folds" in head, hoisted)
                self.assertEqual("cpu->write32" in slot, not hoisted)
                self.assertIn("psx_gen_store_folded(a, gr%d, 4);" % (31 if "link" in what else 8), slot)

    def test_the_step_after_a_load_writes_its_commit_and_so_does_the_next(self):
        # The step after a load retires it as the last load; the step after that one finds nothing pending
        # and writes the no-register slot as the last load, so only the third may leave its commit out.
        words = [lw("t0", 0, "a0"), NOP, addu("t1", "t2", "t3"), addu("t4", "t2", "t3"), jr("ra"), NOP]
        p = program(words, "function 0x80010000 end 0x80010018\n", "game")
        text = emit_function(p, p.by_entry[at(0)], {})
        general = text[text.index("L_80010000:"):]
        steps = [line.split("(")[0].strip() for line in general.splitlines()
                 if "psx_gen_step" in line and "0x" in line]
        self.assertEqual(steps, ["psx_gen_step", "psx_gen_step", "psx_gen_step_in_run", "psx_gen_step_in_run",
                                 "psx_gen_step_in_run"])

    def test_the_bios_forms_quiet_copy_holds_its_board_past_uncached_fetches(self):
        # ROM words are fetched uncached, every one a miss. Where the miss calls nothing its quiet copy
        # commits in place and cancels the credit on the board, writing nothing out: the board after the
        # load stays known, so the copy goes on through the load's delay to the block's end. Every other
        # fetch writes the board and the registers out and leaves for the general copy after the full fetch.
        # The fetches of words that look only at registers are committed at the first of them, with the
        # steps' charges in between: the load's delay slot commits the next word's fetch and its own step.
        rom = 0xBFC01000
        words = [addu("a0", "a0", "a3"), lw("v1", 0x124, "zero"), NOP, addu("v1", "v1", "a0"), jr("ra"), NOP]
        p = program(words, "function 0x%08X end 0x%08X\n" % (rom, rom + 24), "bios", base=rom)
        text = emit_function(p, p.by_entry[rom], {})
        quiet = text[text.index("Q_BFC01000:"):text.index("L_BFC01000:")]
        self.assertNotIn("the general copy goes on from here", quiet)
        ways_out = {}
        for line in quiet.splitlines():
            m = re.match(r"\s*if \((.*)!psx_gen_fetch_uncached_quiet\((0x[0-9A-F]+)u, owed(.*)\)\) \[\[unlikely\]\] "
                         r"\{ (.*) \}$", line)
            if m:
                ways_out[int(m.group(2), 16)] = m.group(1, 3, 4)
        self.assertEqual(sorted(ways_out), [rom, rom + 4, rom + 8, rom + 16], "all but the slot's and the run's")
        for pc, (tags, ahead, way_out) in ways_out.items():
            self.assertTrue(way_out.endswith("psx_gen_fetch_uncached_call(cpu, 0x%Xu, owed); owed = 0; goto H_%X;" %
                                             (pc, pc)))
            self.assertIn("H_%X:" % pc, text, "the general copy goes on after the same fetch")
            run = pc == rom + 8
            self.assertEqual((tags, ahead), ("psx_icache_holds(0xBFC0100Cu) || ", ", 5u") if run else ("", ""),
                             "the next word's fetch and the nop's step committed with the slot's fetch")
        self.assertIn("cpu->load_pending_reg = 3u; cpu->load_pending_count = 5u; cpu->gpr[3] = gr3;",
                      ways_out[rom + 8][2], "the load pending in its delay slot")
        self.assertIn("cpu->load_countdown[32] = 5u; cpu->load_source = 0u;", ways_out[rom + 16][2],
                      "and retired, with the next fetch's cancel of its credit")
        slot = quiet[quiet.index("// BFC01008  nop"):quiet.index("// BFC01010  jr ra")]
        self.assertEqual(slot.count("owed += 1;"), 1, "the nop's charge went with the fetch, the addu's is owed")
        body = quiet[:quiet.index("// BFC01014  nop")]
        held = [line for line in body.splitlines() if "cpu->" in line and "[[unlikely]]" not in line]
        self.assertEqual(held, [], "nothing written out in front of the delay slot but on the ways out")
        self.assertEqual(text.count("psx_gen_fetch_uncached(cpu, 0xBFC01014u, owed);"), 2, "the slot's fetch as it was")

    def test_restoring_routine_escapes_after_its_return(self):
        p = program(ROUTINE, ROUTINE_ENTRIES + "restore 0x80010000\n", "bios")
        text = emit_function(p, p.by_entry[at(0)], {})
        self.assertIn("cpu->next_pc = target;\n        psx_restore_state_escape();\n        goto L_exit;", text)


# Data words compiled as code by three functions whose stretches all run to the end of the window at 0x60,
# entered at 0x00, 0x08 and 0x30: a branch in the delay slot of another, a delay slot that starts a block
# of its own, a reserved word, a branch to its own continuation, a syscall inside a block, a jump, and the
# window's end.
def _far(offset, target=0x400):
    return (at(target) - at(offset) - 4) >> 2


WINDOW_TAIL = [
    0x00000001,                      # 00  a SPECIAL word with no roles
    NOP, NOP,                        # 04, 08 (the second function's entry)
    i(7, "gp", 0, _far(0x0C)),       # 0C  bgtz gp
    i(1, "s0", 0, _far(0x10)),       # 10  bltz s0 in its delay slot: a step, and a resume point at 0x18
    i(1, "t8", 1, _far(0x14, 0x408)),  # 14  bgez t8
    i(6, "at", 0, _far(0x18, 0x410)),  # 18  blez at: the delay slot of 0x14 and a block of its own
    NOP,                             # 1C
    0x50000000,                      # 20  reserved
    NOP, NOP,                        # 24, 28
    i(1, "t7", 1, 1),                # 2C  bgez t7 to its own continuation
    NOP,                             # 30  the third function's entry
    syscall(0x9801),                 # 34
    jmp(at(0x500)),                  # 38
    NOP] + [NOP] * 8                 # 3C, 40-5C
WINDOW_TAIL_ENTRIES = "".join("function 0x%08X end 0x80010060\n" % at(e) for e in (0x00, 0x08, 0x30))
WINDOW_TAIL_POINTS = [at(x) for x in (0x14, 0x18, 0x1C, 0x20, 0x28, 0x34, 0x40)]


class OverlappingFunctionsTest(unittest.TestCase):
    def setUp(self):
        self.p = program(WINDOW_TAIL, WINDOW_TAIL_ENTRIES, "game")

    def test_each_function_resumes_at_every_point_of_its_own_stretch(self):
        p = self.p
        for entry, points in ((0x00, WINDOW_TAIL_POINTS), (0x08, WINDOW_TAIL_POINTS), (0x30, [at(0x40)])):
            with self.subTest(entry=entry):
                f = p.by_entry[at(entry)]
                self.assertEqual(f.resumes, points)
                switch = emit_function(p, f, {})
                for point in points:
                    self.assertIn("case 0x%Xu: goto L_%08X;" % (point, point), switch)
                for other in {0x00, 0x08, 0x30} - {entry}:
                    self.assertNotIn(at(other), f.block_starts, "another function's entry is run over")
        # One row a point, naming the function with the nearest entry below it among those that resume
        # there: 0x34 follows a branch in front of the third entry, so the third function never reaches it.
        rows = {row.address: row for row in GameTables(p).rows}
        for point in WINDOW_TAIL_POINTS:
            owner = "func_80010030" if point >= at(0x40) else "func_80010008"
            self.assertEqual((rows[point].resume_pc, rows[point].name), (point, owner))
        self.assertEqual(sorted(rows), sorted(WINDOW_TAIL_POINTS + [at(0), at(8), at(0x30)]))

    def test_points_above_a_routine_not_written_yet_get_no_row_but_stay_cases(self):
        later = WINDOW_TAIL_ENTRIES.replace("function 0x80010030 end 0x80010060", "later 0x80010030")
        p = program(WINDOW_TAIL, later, "game")
        rows = {row.address: row for row in GameTables(p).rows}
        for point in WINDOW_TAIL_POINTS:
            if point > at(0x30):
                self.assertNotIn(point, rows, "left to the routine at 0x30 and its resume points")
            else:
                self.assertEqual(rows[point].name, "func_80010008")
        self.assertNotIn(at(0x30), rows)
        f = p.by_entry[at(8)]
        self.assertEqual(f.resumes, WINDOW_TAIL_POINTS)
        self.assertIn("case 0x80010040u: goto L_80010040;", emit_function(p, f, {}))
        written = program(WINDOW_TAIL, WINDOW_TAIL_ENTRIES + "later 0x80010030\n", "game")
        self.assertEqual(GameTables(written).rows[-1].name, "func_80010030", "a written routine makes it moot")
        with self.assertRaises(KivrelError):
            program(WINDOW_TAIL, later, "bios")
        # A branch to it leaves the function, as it will once the routine is written.
        words = [beq(0, 0, at(0), at(0x10)), NOP, NOP, NOP, NOP, NOP, NOP, NOP]
        inside = program(words, "function 0x80010000 end 0x80010020\n", "game").by_entry[at(0)]
        self.assertIn(at(0x10), inside.resumes)
        left = program(words, "function 0x80010000 end 0x80010020\nlater 0x80010010\n", "game").by_entry[at(0)]
        self.assertNotIn(at(0x10), left.block_starts)

    def test_blocks_end_at_a_delay_slot_before_a_resume_point_or_at_the_window_end(self):
        # (start, words, how it ends) of the first function's blocks, then the other two entry blocks.
        expected = [(0x00, 5, "control"), (0x14, 2, "control"), (0x18, 2, "control"), (0x1C, 1, "into"),
                    (0x20, 2, "reserved"), (0x28, 3, "control"), (0x34, 3, "control"), (0x40, 8, "end")]
        blocks = {e: [(b.start - BASE, b.count, b.end_kind) for b in self.p.by_entry[at(e)].blocks]
                  for e in (0x00, 0x08, 0x30)}
        self.assertEqual(blocks[0x00], expected, "the word after the reserved one counted; the syscall inside")
        self.assertEqual(blocks[0x08], [(0x08, 3, "control")] + expected[1:])
        self.assertEqual(blocks[0x30], [(0x30, 4, "control"), (0x40, 8, "end")])
        text = emit_function(self.p, self.p.by_entry[at(0)], {})
        general = text[text.index("L_80010000:"):]
        for start, count, _ in expected:
            self.assertIn("psx_slice_block_impl(cpu, 0x%08Xu, %d, 0)" % (at(start), count), general)
        slot = general[general.index("// 80010010"):general.index("psx_gen_flush_inline(owed);")]
        self.assertNotIn("r[16]", slot, "the branch in the delay slot reads no operand")
        own = general[general.index("// 8001002C"):general.index("L_80010034:")]
        self.assertNotIn("r[15]", own, "a branch to its own continuation makes no test")
        self.assertIn("psx_check_interrupts_at(cpu, 0x80010034u);", own)
        tail = general[general.index("// 8001005C"):]
        self.assertIn("if (!psx_check_interrupts_quick(cpu)) psx_check_interrupts_at(cpu, 0x80010060u);\n"
                      "    cpu->next_pc = 0x80010060u;\n    goto L_exit;", tail)

    def test_a_syscall_gives_its_address_and_leaves_when_control_moved(self):
        text = emit_function(self.p, self.p.by_entry[at(0)], {})
        self.assertIn("    cpu->next_pc = 0x80010034u;\n    if (psx_syscall(cpu, 0x9801u)) goto L_exit;\n", text)


class CopiedCodeTest(unittest.TestCase):
    def bios(self, entries, placed):
        rom = bytearray(512 * 1024)
        for offset, words in placed.items():
            struct.pack_into("<%dI" % len(words), rom, offset, *words)
        image = GuestImage("rom.bin", "bios", 0xBFC00000, bytes(rom))
        return Program(image, parse_entry_text(entries, "entries"), "bios").analyse()

    def test_kernel_code_resumes_by_its_rom_copy_and_is_found_by_its_ram_address(self):
        call = [jal(0x1000), NOP, jr("ra"), NOP]
        p = self.bios("copy 0x00000500 0xBFC1E4D4 0x46A0 key run\nfunction 0x540 end 0x550\n", {0x1E4D4 + 0x40: call})
        f = p.by_entry[0x540]
        self.assertEqual(f.name, "VideDOZU_func_00000540")
        self.assertEqual(f.resumes, [0x548])
        self.assertEqual(p.cont_name(f, 0x548), "VideDOZU_func_00000540_cont_BFC1E51C")
        self.assertEqual([(r.key, r.name) for r in bios_rows(p)],
                         [(0x540, "VideDOZU_func_00000540"), (0x548, "VideDOZU_func_00000540_cont_BFC1E51C")])

    def test_shell_code_is_named_and_found_by_its_rom_copy(self):
        call = [jal(0x80031000), NOP, jr("ra"), NOP]
        entries = "copy 0x80030000 0xBFC0A500 0x13D44 key rom\nfunction 0x80030064 end 0x80030074\n"
        p = self.bios(entries, {0xA564: call})
        f = p.by_entry[0x80030064]
        self.assertEqual(f.name, "VideDOZU_func_1FC0A564")
        self.assertEqual([r.key for r in bios_rows(p)], [0x1FC0A564, 0x1FC0A56C])
        self.assertEqual(p.token(0x8003006C), 0xBFC0A56C)

    def test_stub_names_the_guest_pc_and_the_physical_address(self):
        p = self.bios("copy 0x00000500 0xBFC1E4D4 0x46A0 key run\nfunction 0x540\nstub 0x46A0\n", {})
        self.assertEqual(emit_stub(p, 0x46A0), "void VideDOZU_func_000046A0(CPUState* cpu) "
                                               "{ psx_unknown_dispatch(cpu, 0xBFC22674u, 0x46A0u); }\n")
        self.assertIn(0x46A0, [r.key for r in bios_rows(p)])
        self.assertEqual(p.by_entry[0x540].end, 0x46A0, "a stub ends the function before it")

    def test_kernel_rows_verify_their_whole_body_and_a_stub_its_word(self):
        call = [jal(0x1000), NOP, jr("ra"), NOP]
        entries = ("copy 0x00000500 0xBFC1E4D4 0x46A0 key run\ncopy 0x80030000 0xBFC0A500 0x13D44 key rom\n"
                   "function 0x540 end 0x550\nstub 0x46A0\nfunction 0x80030064 end 0x80030074\n"
                   "patch 0x281C 0x282C\npatch 0x27B4 0x27E4\n")
        p = self.bios(entries, {0x1E4D4 + 0x40: call, 0xA564: call})
        self.assertEqual(kernel_body_rows(p), [(0x540, 0x540, 0x550), (0x548, 0x540, 0x550), (0x46A0, 0x46A0, 0x46A4)],
                         "the shell's rows are found by their image address and verified otherwise")
        self.assertEqual(patch_range_rows(p), [(0x27B4, 0x27E4), (0x281C, 0x282C)])
        decls = Module(p, "m", None, 1).decls()
        self.assertIn("inline constexpr u32 VideDOZU_psx_bios_kernel_bodies_count = 3;", decls)
        self.assertIn("extern const PsxBiosPatchRange VideDOZU_psx_bios_kernel_patch_ranges[2];", decls)

    def test_a_body_resumes_at_the_words_of_its_patch_range_without_rows_for_them(self):
        words = [addiu("v0", "v0", 1)] * 4 + [jr("ra"), NOP]
        entries = "copy 0x00000500 0xBFC1E4D4 0x46A0 key run\nfunction 0x540 end 0x558\npatch 0x544 0x54C\n"
        p = self.bios(entries, {0x1E4D4 + 0x40: words})
        f = p.by_entry[0x540]
        self.assertEqual((f.resumes, f.guarded_resumes), ([], [0x544, 0x548]))
        self.assertEqual([r.key for r in bios_rows(p)], [0x540])
        text = emit_function(p, f, {})
        self.assertIn("case 0xBFC1E518u: goto L_00000544;", text)
        self.assertIn("L_00000548:\n    // 00000548  addiu v0,v0,1\n    if (!psx_gen_words_intact(cpu, 0x544u", text,
                      "a resumed word of the range is guarded first")

    def test_two_rows_for_one_address_are_refused(self):
        with self.assertRaisesRegex(KivrelError, "two rows for the physical address 0x1FC0A564"):
            p = self.bios("copy 0x80030000 0xBFC0A500 0x100 key rom\nfunction 0x80030064\nfunction 0xBFC0A564\n", {})
            bios_rows(p)


# A dense switch as the compiler emits it: bound check, table address, scaled index, load, jump.
def switch_routine(table):
    hi, lo = (table + 0x8000) >> 16, table & 0xFFFF
    return [
        sltiu("v0", "a0", 3),             # 00
        beq("v0", "zero", 0x04, 0x48),    # 04  to the default case
        lui("v1", hi),                    # 08
        sll("a0", "a0", 2),               # 0C
        addiu("v1", "v1", lo),            # 10
        addu("v1", "v1", "a0"),           # 14
        lw("v0", 0, "v1"),                # 18
        NOP,                              # 1C
        jr("v0"),                         # 20
        NOP,                              # 24
        addiu("v0", "zero", 10), jr("ra"), NOP, NOP,   # 28 case 0
        addiu("v0", "zero", 11), jr("ra"), NOP, NOP,   # 38 case 1 (and 0x38 + 0x10 = default)
        jr("ra"), addiu("v0", "zero", 12),             # 48 default / case 2
        0,                                             # 50
        at(0x28), at(0x38), at(0x48),                  # 54 the table
    ]


class SwitchTableTest(unittest.TestCase):
    entries = "function 0x80010000 end 0x80010054\n"

    def test_case_labels_form_an_alias_group_in_the_game_form(self):
        p = program(switch_routine(at(0x54)), self.entries, "game")
        self.assertEqual(len(p.aliases), 1)
        g = p.aliases[0]
        self.assertEqual((g.start, g.length, g.labels), (at(0), 0x54, [at(0x28), at(0x38), at(0x48)]))
        self.assertEqual(g.body.name, "psx_alias_body_80010000")
        t = GameTables(p)
        rows = {row.address: row for row in t.rows}
        for label in g.labels:
            self.assertEqual(rows[label].name, "func_%08X" % label)
            self.assertEqual(t.ranges[rows[label].first_range], (at(0), 0x54), "each label checks the whole routine")
        self.assertNotEqual(rows[at(0x28)].first_range, rows[at(0x38)].first_range, "a range row a label")
        module = Module(p, "m", None, 1)
        text = "".join(module.units())
        self.assertIn("void func_80010038(CPUState* cpu)\n{\n    g_psx_last_fn_entry = 0x80010038u;\n"
                      "    psx_alias_body_80010000(cpu, 0x80010038u);\n}", text)
        self.assertIn("    default: psx_alias_body_bad_entry(cpu, 0x80010000u, entry_pc); return;", text,
                      "an entry that is no label of the group is reported, not run")

    def test_case_labels_are_continuations_in_the_bios_form(self):
        p = program(switch_routine(at(0x54)), self.entries, "bios")
        self.assertEqual(p.aliases, [])
        f = p.by_entry[at(0)]
        self.assertTrue({at(0x28), at(0x38), at(0x48)} <= set(f.resumes))

    def test_a_table_that_names_places_outside_the_routine_is_not_a_switch(self):
        words = switch_routine(at(0x54))
        words[-1] = 0x80400000
        p = program(words, self.entries, "game")
        self.assertEqual(p.aliases, [])

    def test_alias_groups_from_the_entry_list(self):
        entries = self.entries + "switch-tables off\nalias 0x80010000 0x54 0x80010038 0x80010028\n"
        p = program(switch_routine(at(0x54)), entries, "game")
        self.assertEqual([(g.start, g.length, g.labels) for g in p.aliases], [(at(0), 0x54, [at(0x28), at(0x38)])])
        with self.assertRaisesRegex(KivrelError, "outside the routine"):
            parse_entry_text("alias 0x80010000 0x10 0x80010020\n", "entries")
        with self.assertRaisesRegex(KivrelError, "belong to the game form"):
            program(switch_routine(at(0x54)), entries, "bios")

    def test_the_group_takes_the_rows_past_the_table_jump_of_the_routine_start(self):
        # Cases: (extra entry list, the function each resume row of the cases names). Without an entry of
        # its own inside, the cases' return points are reached only through a label and resume through
        # the lowest label's forwarder; an ordinary function beginning inside keeps those of its stretch.
        alias = "switch-tables off\nalias 0x80010000 0x54 0x80010028 0x80010038 0x80010048\n"
        cases = [
            ("function 0x80010000 end 0x80010054\n", "func_80010028"),
            ("function 0x80010000\nfunction 0x8001002C end 0x80010054\n", "func_8001002C"),
        ]
        for entries, owner in cases:
            with self.subTest(owner=owner):
                p = program(switch_routine(at(0x54)), entries + alias, "game")
                t = GameTables(p)
                rows = {row.address: row for row in t.rows}
                self.assertEqual(rows[at(0x0C)].name, "func_80010000", "before the table jump")
                for point in (at(0x34), at(0x44), at(0x50)):
                    self.assertEqual((rows[point].resume_pc, rows[point].name), (point, owner))
                    self.assertEqual(rows[point].first_range, rows[int(owner[5:], 16)].first_range,
                                     "a resume row checks the ranges of the function it names")
                forwarders = {"func_%08X" % label for label in p.aliases[0].labels}
                self.assertFalse([r for r in t.rows if r.resume_pc and r.name in forwarders - {"func_80010028"}],
                                 "no resume row names a forwarder other than the lowest label's")
                ranges = [rows[label].first_range for label in p.aliases[0].labels]
                self.assertEqual(len(set(ranges)), 3, "a range row of its own for every label")
                self.assertEqual({t.ranges[i] for i in ranges}, {(at(0), 0x54)})

    def test_a_body_compiled_from_a_later_word_and_labels_run_on_in_the_functions(self):
        # Cases: (run-on or not, whether the ordinary function starts a block at the label 0x2C inside the
        # block of case 0). The body leaves the two words before 0x08 out, while every label still checks
        # the whole routine, and the rows past the table jump go to the lowest label's forwarder.
        for run_on, splits in ((False, True), (True, False)):
            with self.subTest(run_on=run_on):
                entries = "function 0x80010000\nfunction 0x80010008 end 0x80010054\nswitch-tables off\n" \
                          "alias 0x80010000 0x54 from 0x80010008 %s0x80010028 0x8001002C 0x80010048\n" % (
                              "run-on " if run_on else "")
                p = program(switch_routine(at(0x54)), entries, "game")
                g = p.aliases[0]
                self.assertEqual((g.start, g.code, g.body.entry, g.body.name),
                                 (at(0), at(8), at(8), "psx_alias_body_80010000"))
                self.assertNotIn(at(0x04), g.body.block_starts + g.body.resumes, "the prologue stays out")
                fn = p.by_entry[at(8)]
                self.assertEqual(at(0x2C) in fn.block_starts, splits)
                self.assertEqual(at(0x2C) in fn.resumes, splits)
                self.assertIn(at(0x28), fn.resumes, "a label where a block starts anyway")
                self.assertIn(at(0x2C), g.body.block_starts, "the body starts a block at every label")
                t = GameTables(p)
                rows = {row.address: row for row in t.rows}
                self.assertEqual({t.ranges[rows[label].first_range] for label in g.labels}, {(at(0), 0x54)})
                self.assertEqual(rows[at(0x34)].name, "func_80010028", "past the table jump: the lowest label")

    def test_the_body_runs_across_ordinary_entries_and_leaves_the_nesting_alone(self):
        entries = "function 0x80010000\nfunction 0x8001002C end 0x80010054\nswitch-tables off\n" \
                  "alias 0x80010000 0x54 0x80010028 0x80010038 0x80010048\n"
        p = program(switch_routine(at(0x54)), entries, "game")
        body = p.aliases[0].body
        counts = {b.start: b.count for b in body.blocks}
        self.assertEqual(counts[at(0x28)], 3, "the case block takes in the entry 0x8001002C")
        self.assertNotIn(at(0x2C), counts)
        self.assertEqual({b.start: b.count for b in p.by_entry[at(0x2C)].blocks}[at(0x2C)], 2)
        text = emit_function(p, body, {})
        self.assertTrue(text.startswith("void psx_alias_body_80010000(CPUState* cpu, u32 entry_pc)\n"))
        self.assertNotIn("g_psx_cyc_bb_defer", text)
        self.assertNotIn("g_psx_last_fn_entry", text)
        self.assertNotIn("psx_gen_fn_exit", text)
        self.assertNotIn("psx_game_text_native_ok", text)
        # A token is cleared and matched against the body's resume points, else the entry chooses.
        tokens = text[text.index("cpu->next_pc = 0;"):text.index("switch (entry_pc)")]
        self.assertIn("switch (token)", tokens)
        self.assertIn("default: break;", tokens, "a token that matches none falls to the entry")
        for point in (at(0x0C), at(0x34), at(0x44), at(0x50)):
            self.assertIn("case 0x%Xu: goto L_%08X;" % (point, point), tokens)
        for label in p.aliases[0].labels:
            self.assertNotIn("case 0x%Xu:" % label, tokens, "a label is no resume point of the body")

    def test_a_body_kept_by_its_rules_takes_the_inner_rows_and_nests(self):
        # A function beginning inside the routine before its first label and running on past it
        # (0x8001000C) holds the table jump, so the body takes its points past the label with or without
        # inner-rows; with nests the body counts as a running function and leaves through the exit of an
        # ordinary one.
        alias = "switch-tables off\nalias 0x80010000 0x54 0x80010028 0x80010038 0x80010048\n"
        entries = "function 0x80010000\nfunction 0x8001000C end 0x80010054\n" + alias
        for rules, owner in (("", "func_80010028"), ("alias-rule 0x80010000 inner-rows nests\n", "func_80010028")):
            with self.subTest(rules=rules):
                p = program(switch_routine(at(0x54)), entries + rules, "game")
                rows = {row.address: row for row in GameTables(p).rows}
                for point in (at(0x34), at(0x44), at(0x50)):
                    self.assertEqual((rows[point].resume_pc, rows[point].name), (point, owner))
                text = emit_function(p, p.aliases[0].body, {})
                nests = bool(rules)
                self.assertEqual("    g_psx_cyc_bb_defer++;" in text, nests)
                self.assertEqual("L_exit:\n    psx_gen_pay(owed);\n    psx_gen_fn_exit();\n" in text, nests)
                self.assertEqual("psx_alias_body_bad_entry(cpu, 0x80010000u, entry_pc); goto L_exit;" in text, nests)
                self.assertEqual("{ psx_gen_pay(owed); return; }" in text, not nests)
        with self.assertRaisesRegex(KivrelError, "unknown alias rule 'wide'"):
            parse_entry_text("alias-rule 0x80010000 wide\n", "entries")
        with self.assertRaisesRegex(KivrelError, "names no alias group"):
            program(switch_routine(at(0x54)), entries + "alias-rule 0x80010004 nests\n", "game")

    def test_switch_tables_can_be_turned_off(self):
        p = program(switch_routine(at(0x54)), self.entries + "switch-tables off\n", "game")
        self.assertEqual(p.aliases, [])


if __name__ == "__main__":
    unittest.main()
