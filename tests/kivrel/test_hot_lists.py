"""The hot lists the build compiles the BIOS and the game text with name only functions those modules
define: a list older than its listings leaves a function that runs hot in a cold part, and this is where
that shows (write the lists again with scripts/hot_functions.sh)."""

import os
import re
import unittest

from kvgen.hot import read_hot_file

# The declaration of a generated function, whatever it takes.
DECLARED = re.compile(r"^(?:\w+ )*(?:void|u32) (\w+)\(CPUState\* cpu", re.M)


class HotListsTest(unittest.TestCase):
    def test_every_name_of_a_hot_list_is_a_function_of_its_module(self):
        pairs = os.environ.get("KV_HOT_LISTS")
        if not pairs:
            self.skipTest("KV_HOT_LISTS names no list (the build's test sets it)")
        for pair in pairs.split(","):
            hot_list, decls = pair.split("=")
            with self.subTest(hot_list):
                with open(decls) as f:
                    declared = set(DECLARED.findall(f.read()))
                names = read_hot_file(hot_list)
                self.assertTrue(names, "an empty list would leave every function cold")
                self.assertEqual(sorted(names - declared), [])


if __name__ == "__main__":
    unittest.main()
