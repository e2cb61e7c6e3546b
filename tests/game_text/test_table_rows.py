"""The dispatch rows of the compiled game text as a whole, read from the tables the generator wrote and the
entry list the listings gave: every documented row is there under its documented function's name, no
other row is (the rows a mend adds apart, each with its reason in documented_rows.ADDED), no stub has a
row, and every entry has one code range. A row missing or too many is named with its address, the function
that holds it and the listing that writes that function, so a fault points at the file to mend."""

import os
import re
import unittest

import documented_rows as D

ROW = re.compile(r"\{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u, (\d+), (\d+), (\w+)\}")
# The functions whose documents leave the return points of their calls to the code get a row at every
# return point the generator finds in them: 69 rows, where the documents' total of 2,943 points leaves 56
# for them (the other 2,887 are listed or counted function by function).
RETURN_ROWS_OVER_THE_TOTAL = 13

RANGE = re.compile(r"\{0x([0-9A-F]{8})u, 0x([0-9A-F]+)u\}")


def read_tables(path):
    """(rows, ranges) of a generated tables file: rows as (address, resume PC, first range, range count,
    function name), ranges as (start, length), in table order."""
    with open(path) as f:
        text = f.read()
    ranges_at = text.index("k_psx_game_code_ranges[]")
    rows_at = text.index("k_psx_game_dispatch[]")
    index_at = text.index("k_psx_game_dispatch_index[")
    ranges = [(int(a, 16), int(n, 16)) for a, n in RANGE.findall(text[ranges_at:rows_at])]
    rows = [(int(a, 16), int(r, 16), int(first), int(count), name)
            for a, r, first, count, name in ROW.findall(text[rows_at:index_at])]
    return rows, ranges


def read_listings(path):
    """(listing of each function and alias label, stubs) from an entry list: the build writes each
    listing's directives under a comment line naming it."""
    listing, of, stubs = "?", {}, set()
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "#" and len(words) == 2 and words[1].endswith(".S"):
                listing = words[1]
            elif words[0] == "function":
                of[int(words[1], 0)] = listing
            elif words[0] == "alias":
                for label in words[3:]:
                    if label.startswith("0x"):
                        of[int(label, 0)] = listing
            elif words[0] == "stub":
                stubs.add(int(words[1], 0))
    return of, stubs


def documented():
    """address -> the documented function entry that holds its row (an entry holds its own)."""
    holder = {}
    for entry, _end, resumes in D.FUNCTIONS:
        holder[entry] = entry
        if isinstance(resumes, tuple):
            for address in resumes:
                holder[address] = entry
    for entry, (added, _reason) in D.ADDED.items():
        for address in added:
            holder[address] = entry
    return holder


def row_faults(rows, ranges, listings, stubs):
    """The faults of a table's rows against the documents, one message each."""
    holder = documented()
    counted = {entry: resumes for entry, _end, resumes in D.FUNCTIONS if isinstance(resumes, int)}
    unlisted_returns = {entry: end for entry, end, _r in D.FUNCTIONS if entry in D.RETURNS_UNLISTED}
    faults, seen, held = [], set(), {}

    def where(entry):
        return "func_%08X in %s" % (entry, listings.get(entry, "no listing"))

    for address, resume_pc, first, count, name in rows:
        entry = int(name[5:], 16) if re.fullmatch(r"func_[0-9A-F]{8}", name) else None
        if address in seen:
            faults.append("0x%08X has two rows" % address)
        seen.add(address)
        if address in stubs:
            faults.append("the stub 0x%08X has a row (%s)" % (address, name))
        if entry is None:
            faults.append("0x%08X's row calls %s, not a function of the text" % (address, name))
            continue
        if count != 1 or first >= len(ranges):
            faults.append("0x%08X's row names %d code ranges from %d" % (address, count, first))
        if resume_pc == 0:
            if entry != address:
                faults.append("the entry row 0x%08X calls %s" % (address, name))
            if holder.get(address) != address:
                faults.append("0x%08X has an entry row (%s), the documents give no entry there"
                              % (address, where(entry)))
            continue
        if resume_pc != address:
            faults.append("the resume row 0x%08X carries resume PC 0x%08X" % (address, resume_pc))
        held.setdefault(entry, set()).add(address)
        want = holder.get(address)
        if want == entry:
            continue
        if entry in counted or (entry in unlisted_returns and entry < address < unlisted_returns[entry]):
            continue  # the documents give only a number of rows, or leave the call returns to the code
        if want is None:
            faults.append("0x%08X has a row the documents do not give (%s)" % (address, where(entry)))
        else:
            faults.append("0x%08X's row is held by %s, the documents give it to func_%08X"
                          % (address, where(entry), want))
    for address, entry in sorted(holder.items()):
        if address not in seen:
            faults.append("0x%08X has no row (%s)" % (address, where(entry)))
    for entry, number in sorted(counted.items()):
        number += len(D.ADDED.get(entry, ((), ""))[0])
        if len(held.get(entry, ())) != number:
            faults.append("%s has %d resume rows, the documents give %d"
                          % (where(entry), len(held.get(entry, ())), number))
    return faults


