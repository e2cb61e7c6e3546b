"""The disc-set recorder: a multi-disc set written into a game.toml's [game] discs, the rest of the file kept
byte for byte, and a file it cannot parse or rewrite safely left alone."""

import os
import stat
import subprocess
import sys
import tomllib
import unittest

from kivrel_words import Workspace

DISC_SET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kivrel", "tools",
                        "new_project_layout", "update_disc_set.py")


class DiscSetTest(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()

    def tearDown(self):
        self.ws.close()

    def record(self, text, *discs):
        path = self.ws.file("game.toml", text)
        p = subprocess.run([sys.executable, DISC_SET, "--game-toml", path] + list(discs), capture_output=True,
                           text=True)
        with open(path) as f:
            return p.returncode, f.read(), p.stderr

    def test_discs_are_written_in_order_and_the_rest_kept_byte_for_byte(self):
        before = ('# the game\n[game]\ntitle = "K" # name\ndiscs = [\n  "old1", # first\n  "old]2",\n]  # set\n'
                  'other = 1\n\n[video]\nx = "[game]"\n')
        rc, after, err = self.record(before, "a.cue", "b.cue", "c.cue")
        self.assertEqual(rc, 0, err)
        self.assertEqual(after, before.replace('discs = [\n  "old1", # first\n  "old]2",\n]',
                                               'discs = ["a.cue", "b.cue", "c.cue"]'))

    def test_a_table_is_added_or_the_key_inserted_where_missing(self):
        for before, after in (("x = 1", 'x = 1\n\n[game]\ndiscs = ["a"]\n'),
                              ("[game]\ntitle = 1\n", '[game]\ndiscs = ["a"]\ntitle = 1\n'),
                              ("", '\n[game]\ndiscs = ["a"]\n')):
            with self.subTest(before):
                rc, text, err = self.record(before, "a")
                self.assertEqual(rc, 0, err)
                self.assertEqual(text, after)

    def test_quotes_and_backslashes_round_trip(self):
        discs = ['C:\\games\\disc "one".cue', "tab\there", "plain"]
        rc, text, err = self.record("[game]\n", *discs)
        self.assertEqual(rc, 0, err)
        self.assertEqual(tomllib.loads(text)["game"]["discs"], discs)

    def test_a_file_it_cannot_parse_or_rewrite_is_left_alone_with_exit_1(self):
        for before in ("[game\n", "game = 3\n", "[game]\ndiscs = 1 2\n"):
            with self.subTest(before):
                rc, text, err = self.record(before, "a")
                self.assertEqual(rc, 1)
                self.assertEqual(text, before)
                self.assertIn("update_disc_set:", err)

    def test_the_files_permissions_are_kept(self):
        path = self.ws.file("game.toml", "[game]\n")
        os.chmod(path, 0o644)
        subprocess.run([sys.executable, DISC_SET, "--game-toml", path, "a"], check=True)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o644)


if __name__ == "__main__":
    unittest.main()
