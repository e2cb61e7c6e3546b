"""The resume points of the recompiled BIOS against the documents: every function of the shipped image,
as the generator analyses it from the image and the entry list its listings give, has the points the
documents give it (documented_resume_points.py), the RAM kernel's bodies cover their documented ranges,
and the entries without code are the documented stubs."""

import os
import unittest

import documented_resume_points as D
from kvgen.analysis import Program
from kvgen.entries import read_entry_file
from kvgen.image import load_image

STUBS = {0x1FC095F8, 0x000046A0, 0x00004800, 0x00004810}


def shipped_program():
    image = load_image(os.environ["KV_BIOS_IMAGE"], "bios")
    return Program(image, read_entry_file(os.environ["KV_BIOS_ENTRIES"]), "bios").analyse()


def expectation(name, added=True):
    """(count, exact tokens or None, lowest, highest) for a function's name address, or None; with
    added, the points a mend adds are in."""
    if added and name in D.ADDED:
        tokens = tuple(sorted(D.ADDED[name][0]))
        return len(tokens), tokens, None, None
    if name in D.KERNEL_BODIES:
        tokens = D.KERNEL_BODIES[name][1]
        return len(tokens), tokens, None, None
    if name in D.TOKENS:
        return len(D.TOKENS[name]), D.TOKENS[name], None, None
    if name in D.RANGES:
        count, lo, hi = D.RANGES[name]
        return count, None, lo, hi
    if name in D.COUNTS:
        return D.COUNTS[name], None, None, None
    return None


class DocumentedTablesTest(unittest.TestCase):
    def test_the_tables_add_up_to_the_documented_totals(self):
        for group, lo, hi, functions, points in D.GROUPS:
            with self.subTest(group):
                names = [n for n in set(D.RANGES) | set(D.COUNTS) | set(D.TOKENS) | set(D.KERNEL_BODIES)
                         if lo <= n < hi]
                self.assertEqual(len(names), functions)
                self.assertEqual(sum(expectation(n, added=False)[0] for n in names), points)

    def test_a_mend_keeps_the_documented_points_and_adds_to_them(self):
        for name, (tokens, reason) in D.ADDED.items():
            with self.subTest("VideDOZU_func_%08X" % name):
                self.assertTrue(reason)
                documented = D.TOKENS.get(name)
                if documented is not None:
                    self.assertLess(set(documented), set(tokens))


class ShippedImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = shipped_program()

    def test_every_function_has_the_points_the_documents_give(self):
        p = self.program
        self.assertTrue(p.functions, "the image holds functions")
        for fn in p.functions:
            name = p.key(fn.entry)
            with self.subTest("VideDOZU_func_%08X" % name):
                expected = expectation(name)
                self.assertIsNotNone(expected, "no documented resume points: give them in documented_resume_points.py, "
                                               "or in ADDED with the reason")
                count, exact, lo, hi = expected
                tokens = sorted(p.token(r) for r in fn.resumes)
                self.assertEqual(len(tokens), count, ["0x%08X" % t for t in tokens])
                if exact is not None:
                    self.assertEqual(tokens, sorted(exact))
                if lo is not None:
                    self.assertEqual((tokens[0], tokens[-1]), (lo, hi))

    def test_kernel_bodies_cover_their_documented_ranges(self):
        p = self.program
        for fn in p.functions:
            name = p.key(fn.entry)
            if name in D.KERNEL_BODIES:
                with self.subTest("VideDOZU_func_%08X" % name):
                    self.assertEqual(p.key(fn.end), D.KERNEL_BODIES[name][0])
                    for r in fn.resumes:
                        self.assertEqual(p.token(r) - 0xBFC1DFD4, p.key(r), "a fragment's token names its row")
                        self.assertTrue(fn.entry <= p.key(r) < p.key(fn.end), "inside its body")

    def test_the_entries_without_code_are_the_documented_stubs(self):
        p = self.program
        self.assertEqual({p.key(s) for s in p.stubs}, STUBS)
        for s in p.stubs:
            if s in D.KERNEL_BODIES:
                self.assertEqual(D.KERNEL_BODIES[s], (s + 4, ()), "a stub covers its one word")


if __name__ == "__main__":
    unittest.main()
