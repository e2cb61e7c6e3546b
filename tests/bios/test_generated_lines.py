"""A backtrace into generated code can be read: the program's compiled BIOS and game text functions resolve, as
a crash report's module offsets are resolved, to the function's name and a line of the generated part that
holds it, a hot or a cold one. Generated code is compiled with line tables only; this keeps it from losing
them."""

import os
import subprocess
import unittest

# Per kind of generated code in the program: what its function names hold and the parts they are written to.
KINDS = (
    ("the BIOS", lambda name: "VideDOZU_func_" in name, r"videdozu_(part|cold)\d+\.cpp:[1-9][0-9]*"),
    ("the game text", lambda name: "func_80" in name and "VideDOZU" not in name,
     r"game_text_(part|cold)\d+\.cpp:[1-9][0-9]*"),
)


class GeneratedLinesTest(unittest.TestCase):
    def test_generated_functions_resolve_to_their_name_and_line(self):
        program = os.environ.get("KV_PROGRAM")
        if not program or os.environ.get("KV_DEBUG_INFO") != "1":
            self.skipTest("a build without debug information")
        symbols = subprocess.run(["nm", "--defined-only", "-S", program], capture_output=True, text=True,
                                 check=True).stdout
        # address size kind name; a function's cold split part (name.cold) is not the function.
        defined = [(int(address, 16), int(size, 16), name) for address, size, kind, name in
                   (line.split() for line in symbols.splitlines() if line.count(" ") == 3)
                   if kind in "Tt" and "." not in name]
        for kind, is_generated, line in KINDS:
            functions = sorted(entry for entry in defined if is_generated(entry[2]))
            self.assertGreater(len(functions), 100, f"the program holds the compiled code of {kind}")
            for address, size, name in functions[:: len(functions) // 8][:8]:
                with self.subTest(kind=kind, function=name):
                    # With the inlined frames (-i): an address in a runtime helper the function inlines
                    # resolves to the helper's header line first, then to the function's own line. The
                    # middle of the function, as a crash inside it would be.
                    found = subprocess.run(["addr2line", "-f", "-C", "-i", "-e", program,
                                            hex(address + size // 2)],
                                           capture_output=True, text=True, check=True).stdout.splitlines()
                    self.assertIn(demangled(name), found[-2])
                    self.assertRegex(found[-1], line)


def demangled(name):
    return subprocess.run(["c++filt", name], capture_output=True, text=True, check=True).stdout.split("(")[0]


if __name__ == "__main__":
    unittest.main()
