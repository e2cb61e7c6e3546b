"""scripts/format.sh: the tree keeps its one format, and --check names a file that leaves it, changing nothing."""

import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "format.sh")
SAMPLE = os.path.join(ROOT, "runtime", "devices", "timers.cpp")


def run(*args):
    result = subprocess.run(["bash", SCRIPT, *args], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class FormatTest(unittest.TestCase):
    def test_the_tree_is_in_its_format(self):
        rc, out = run("--check")
        self.assertEqual(rc, 0, out)

    def test_a_mis_indented_line_is_named_and_left_as_it_is(self):
        with tempfile.TemporaryDirectory(prefix="format-test-") as folder:
            good = os.path.join(folder, "good.cpp")
            bad = os.path.join(folder, "bad.cpp")
            shutil.copy(SAMPLE, good)
            with open(SAMPLE) as f:
                lines = f.read().split("\n")
            # One indented line of a body, moved one space further in.
            at = next(i for i, line in enumerate(lines) if line.startswith("    ") and line.strip())
            lines[at] = " " + lines[at]
            text = "\n".join(lines)
            with open(bad, "w") as f:
                f.write(text)
            rc, out = run("--check", good, bad)
            self.assertEqual(rc, 1, out)
            self.assertIn(bad, out)
            self.assertNotIn(good, out)
            with open(bad) as f:
                self.assertEqual(f.read(), text, "--check changed the file")
            rc, out = run(bad)
            self.assertEqual(rc, 0, out)
            rc, out = run("--check", bad)
            self.assertEqual(rc, 0, out)

    def test_an_unknown_option_a_missing_file_or_another_language_is_a_usage_fault(self):
        script = os.path.join(ROOT, "scripts", "test.sh")
        with open(script) as f:
            before = f.read()
        for args, message in ((["--fix"], "unknown option --fix"), (["no/such/file.cpp"], "is not a file"),
                              ([script], "is not a C or C++ file")):
            with self.subTest(args=args):
                rc, out = run(*args)
                self.assertEqual(rc, 2, out)
                self.assertIn(message, out)
        with open(script) as f:
            self.assertEqual(f.read(), before, "a script given to format.sh was changed")

    def test_clang_format_failing_on_its_own_is_a_set_up_fault_not_a_pass(self):
        with tempfile.TemporaryDirectory(prefix="format-test-") as root:
            os.mkdir(os.path.join(root, "scripts"))
            script = os.path.join(root, "scripts", "format.sh")
            shutil.copy(SCRIPT, script)
            with open(os.path.join(root, ".clang-format"), "w") as f:
                f.write("BasedOnStyle: [\n")
            sample = os.path.join(root, "sample.cpp")
            shutil.copy(SAMPLE, sample)
            result = subprocess.run(["bash", script, "--check", sample], capture_output=True, text=True)
            self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
            self.assertIn("clang-format failed", result.stderr)


if __name__ == "__main__":
    unittest.main()
