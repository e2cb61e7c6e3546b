"""A backtrace into generated code can be read: the program's compiled BIOS functions resolve, as a crash
report's module offsets are resolved, to the function's name and a line of the generated part that holds it.
Generated code is compiled with line tables only; this keeps it from losing them."""

import os
import re
import subprocess
import unittest


class GeneratedLinesTest(unittest.TestCase):
    def test_generated_functions_resolve_to_their_name_and_line(self):
        program = os.environ.get("KV_PROGRAM")
        if not program or os.environ.get("KV_DEBUG_INFO") != "1":
            self.skipTest("a build without debug information")
        symbols = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True,
                                 check=True).stdout
        functions = [(int(address, 16), name) for address, kind, name in
                     (line.split() for line in symbols.splitlines() if line.count(" ") == 2)
                     if kind in "Tt" and "VideDOZU_func_" in name]
        self.assertGreater(len(functions), 100, "the program holds the compiled BIOS")
        functions.sort()
        for address, name in functions[:: len(functions) // 8][:8]:
            with self.subTest(name):
                # With the inlined frames (-i): an address in a runtime helper the function inlines
                # resolves to the helper's header line first, then to the function's own line.
                found = subprocess.run(["addr2line", "-f", "-C", "-i", "-e", program, hex(address + 16)],
                                       capture_output=True, text=True, check=True).stdout.splitlines()
                self.assertIn("VideDOZU_func_", found[-2])
                self.assertRegex(found[-1], r"videdozu_part\d+\.cpp:[1-9][0-9]*")


if __name__ == "__main__":
    unittest.main()
