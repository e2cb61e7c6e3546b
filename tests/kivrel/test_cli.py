"""The generator as a program: its JSON progress lines, its output files, and bad input reported as
one "error" line with a non-zero exit code, never as a Python traceback."""

import json
import os
import struct
import subprocess
import sys
import unittest
import zlib

from kivrel_words import NOP, Workspace, addiu, jr, write_image

CLI = os.path.join(os.path.dirname(__file__), "..", "..", "kivrel", "kivrel_cli.py")


def run(*args):
    p = subprocess.run([sys.executable, CLI] + list(args), capture_output=True, text=True, timeout=120)
    lines = [json.loads(line) for line in p.stdout.splitlines()]
    return p.returncode, lines, p.stdout, p.stderr


def exe_image(text, load=0x80010000, pc=0x80010000, size=None):
    header = bytearray(2048)
    header[:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, pc, 0, load, len(text) if size is None else size)
    return bytes(header) + text


class CliTest(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.words = [addiu("v0", "zero", 5), jr("ra"), NOP]

    def tearDown(self):
        self.ws.close()

    def compile(self, image, *extra, form="bios", entries="function 0x80010000\n"):
        entry_file = self.ws.file("entries.txt", entries)
        return run("compile", "--image", image, "--entries", entry_file, "--form", form,
                   "--out", os.path.join(self.ws.path, "out"), "--name", "mod", *extra)

    def assert_error(self, result, *phrases, code=1):
        rc, lines, stdout, stderr = result
        self.assertEqual(rc, code, stdout)
        self.assertNotIn("Traceback", stdout + stderr)
        self.assertEqual(stderr, "")
        self.assertEqual(lines[-1]["event"], "error", stdout)
        for phrase in phrases:
            self.assertIn(phrase, lines[-1]["message"])

    def test_progress_lines_are_json_with_exact_keys_and_end_in_a_result(self):
        image = write_image(self.ws.path, self.words)
        rc, lines, stdout, _ = self.compile(image, "--base", "0x80010000", "--parts", "2")
        self.assertEqual(rc, 0, stdout)
        self.assertIn('{"event":"phase","phase":"load",', stdout, "keys and values with no blanks")
        phases = [l for l in lines if l["event"] == "phase"]
        self.assertTrue(all(isinstance(l["pct"], float) and 0 <= l["pct"] <= 1 for l in phases))
        self.assertEqual(lines[-1]["event"], "result")
        out = os.path.join(self.ws.path, "out")
        self.assertEqual(sorted(os.listdir(out)), ["mod_decls.h", "mod_part0.cpp", "mod_part1.cpp", "mod_tables.cpp"])

    def test_overlay_form_writes_a_manifest_of_each_function_and_its_words(self):
        words = self.words + [addiu("v0", "zero", 7), jr("ra"), NOP]
        image = write_image(self.ws.path, words)
        rc, _, stdout, _ = self.compile(image, "--base", "0x80010000", form="overlay",
                                        entries="function 0x80010000\nfunction 0x8001000C\n")
        self.assertEqual(rc, 0, stdout)
        out = os.path.join(self.ws.path, "out")
        self.assertIn("mod.ranges", os.listdir(out))
        with open(os.path.join(out, "mod.ranges")) as f:
            records = [line.split() for line in f if not line.startswith("#")]
        data = struct.pack("<%dI" % len(words), *words)
        self.assertEqual(records, [["F", "80010000", "%08X" % zlib.crc32(data[:12])], ["R", "80010000", "C"],
                                   ["F", "8001000C", "%08X" % zlib.crc32(data[12:])], ["R", "8001000C", "C"]])
        with open(os.path.join(out, "mod_decls.h")) as f:
            decls = f.read()
        self.assertIn('#include "psx_overlay_module.h"', decls)
        self.assertIn("PSX_OVERLAY_EXPORT void func_8001000C(CPUState* cpu);", decls)

    def test_overlay_form_has_no_copied_code(self):
        image = write_image(self.ws.path, self.words)
        self.assert_error(self.compile(image, "--base", "0x80010000", form="overlay",
                                       entries="function 0x80010000\ncopy 0x80020000 0x80010000 12\n"),
                          "the overlay form has no copied code")

    def test_quiet_run_prints_only_its_result(self):
        image = write_image(self.ws.path, self.words)
        rc, lines, _, _ = self.compile(image, "--base", "0x80010000", "--quiet")
        self.assertEqual(rc, 0)
        self.assertEqual([l["event"] for l in lines], ["result"])

    def test_exe_entry_point_is_a_function_when_the_list_names_none(self):
        text = struct.pack("<3I", *self.words)
        image = self.ws.file("game.exe", exe_image(text))
        rc, lines, stdout, _ = self.compile(image, entries="# nothing but the executable's entry\n")
        self.assertEqual(rc, 0, stdout)
        with open(os.path.join(self.ws.path, "out", "mod_decls.h")) as f:
            decls = f.read()
        self.assertIn("void VideDOZU_func_00010000(CPUState* cpu);", decls)

    def test_game_window_is_the_entry_lists_and_stubs_have_no_rows(self):
        text = struct.pack("<8I", *(self.words + [NOP] * 5))
        data = exe_image(text)
        image = self.ws.file("game.exe", data)
        entries = "function 0x80010000 end 0x8001000C\nstub 0x80010010\nwindow 0x80010000 28 9\n"
        rc, _, stdout, _ = self.compile(image, form="game", entries=entries)
        self.assertEqual(rc, 0, stdout)
        with open(os.path.join(self.ws.path, "out", "mod_tables.cpp")) as f:
            tables = f.read()
        with open(os.path.join(self.ws.path, "out", "mod_part0.cpp")) as f:
            code = f.read()
        self.assertIn("psx_unknown_dispatch(cpu, 0x80010010u, 0x10010u)", code, "the stub is a function")
        self.assertNotIn("0x80010010u, 0x00000000u", tables, "but has no row")
        self.assertIn("k_psx_game_dispatch_index[9] = {", tables)
        crc = zlib.crc32(data) & 0xFFFFFFFF
        self.assertIn("k_psx_game_text_image, 0x80010000u, 32, 0x%08Xu, \"" % crc, tables,
                      "the text and the facts of the whole file")
        for window, phrase in (("window 0x80010004 28 9\n", "outside the window"),
                               ("window 0x80010000 28 6\n", "cannot cover"),
                               ("window 0x80010000 28\n", "expected 'window LOW SPAN INDEX'")):
            with self.subTest(window):
                self.assert_error(self.compile(image, form="game", entries="function 0x80010000\n" + window), phrase)

    def test_corrupt_and_truncated_images(self):
        text = struct.pack("<3I", *self.words)
        cases = [
            ("truncated exe text", exe_image(text, size=0x1000), ["exe"], ["truncated", "4096 bytes of text"]),
            ("exe shorter than its header", exe_image(text)[:900], ["exe"], ["truncated", "900 bytes"]),
            ("exe with a bad magic", b"PS-Y EXE" + exe_image(text)[8:], ["exe"], ["not a PS-X EXE"]),
            ("exe loaded outside RAM", exe_image(text, load=0x1F000000), ["exe"], ["outside main RAM"]),
            ("bios of the wrong size", b"\0" * 1000, ["bios"], ["exactly 524288"]),
            ("flat image of a partial word", b"\0" * 10, ["flat", "--base", "0x80010000"], ["truncated", "10 bytes"]),
            ("flat image without a base", b"\0" * 16, ["flat"], ["base address"]),
        ]
        for what, data, fmt, phrases in cases:
            with self.subTest(what):
                image = self.ws.file("bad.bin", data)
                self.assert_error(self.compile(image, "--format", *fmt), *phrases)

    def test_missing_image_and_folder(self):
        self.assert_error(self.compile(os.path.join(self.ws.path, "none.bin"), "--base", "0x80010000"),
                          "cannot open the image")
        self.assert_error(self.compile(self.ws.path, "--base", "0x80010000"), "folder")

    def test_entry_list_faults_name_their_line(self):
        image = write_image(self.ws.path, self.words)
        cases = [
            ("function 0x80010000\nbogus 1\n", ["entries.txt:2", "unknown directive"]),
            ("function 0x8001000Z\n", ["entries.txt:1", "not a number"]),
            ("function 0x80010002\n", ["not a word address"]),
            ("function 0x80020000\n", ["0x80020000", "outside the image"]),
            ("function 0x80010000 end 0x80010000\n", ["does not lie after"]),
            ("# no function\n", ["names no function"]),
        ]
        for entries, phrases in cases:
            with self.subTest(entries):
                self.assert_error(self.compile(image, "--base", "0x80010000", entries=entries), *phrases)

    def test_a_hot_list_keeps_its_functions_in_the_parts_and_the_rest_in_cold_parts(self):
        words = self.words + [addiu("v0", "zero", 7), jr("ra"), NOP, addiu("v0", "zero", 9), jr("ra"), NOP]
        image = write_image(self.ws.path, words)
        entries = "function 0x80010000\nfunction 0x8001000C\nfunction 0x80010018\n"
        hot = self.ws.file("hot.txt", "# from a profile\nVideDOZU_func_0001000C  # the middle one\n\n"
                                      "VideDOZU_func_00099990\n")
        rc, lines, stdout, _ = self.compile(image, "--base", "0x80010000", "--hot", hot, "--cold-parts", "2",
                                            entries=entries)
        self.assertEqual(rc, 0, stdout)
        out = os.path.join(self.ws.path, "out")
        self.assertEqual(sorted(os.listdir(out)), ["mod_cold0.cpp", "mod_cold1.cpp", "mod_decls.h", "mod_part0.cpp",
                                                   "mod_tables.cpp"])
        texts = {}
        for name in ("mod_part0.cpp", "mod_cold0.cpp", "mod_cold1.cpp"):
            with open(os.path.join(out, name)) as f:
                texts[name] = f.read()
        defined = {name: [e for e in (0x10000, 0x1000C, 0x10018) if "void VideDOZU_func_%08X(CPUState* cpu)\n" % e
                          in text] for name, text in texts.items()}
        self.assertEqual(defined["mod_part0.cpp"], [0x1000C])
        self.assertEqual(sorted(defined["mod_cold0.cpp"] + defined["mod_cold1.cpp"]), [0x10000, 0x10018])
        result = lines[-1]
        self.assertEqual(result["unknown_hot"], ["VideDOZU_func_00099990"], "a name the module does not define")
        self.assertIn("names of the hot list that are no function of this module: 1 (VideDOZU_func_00099990)",
                      result["message"])
        self.assertIn("mod_cold1.cpp", result["files"])

        # Without a list every function is in the parts, as before.
        rc, lines, stdout, _ = self.compile(image, "--base", "0x80010000", entries=entries)
        self.assertEqual(rc, 0, stdout)
        self.assertNotIn("unknown_hot", lines[-1])
        self.assertEqual(lines[-1]["files"], ["mod_decls.h", "mod_part0.cpp", "mod_tables.cpp"])

    def test_hot_list_faults(self):
        image = write_image(self.ws.path, self.words)
        bad = self.ws.file("bad_hot.txt", "VideDOZU_func_00010000\ntwo names\n")
        self.assert_error(self.compile(image, "--base", "0x80010000", "--hot", bad), "bad_hot.txt:2",
                          "one function name a line")
        self.assert_error(self.compile(image, "--base", "0x80010000", "--hot", os.path.join(self.ws.path, "none")),
                          "cannot read the hot list")
        self.assert_error(self.compile(image, "--base", "0x80010000", "--cold-parts", "2"), "needs a hot list",
                          code=2)
        self.assert_error(self.compile(image, "--base", "0x80010000", "--hot", bad, "--cold-parts", "0"),
                          "between 1 and 256", code=2)

    def test_help_prints_the_usage_and_succeeds(self):
        for flag in ("--help", "-h"):
            p = subprocess.run([sys.executable, CLI, flag], capture_output=True, text=True, timeout=120)
            self.assertEqual(p.returncode, 0)
            self.assertIn("kivrel_cli.py compile --image FILE", p.stdout)
            self.assertEqual(p.stderr, "")
        self.assert_error(run(), "usage", code=2)

    def test_usage_faults_exit_with_two(self):
        image = write_image(self.ws.path, self.words)
        self.assert_error(run("compile", "--image", image), "required", code=2)
        self.assert_error(run("assemble"), "unknown command", code=2)
        self.assert_error(self.compile(image, "--bogus", "1"), "unknown option", code=2)
        self.assert_error(self.compile(image, "--base", "0x80010000", form="shared"), "bios, game or overlay",
                          code=2)
        self.assert_error(self.compile(image, "--base", "0x80010000", "--namespace", "9x"), "identifier", code=2)


if __name__ == "__main__":
    unittest.main()