class TableRows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows, cls.ranges = read_tables(os.environ["KV_GAME_TEXT_TABLES"])
        cls.listings, cls.stubs = read_listings(os.environ["KV_BOOT_PROGRAM_ENTRIES"])

    def test_every_documented_row_is_there_under_its_function_and_no_other(self):
        faults = row_faults(self.rows, self.ranges, self.listings, self.stubs)
        self.assertEqual(faults, [], "\n".join(faults[:40]))

    def test_the_counts_are_the_documented_ones_and_the_mends_rows_apart(self):
        added = sum(len(rows) for rows, _reason in D.ADDED.values())
        entries = [row for row in self.rows if row[1] == 0]
        self.assertEqual(len(entries), D.DOCUMENTED_ENTRIES)
        resumes = len(self.rows) - len(entries) - added - RETURN_ROWS_OVER_THE_TOTAL
        self.assertEqual(resumes, D.DOCUMENTED_RESUME_POINTS)
        self.assertEqual(len(entries) + resumes, 3825)
        self.assertEqual(len(self.ranges), D.DOCUMENTED_ENTRIES)
        self.assertEqual(sorted(row[2] for row in entries), list(range(len(self.ranges))))

    def test_a_table_of_its_own_shows_each_kind_of_fault(self):
        # The start-up's clearing loop with its two rows, then one fault each.
        listings = {0x801CCBB8: "boot_main.S"}
        good = [(0x801CCBB8, 0, 0, 1, "func_801CCBB8"), (0x801CCBC8, 0x801CCBC8, 0, 1, "func_801CCBB8"),
                (0x801CCBDC, 0x801CCBDC, 0, 1, "func_801CCBB8")]
        ranges = [(0x801CCBB8, 0x40)]
        missing = row_faults(good, ranges, listings, set())
        self.assertNotIn("0x801CCBC8 has no row (func_801CCBB8 in boot_main.S)", missing)
        self.assertIn("0x801CCBB0 has no row (func_801CCBB0 in no listing)", missing)
        cases = [
            ("a row missing", good[:2], set(), "0x801CCBDC has no row (func_801CCBB8 in boot_main.S)"),
            ("a row too many", good + [(0x801CCBD0, 0x801CCBD0, 0, 1, "func_801CCBB8")], set(),
             "0x801CCBD0 has a row the documents do not give (func_801CCBB8 in boot_main.S)"),
            ("a row under another function", good[:2] + [(0x801CCBDC, 0x801CCBDC, 0, 1, "func_801CCBB0")],
             set(), "0x801CCBDC's row is held by func_801CCBB0 in no listing, the documents give it to "
             "func_801CCBB8"),
            ("a stub with a row", good, {0x801CCBC8}, "the stub 0x801CCBC8 has a row (func_801CCBB8)"),
            ("an entry row under another name", [(0x801CCBB8, 0, 0, 1, "func_801CCBB0")] + good[1:], set(),
             "the entry row 0x801CCBB8 calls func_801CCBB0"),
        ]
        for rule, rows, stubs, fault in cases:
            with self.subTest(rule):
                self.assertIn(fault, row_faults(rows, ranges, listings, stubs))


if __name__ == "__main__":
    unittest.main()
