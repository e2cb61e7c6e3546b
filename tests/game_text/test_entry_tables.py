"""The entry-table writer (game_text/entry_tables.py): the three files it writes for items of chosen sizes
(each entry's length in words and sector offset, the data items after the sectors the loader reads for
the table, the stream items from the stream file's first sector), and a command line whose item cannot
be read (nothing written, one message). That the loader reads the tables is shown by
entry_tables_test.cpp."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game_text", "entry_tables.py")
SECTOR = 2048


def words(data, count):
    return list(struct.unpack_from("<%dI" % count, data))


class EntryTablesTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="entry-tables-test-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def item(self, name, size):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(bytes((i * 7 + size) & 0xFF for i in range(size)))
        return path

    def run_tool(self, *items):
        out = [os.path.join(self.dir, n) for n in ("DATA.BIN", "XA.TBL", "XA.BIN")]
        p = subprocess.run([sys.executable, TOOL, "--data-table", out[0], "--stream-table", out[1],
                            "--stream-file", out[2]] + list(items), capture_output=True, text=True)
        return p, out

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_the_tables_give_each_items_length_and_first_sector(self):
        sizes = [5, 0, SECTOR, SECTOR + 1]
        data = [self.item("d%d" % i, s) for i, s in enumerate(sizes)]
        stream = [self.item("s0", 3 * SECTOR), self.item("s1", 10)]
        p, out = self.run_tool(*[a for d in data for a in ("--data", d)], *[a for s in stream for a in ("--stream", s)])
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        table, stream_table, stream_file = (self.read(o) for o in out)
        self.assertEqual(words(table, 10), [0, 4, 2, 1, 0, 2, SECTOR // 4, 3, SECTOR // 4 + 1, 4])
        self.assertEqual(len(table), 6 * SECTOR, "the table's sector, then 1 + 1 + 1 + 2 for the items")
        for path, sector in zip(data, (1, 2, 3, 4)):
            item = self.read(path)
            self.assertEqual(table[sector * SECTOR:sector * SECTOR + len(item)], item)
        self.assertEqual(stream_table, struct.pack("<6I", 0, 2, 3 * SECTOR // 4, 0, 3, 3))
        self.assertEqual(stream_file[:3 * SECTOR], self.read(stream[0]))
        self.assertEqual(stream_file[3 * SECTOR:], self.read(stream[1]) + bytes(SECTOR - 10))

    def test_a_table_of_256_entries_leaves_two_sectors_before_its_first_item(self):
        one = self.item("one", 4)
        p, out = self.run_tool(*["--data", one] * 256)
        self.assertEqual(p.returncode, 0, p.stderr)
        table = self.read(out[0])
        self.assertEqual(words(table, 4), [0, 256, 1, 2])
        self.assertEqual(table[2 * SECTOR:2 * SECTOR + 4], self.read(one))

    def test_xa_stream_items_count_their_raw_sectors_and_2048_bytes_a_sector(self):
        raw = []
        for name, sectors in (("x0", 3), ("x1", 1)):
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(bytes([sectors]) * (2336 * sectors))
            raw.append(path)
        p, out = self.run_tool("--stream", raw[0], "--stream", raw[1], "--xa")
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        self.assertEqual(self.read(out[1]), struct.pack("<6I", 0, 2, 3 * SECTOR // 4, 0, SECTOR // 4, 3))
        self.assertEqual(self.read(out[2]), self.read(raw[0]) + self.read(raw[1]), "the sectors as they are")
        p, out = self.run_tool("--stream", self.item("part", 2336 + 5), "--xa")
        self.assertEqual(p.returncode, 1)
        self.assertIn("not a whole number of 2336-byte sectors", p.stderr)

    def test_no_items_give_empty_tables(self):
        p, out = self.run_tool()
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.read(out[0]), struct.pack("<2I", 0, 0) + bytes(SECTOR - 8))
        self.assertEqual(self.read(out[1]), struct.pack("<2I", 0, 0))
        self.assertEqual(self.read(out[2]), b"")

    def test_an_item_that_cannot_be_read_writes_nothing(self):
        p, out = self.run_tool("--data", os.path.join(self.dir, "missing"))
        self.assertEqual(p.returncode, 1)
        self.assertTrue(p.stderr.startswith("entry_tables: cannot read "), p.stderr)
        self.assertEqual(p.stderr.count("\n"), 1)
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
