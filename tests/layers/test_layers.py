"""The layer check (scripts/check_layers.sh) against the layer table of docs/ARCHITECTURE.md: the real tree
passes, and on a copy of the tree every include the table forbids is named, one planted include for each
pair of folders the table does not allow, while the includes it allows pass; below the PC side no file
includes the windowing stack."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join("scripts", "check_layers.sh")
TABLE = os.path.join("docs", "ARCHITECTURE.md")
HEADER = re.compile(r"^\|\s*folder\s*\|\s*layer\s*\|\s*may include\s*\|")


def read_table(root):
    """The rows of the layer table, read apart from the script: {folder: (layer, [entries])}."""
    rows = {}
    in_table = False
    with open(os.path.join(root, TABLE)) as f:
        for line in f:
            if HEADER.match(line):
                in_table = True
                continue
            if in_table and not line.startswith("|"):
                break
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if in_table and cells[0].startswith("`"):
                folder = cells[0].strip("`").rstrip("/")
                entries = [e.strip().strip("`") for e in cells[2].split(",") if e.strip()]
                rows[folder] = (cells[1], entries)
    return rows


def include_form(path):
    """How a file of the tree names `path` in an include: runtime headers from runtime/ or runtime/include/,
    the rest from the root."""
    if path.startswith("runtime/include/"):
        return path[len("runtime/include/"):]
    if path.startswith("runtime/"):
        return path[len("runtime/"):]
    return path


def allows(rows, folder, target):
    layer_of = {f: layer for f, (layer, _) in rows.items()}
    to = os.path.dirname(target)
    entries = rows[folder][1]
    return to == folder or target in entries or to + "/" in entries or to in entries or layer_of[to] in entries


def run_check(root):
    result = subprocess.run(["bash", os.path.join(root, SCRIPT), root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def copy_tree(dest):
    """The folders of the table with their sources, the table and the script: all the check reads."""
    for folder in read_table(ROOT):
        src = os.path.join(ROOT, folder)
        os.makedirs(os.path.join(dest, folder), exist_ok=True)
        for name in os.listdir(src):
            if name.endswith((".h", ".cpp", ".c")) and os.path.isfile(os.path.join(src, name)):
                shutil.copy(os.path.join(src, name), os.path.join(dest, folder, name))
    for name in (SCRIPT, TABLE):
        os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
        shutil.copy(os.path.join(ROOT, name), os.path.join(dest, name))


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="layers-test-")
        self.tree = self._dir.name
        copy_tree(self.tree)
        self.rows = read_table(self.tree)

    def tearDown(self):
        self._dir.cleanup()

    def plant(self, folder, target, tag, kind=".cpp", form='"%s"'):
        """A file in `folder` whose one include names `target`; returns its path in the copy."""
        path = os.path.join(folder, "planted_%s%s" % (tag, kind))
        with open(os.path.join(self.tree, path), "w") as f:
            f.write("// planted by the layer test\n#include %s\n" % (form % include_form(target)))
        return path

    def test_the_tree_passes(self):
        rc, out = run_check(ROOT)
        self.assertEqual(rc, 0, out)

    def test_every_pair_the_table_forbids_is_named(self):
        # One header of the table's own in every folder, so that each pair has a target, and one planted
        # include from each folder into each folder the table does not allow it.
        targets = {}
        for folder in self.rows:
            targets[folder] = os.path.join(folder, "planted_target_%s.h" % folder.replace("/", "_"))
            with open(os.path.join(self.tree, targets[folder]), "w") as f:
                f.write("#pragma once\n")
        # From a header and from a source file alike: the contract, for one, is headers only.
        cases = []
        for folder in self.rows:
            for other, target in targets.items():
                if not allows(self.rows, folder, target):
                    for kind in (".h", ".cpp"):
                        cases.append((folder, other, self.plant(folder, target, other.replace("/", "_"), kind)))
        # The table forbids the console's way up and the contract's way out, at least.
        self.assertIn(("runtime/core", "runtime/frontend/pump"), [(a, b) for a, b, _ in cases])
        self.assertIn(("runtime/include", "runtime/core"), [(a, b) for a, b, _ in cases])
        rc, out = run_check(self.tree)
        self.assertEqual(rc, 1, out)
        for folder, other, path in cases:
            with self.subTest(folder=folder, includes=other):
                self.assertIn("%s:2: %s/ " % (path, folder), out)
        self.assertEqual(len([l for l in out.splitlines() if "planted_" in l]), len(cases), out)

    def test_other_spellings_and_folders_outside_the_table_are_named(self):
        os.makedirs(os.path.join(self.tree, "tests", "support"))
        outside = os.path.join("tests", "support", "planted_outside.h")
        open(os.path.join(self.tree, outside), "w").close()
        cases = [
            (self.plant("runtime/core", "runtime/frontend/pump/host_pump.h", "angle", form="<%s>"),
             "may not include runtime/frontend/pump/host_pump.h", "an include in angle brackets"),
            (self.plant("runtime/include", "runtime/core/cycles.h", "angle", ".h", form="<%s>"),
             "may not include runtime/core/cycles.h", "the contract's headers, in angle brackets"),
            (self.plant("runtime/gpu", outside, "outside", ".h"), "which is outside the layer table",
             "a folder the table does not name, such as the tests'"),
        ]
        rc, out = run_check(self.tree)
        self.assertEqual(rc, 1, out)
        for path, message, rule in cases:
            with self.subTest(rule):
                self.assertIn("%s:2: " % path, out)
                self.assertIn(message, [l for l in out.splitlines() if l.startswith(path)][0])

    def test_the_windowing_stack_stays_above_the_console(self):
        # The console builds without a window: SDL2, OpenGL and EGL belong to the PC side and the programs.
        refused = [
            ("runtime/gpu", "<SDL.h>", "the GPU, in angle brackets"),
            ("runtime/core", '"SDL_video.h"', "the machine's state, quoted"),
            ("runtime/renderer_sw", "<GL/gl.h>", "the software renderer, OpenGL"),
            ("runtime/framegen", "<EGL/egl.h>", "a service, EGL"),
            ("runtime/platform", "<imgui.h>", "the host services, Dear ImGui"),
        ]
        allowed = [("runtime/renderer_gl", "<GL/gl.h>"), ("runtime/frontend/present", "<SDL.h>"),
                   ("startup", "<SDL.h>")]
        paths = []
        for i, (folder, header, rule) in enumerate(refused):
            paths.append((self.plant_system(folder, header, "window%d" % i), header, rule))
        for i, (folder, header) in enumerate(allowed):
            self.plant_system(folder, header, "window_allowed%d" % i)
        rc, out = run_check(self.tree)
        self.assertEqual(rc, 1, out)
        for path, header, rule in paths:
            with self.subTest(rule):
                self.assertIn("%s:2: " % path, out)
                self.assertIn("include the windowing stack", [l for l in out.splitlines() if l.startswith(path)][0])
        self.assertNotIn("window_allowed", out)

    def plant_system(self, folder, header, tag):
        """A file in `folder` whose one include names `header` as written (a system header, outside the tree)."""
        path = os.path.join(folder, "planted_%s.cpp" % tag)
        with open(os.path.join(self.tree, path), "w") as f:
            f.write("// planted by the layer test\n#include %s\n" % header)
        return path

    def test_what_the_table_allows_passes(self):
        cases = [
            ("runtime/core", "runtime/include/psx_cpu.h", "a console folder may include the contract"),
            ("runtime/execution", "runtime/gpu/gp0.h", "execution includes the console's folders below it"),
            ("runtime/devices", "runtime/core/cycles.h", "the devices include the machine's state"),
            ("launcher", "runtime/core/crc32.h", "a single header a row names"),
            ("runtime/netplay", "runtime/config/disc_expectations.h", "the disc expectations netplay checks"),
            ("startup", "runtime/frontend/pump/host_pump.h", "start-up builds the session from every layer"),
        ]
        for i, (folder, target, rule) in enumerate(cases):
            self.assertTrue(allows(self.rows, folder, target), rule)
            self.plant(folder, target, "allowed%d" % i)
        rc, out = run_check(self.tree)
        self.assertEqual(rc, 0, out)

    def test_faults_of_the_table_stop_the_check(self):
        cases = [
            ("a folder of the runtime without a row", lambda: self.add_source("runtime/fresh/fresh.cpp"),
             "runtime/fresh/ holds sources but has no row in the layer table"),
            ("a row for a folder that moved", lambda: shutil.rmtree(os.path.join(self.tree, "runtime", "spu")),
             "the layer table names runtime/spu/, which is not in the tree"),
            ("a folder of sources outside the runtime without a row",
             lambda: self.edit_table("| `bios/` | console |", None),
             "bios/ holds sources but has no row in the layer table"),
            ("a line of the table that is no row", lambda: self.edit_table("| `game_text/` | console |",
                                                                        "| game_text/ | console |"),
             "is in the layer table but is no row of it"),
            ("an entry that names nothing", lambda: self.edit_table("`runtime/devices/`, `runtime/widescreen/` |",
                                                                   "`runtime/devices/`, `runtime/widescreenx/` |"),
             'allows "runtime/widescreenx/", which is no layer, folder or header'),
            ("no table at all", lambda: self.edit_table("| folder | layer | may include |", "| folder | may include |"),
             "no layer table"),
        ]
        for name, fault, message in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                fault()
                rc, out = run_check(self.tree)
                self.assertEqual(rc, 2, out)
                self.assertIn(message, out)

    def add_source(self, path):
        os.makedirs(os.path.dirname(os.path.join(self.tree, path)), exist_ok=True)
        with open(os.path.join(self.tree, path), "w") as f:
            f.write("int fresh;\n")

    def edit_table(self, old, new):
        """Replaces `old` in the copy's table by `new`, or drops the line that holds `old` when `new` is None."""
        path = os.path.join(self.tree, TABLE)
        with open(path) as f:
            text = f.read()
        self.assertIn(old, text)
        if new is None:
            text = "\n".join(line for line in text.split("\n") if old not in line)
        else:
            text = text.replace(old, new, 1)
        with open(path, "w") as f:
            f.write(text)


if __name__ == "__main__":
    unittest.main()
