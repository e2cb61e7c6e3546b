"""The program with the test disc, headless: the project's BIOS boots the disc, start-up arms the text
guard with the compiled text and finds the disc's program equal to it, and the boot program runs its
start-up through to the hand-over to the disc's next program, whose line ends the run. A disc whose EXE
differs in one word of the entry is reported as differing, runs that function in the interpreter and
reaches the same hand-over."""

import os
import subprocess
import sys
import tempfile
import unittest

ENTRY_WORD = 0x801CCBE4 - 0x801C8000 + 2048  # a no-op of the entry's clearing function, in the EXE file
HANDOVER = "tty: kelvarion: the boot program handed over to the test disc's next program\n"
ARMED = "kivrel: text image guard armed (0x801C8000..0x801E0800, compiled text)\n"


class HeadlessBootTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="game-boot-test-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def run_disc(self, cue):
        p = subprocess.run([os.environ["KV_PROGRAM"], "--headless", "--disc", cue, "--memcard-dir", self.dir],
                           cwd=self.dir, capture_output=True, text=True, timeout=120)
        return p.returncode, p.stdout, p.stderr

    def test_the_test_disc_boots_and_hands_over_to_the_next_program(self):
        rc, out, err = self.run_disc(os.environ["KV_TEST_DISC_CUE"])
        self.assertEqual(rc, 0, err)
        self.assertIn(ARMED, out)
        self.assertIn("kivrel: the booted program (disc SCES_904.18) matches the compiled text\n", out)
        self.assertIn("tty: loading cdrom:\\SCES_904.18;1\n", err, "the shell accepted the disc")
        self.assertTrue(err.endswith(HANDOVER), err[-2000:])

    def test_a_disc_with_one_word_changed_runs_interpreted_and_hands_over_the_same(self):
        with open(os.environ["KV_BOOT_PROGRAM_EXE"], "rb") as f:
            exe = bytearray(f.read())
        exe[ENTRY_WORD:ENTRY_WORD + 4] = bytes.fromhex("21000000")  # addu zero, zero, zero
        path = os.path.join(self.dir, "changed.exe")
        with open(path, "wb") as f:
            f.write(exe)
        cue, bin_ = os.path.join(self.dir, "changed.cue"), os.path.join(self.dir, "changed.bin")
        # The test disc's other files too: the changed program loads its entry tables from them.
        files = [arg for entry in os.environ["KV_TEST_DISC_FILES"].split("|") for arg in ("--file", entry)]
        files += [arg for entry in os.environ["KV_TEST_DISC_XA_FILES"].split("|") if entry for arg in ("--xa", entry)]
        subprocess.run([sys.executable, os.environ["KV_TEST_DISC"], "--cue", cue, "--bin", bin_,
                        "--boot", "SCES_904.18=" + path] + files, check=True, timeout=120)
        rc, out, err = self.run_disc(cue)
        self.assertEqual(rc, 0, err)
        self.assertIn(ARMED, out)
        self.assertIn("kivrel: the booted program (disc SCES_904.18) differs from the compiled text", out)
        self.assertTrue(err.endswith(HANDOVER), err[-2000:])


if __name__ == "__main__":
    unittest.main()
