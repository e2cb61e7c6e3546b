"""The build's check of the window's head (game_text/head_check.py): the build's EXE passes it, and an
EXE whose head words differ stops it with what differs (a reserved word made plain changes the count of
reserved words and the rows and block starts that followed from it)."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game_text", "head_check.py")
LOAD = 0x801C8000


def run_check(exe, entries, stamp):
    return subprocess.run([sys.executable, CHECK, exe, entries, stamp], capture_output=True, text=True,
                          timeout=120)


class HeadCheckTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="head-check-test-")
        self.dir = self._dir.name
        with open(os.environ["KV_BOOT_PROGRAM_EXE"], "rb") as f:
            self.exe = bytearray(f.read())
        self.entries = os.environ["KV_BOOT_PROGRAM_ENTRIES"]

    def tearDown(self):
        self._dir.cleanup()

    def check(self, exe):
        path = os.path.join(self.dir, "boot.exe")
        with open(path, "wb") as f:
            f.write(exe)
        stamp = os.path.join(self.dir, "stamp")
        return run_check(path, self.entries, stamp), os.path.exists(stamp)

    def test_the_builds_head_passes(self):
        p, stamped = self.check(self.exe)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertTrue(stamped)

    def test_a_changed_head_word_stops_the_build_with_what_differs(self):
        at = 2048 + 0x801C8630 - LOAD  # the fourth function's first word, reserved
        self.exe[at:at + 4] = (0x00852021).to_bytes(4, "little")  # addu a0, a0, a1
        p, stamped = self.check(self.exe)
        self.assertEqual(p.returncode, 1)
        self.assertFalse(stamped)
        self.assertIn("head_check: 51 reserved words, not 52", p.stderr)
        self.assertIn("head_check: 0x801C8630 owns 3 rows, not 4", p.stderr)
        self.assertIn("head_check: 0x801C8630 has 140 block starts, not 141", p.stderr)


if __name__ == "__main__":
    unittest.main()
