"""The generator's set-up commands as the code-generation host starts them: generate on a user's disc (its
checks, what it writes to generated/, and that an interrupted run leaves no marker), ensure-toolchain
and rebuild with a recording cmake."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import textwrap
import unittest

from kivrel_words import Workspace

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CLI = os.path.join(ROOT, "kivrel", "kivrel_cli.py")
TEST_DISC = os.path.join(ROOT, "game_text", "test_disc.py")
MARKER = "SCES_904.18_dispatch.c"
SERIALS = '[game]\ndisc_serials = ["SCES-90418"]\n'


def run(*args, cwd=None, env=None, prefix=()):
    p = subprocess.run([sys.executable] + list(prefix) + [CLI] + list(args), capture_output=True, text=True,
                       timeout=300, cwd=cwd, env=env)
    lines = [json.loads(line) for line in p.stdout.splitlines() if line.startswith("{")]
    return p.returncode, lines, p.stdout + p.stderr


def exe(load=0x801C8000, size=0x18800, magic=b"PS-X EXE"):
    header = bytearray(2048)
    header[:8] = magic
    header[0x10:0x20] = (load).to_bytes(4, "little") + bytes(4) + load.to_bytes(4, "little") + \
        size.to_bytes(4, "little")
    return bytes(header) + bytes(range(256)) * (size // 256) + bytes(size % 256)


class Project:
    """A project tree with a game.toml, and discs written by the project's own disc writer."""

    def __init__(self, ws, config=SERIALS):
        self.ws = ws
        self.root = os.path.join(ws.path, "project")
        os.makedirs(self.root)
        self.config = os.path.join(self.root, "game.toml")
        with open(self.config, "w") as f:
            f.write(config)

    def disc(self, tag, boot="SCES_904.18", data=None, files=()):
        exe_path = self.ws.file(tag + ".exe", exe() if data is None else data)
        extra = []
        for name, content in files:
            extra += ["--file", "%s=%s" % (name, self.ws.file(tag + "-" + name, content))]
        cue = os.path.join(self.ws.path, tag + ".cue")
        p = subprocess.run([sys.executable, TEST_DISC, "--cue", cue, "--bin", cue[:-4] + ".bin",
                            "--boot", "%s=%s" % (boot, exe_path)] + extra, capture_output=True, text=True)
        assert p.returncode == 0, p.stderr
        return cue

    def generate(self, disc, *extra, prefix=()):
        return run("generate", "--project-root", self.root, "--config", self.config, "--disc", disc, *extra,
                   "--gen-marker", MARKER, "--json-progress", cwd=self.root, prefix=prefix)

    def generated(self):
        folder = os.path.join(self.root, "generated")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def patch_bin(cue, old, new):
    """Rewrites bytes in a disc's BIN in place (the reader checks no EDC), as a damaged dump would have them."""
    path = cue[:-4] + ".bin"
    with open(path, "rb") as f:
        data = f.read()
    assert data.count(old) == 1 and len(old) == len(new)
    with open(path, "wb") as f:
        f.write(data.replace(old, new))


class GenerateTest(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.project = Project(self.ws)

    def tearDown(self):
        self.ws.close()

    @unittest.skipUnless(os.environ.get("KV_TEST_DISC_CUE"), "the build's test disc")
    def test_the_test_disc_gives_the_boot_programs_exe_and_a_marker_naming_its_sha256(self):
        rc, lines, out = self.project.generate(os.environ["KV_TEST_DISC_CUE"], "--bios", "/some/bios.bin")
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.project.generated(), ["SCES_904.18", MARKER])
        with open(os.environ["KV_BOOT_PROGRAM_EXE"], "rb") as f:
            boot = f.read()
        with open(os.path.join(self.project.root, "generated", "SCES_904.18"), "rb") as f:
            self.assertEqual(f.read(), boot)
        with open(os.path.join(self.project.root, "generated", MARKER)) as f:
            marker = f.read()
        self.assertIn(hashlib.sha256(boot).hexdigest(), marker)
        self.assertTrue(marker.startswith("/*") and marker.rstrip().endswith("*/"), "a C file of one comment")
        phases = [l for l in lines if l["event"] == "phase"]
        self.assertEqual([l["message"] for l in phases][:3],
                         ["Reading the disc", "Checking the boot program", "Writing generated/"])
        self.assertEqual(phases[0]["pct"], 0.05)
        self.assertEqual(phases[-1]["pct"], 1.0)
        self.assertEqual(sorted(l["pct"] for l in phases), [l["pct"] for l in phases])
        self.assertIn("/some/bios.bin", " ".join(l["message"] for l in lines if l["event"] == "log"))
        self.assertEqual(lines[-1]["event"], "result")

    def test_a_run_stopped_between_the_executable_and_the_marker_leaves_no_marker(self):
        cue = self.project.disc("good")
        stopper = self.ws.file("stop_at_marker.py", textwrap.dedent("""\
            import os, signal, sys
            sys.path.insert(0, os.path.join(%r, "kivrel"))
            import kvgen.writer
            real = kvgen.writer.write_atomically
            calls = []
            def stopping(path, data, mode=None):
                calls.append(path)
                if len(calls) == 2:
                    os.kill(os.getpid(), signal.SIGKILL)
                return real(path, data, mode)
            kvgen.writer.write_atomically = stopping
            sys.argv = sys.argv[1:]
            import runpy
            runpy.run_path(sys.argv[0], run_name="__main__")
            """ % ROOT))
        for before in ("nothing", "an earlier run"):
            with self.subTest(before):
                rc, _, out = self.project.generate(cue, prefix=(stopper,))
                self.assertEqual(rc, -9, out)
                self.assertEqual(self.project.generated(), ["SCES_904.18"], "the executable, and no marker")
                self.assertEqual(self.project.generate(self.project.disc("other", data=exe(size=0x18804)))[0], 0)

    def test_a_good_disc_of_this_games_serial_is_taken(self):
        rc, lines, out = self.project.generate(self.project.disc("good"))
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.project.generated(), ["SCES_904.18", MARKER])

    def test_faulty_discs_exit_with_their_cause_and_write_nothing(self):
        ws = self.ws
        cases = []

        def missing(cue):
            patch_bin(cue, b"cdrom:\\SCES_904.18;1", b"cdrom:\\SCES_904.19;1")
        cases.append(("missing boot file", self.project.disc("missing"), missing, 3,
                      "SYSTEM.CNF names cdrom:\\SCES_904.19;1, which is not on the disc"))

        def not_exe(cue):
            patch_bin(cue, b"cdrom:\\SCES_904.18;1", b"cdrom:\\SCES_904.17;1")
        cases.append(("no PS-X EXE", self.project.disc("junk", files=[("SCES_904.17", b"junk" * 1000)]),
                      not_exe, 3, "not a PS-X EXE"))
        cases.append(("loads low", self.project.disc("low", data=exe(load=0x80010000, size=0x1000)), None, 3,
                      "the boot program loads at 0x80010000, not over the game text's window"))
        cases.append(("ends short", self.project.disc("short_text", data=exe(size=0x10000)), None, 3,
                      "the boot program's text ends at 0x801D8000, short of the end of the game text's window"))
        cases.append(("other serial", self.project.disc("other", boot="SLUS_000.01"), None, 3,
                      "SLUS_000.01, which is none of this game's discs"))

        def truncate(cue):
            with open(cue[:-4] + ".bin", "r+b") as f:
                f.truncate(2352 * 20)
        cases.append(("truncated BIN", self.project.disc("short"), truncate, 3, "truncated"))

        def cut_to_a_third(cue):
            path = cue[:-4] + ".bin"
            with open(path, "r+b") as f:
                f.truncate(os.path.getsize(path) // 3 // 2352 * 2352)
        # The boot program lies whole in the first third; the file after it does not.
        cases.append(("cut to a third", self.project.disc("third", files=[("PAD.BIN", bytes(2048 * 200))]),
                      cut_to_a_third, 3, "is truncated: its file system spans"))
        missing_bin = ws.file("nobin.cue", 'FILE "gone.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        cases.append(("missing BIN", missing_bin, None, 1, "names gone.bin, which is not there"))
        cases.append(("no disc", os.path.join(ws.path, "none.cue"), None, 1, "is not there"))
        for what, cue, damage, code, phrase in cases:
            with self.subTest(what):
                if damage:
                    damage(cue)
                rc, lines, out = self.project.generate(cue)
                self.assertEqual(rc, code, out)
                self.assertNotIn("Traceback", out)
                errors = [l for l in lines if l["event"] == "error"]
                self.assertEqual(len(errors), 1, out)
                self.assertIn(phrase, errors[0]["message"])
                self.assertEqual(lines[-1]["event"], "error")
                self.assertEqual(self.project.generated(), [])

    def test_quiet_leaves_only_the_result_line(self):
        rc, lines, out = self.project.generate(self.project.disc("quiet"), "--quiet")
        self.assertEqual(rc, 0, out)
        self.assertEqual([l["event"] for l in lines], ["result"], out)

    def test_a_marker_that_would_leave_generated_is_a_failure(self):
        cue = self.project.disc("good")
        for marker in ("../escape_dispatch.c", "/tmp/x_dispatch.c", "..", "SCES_904.18", "marker.c"):
            with self.subTest(marker):
                rc, lines, out = run("generate", "--project-root", self.project.root, "--config",
                                     self.project.config, "--disc", cue, "--gen-marker", marker)
                self.assertEqual(rc, 1, out)
                self.assertEqual(lines[-1]["event"], "error")
                self.assertEqual(self.project.generated(), [])

    def test_usage_faults_exit_2_with_an_error_line(self):
        for args in (("generate", "--project-root", "R"), ("rebuild", "--project-root", "R", "--config", "C",
                     "--build-dir", "B", "--target", "T", "--exe-basename", "E", "--force-pgo"),
                     ("rebuild", "--project-root", "R", "--config", "C", "--build-dir", "B", "--target", "T",
                      "--exe-basename", "E"),
                     ("rebuild", "--project-root", "R", "--config", "C", "--build-dir", "B", "--target", "T",
                      "--exe-basename", "E", "--no-pgo", "--prune-after", "everything"),
                     ("ensure-toolchain",), ("ensure-toolchain", "--project-root", "R", "--fast")):
            with self.subTest(args):
                rc, lines, out = run(*args)
                self.assertEqual(rc, 2, out)
                self.assertEqual([l["event"] for l in lines], ["error"], out)


FAKE_CMAKE = """#!/bin/sh
printf '%s\\n' "$*" >> "$CMAKE_LOG"
exit 0
"""


class RebuildTest(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.project = Project(self.ws)
        self.bin = os.path.join(self.ws.path, "bin")
        os.makedirs(self.bin)
        fake = self.ws.file("bin/cmake", FAKE_CMAKE)
        os.chmod(fake, 0o755)
        self.log = os.path.join(self.ws.path, "cmake.log")
        self.build = os.path.join(self.ws.path, "build")

    def tearDown(self):
        self.ws.close()

    def rebuild(self, *variant):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""), CMAKE_LOG=self.log)
        result = run("rebuild", "--project-root", self.project.root, "--config", self.project.config,
                     "--build-dir", self.build, "--target", "psx-runtime", "--exe-basename", "Kelvarion",
                     *(variant or ("--no-pgo", "--prune-after", "build-intermediates")), cwd=self.project.root,
                     env=env)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = f.read().splitlines()
        return result, calls

    def test_the_configure_takes_the_generated_exe_only_with_its_marker(self):
        (rc, lines, out), calls = self.rebuild()
        self.assertEqual(rc, 0, out)
        self.assertEqual(calls, ["-S %s -B %s -G Ninja" % (self.project.root, self.build),
                                 "--build %s --target psx-runtime" % self.build])
        self.assertIn("nothing pruned", out)
        os.remove(self.log)
        self.assertEqual(self.project.generate(self.project.disc("good"))[0], 0)
        (rc, lines, out), calls = self.rebuild()
        self.assertEqual(rc, 0, out)
        exe_path = os.path.join(self.project.root, "generated", "SCES_904.18")
        self.assertEqual(calls[0], "-S %s -B %s -G Ninja -DKV_GAME_TEXT_EXE=%s" % (self.project.root, self.build,
                                                                                   exe_path))
        self.assertEqual(calls[1:], ["--build %s --target psx-runtime" % self.build])

    def test_a_configured_folder_follows_the_marker(self):
        os.makedirs(self.build)
        exe_path = os.path.join(self.project.root, "generated", "SCES_904.18")
        with open(os.path.join(self.build, "CMakeCache.txt"), "w") as f:
            f.write("KV_GAME_TEXT_EXE:FILEPATH=%s\n" % exe_path)
        (rc, lines, out), calls = self.rebuild()
        self.assertEqual(rc, 0, out)
        self.assertEqual(calls, ["-S %s -B %s -DKV_GAME_TEXT_EXE=" % (self.project.root, self.build),
                                 "--build %s --target psx-runtime" % self.build], "back to the project's own")
        os.remove(self.log)
        with open(os.path.join(self.build, "CMakeCache.txt"), "w") as f:
            f.write("KV_GAME_TEXT_EXE:FILEPATH=\n")
        (rc, lines, out), calls = self.rebuild()
        self.assertEqual(calls, ["--build %s --target psx-runtime" % self.build], "no configure needed")
        os.remove(self.log)
        self.assertEqual(self.project.generate(self.project.disc("good"))[0], 0)
        (rc, lines, out), calls = self.rebuild()
        self.assertEqual(calls[0], "-S %s -B %s -DKV_GAME_TEXT_EXE=%s" % (self.project.root, self.build, exe_path))

    def test_pgo_builds_instrumented_trains_on_the_disc_and_builds_with_the_profile(self):
        os.makedirs(self.build)
        with open(os.path.join(self.build, "CMakeCache.txt"), "w") as f:
            f.write("KV_GAME_TEXT_EXE:FILEPATH=\n")
        program = os.path.join(self.build, "Kelvarion")
        with open(program, "w") as f:
            f.write('#!/bin/sh\nprintf \'program %s\\n\' "$*" >> "$CMAKE_LOG"\n')
        os.chmod(program, 0o755)
        disc = os.path.join(self.ws.path, "my disc.cue")
        (rc, lines, out), calls = self.rebuild("--disc", disc, "--force-pgo", "--pgo-video")
        self.assertEqual(rc, 0, out)
        self.assertEqual(len(calls), 5, calls)
        self.assertIn("-fprofile-generate=", calls[0])
        self.assertEqual(calls[1], "--build %s --target psx-runtime" % self.build)
        self.assertEqual(calls[2], "program --no-launcher --headless --disc %s" % disc)
        self.assertIn("-fprofile-use=", calls[3])
        self.assertEqual(calls[4], calls[1])

    def test_an_exe_that_no_longer_matches_its_marker_stops_before_any_build(self):
        self.assertEqual(self.project.generate(self.project.disc("good"))[0], 0)
        with open(os.path.join(self.project.root, "generated", "SCES_904.18"), "r+b") as f:
            f.seek(4000)
            f.write(b"\xff")
        (rc, lines, out), calls = self.rebuild()
        self.assertEqual(rc, 1, out)
        self.assertIn("no longer matches its marker's SHA-256", lines[-1]["message"])
        self.assertEqual(calls, [])

    def test_a_failing_build_is_exit_1(self):
        with open(os.path.join(self.bin, "cmake"), "w") as f:
            f.write(FAKE_CMAKE.replace("exit 0", 'case "$1" in --build) echo "boom"; exit 4;; esac'))
        (rc, lines, out), calls = self.rebuild()
        self.assertEqual(rc, 1, out)
        self.assertIn("boom", [l["message"] for l in lines if l["event"] == "log"], "the child's output passed on")
        self.assertEqual(lines[-1]["event"], "error")


class EnsureToolchainTest(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()

    def tearDown(self):
        self.ws.close()

    def ensure(self, path):
        env = {k: v for k, v in os.environ.items() if k != "CXX"}
        env["PATH"] = path
        return run("ensure-toolchain", "--project-root", self.ws.path, env=env)

    @unittest.skipUnless(shutil.which("cmake") and shutil.which("g++"), "this machine's cmake and g++")
    def test_this_machines_toolchain_is_ready(self):
        rc, lines, out = self.ensure(os.environ["PATH"])
        self.assertEqual(rc, 0, out)
        self.assertEqual(lines[-1]["event"], "result")

    def test_a_path_without_cmake_or_compiler_is_exit_1_with_the_reason(self):
        empty = os.path.join(self.ws.path, "empty")
        only_cmake = os.path.join(self.ws.path, "only_cmake")
        os.makedirs(empty)
        os.makedirs(only_cmake)
        fake = os.path.join(only_cmake, "cmake")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(fake, 0o755)
        for path, reason in ((empty, "no cmake on PATH"), (only_cmake, "no C++ compiler on PATH")):
            with self.subTest(reason):
                rc, lines, out = self.ensure(path)
                self.assertEqual(rc, 1, out)
                self.assertIn(reason, lines[-1]["message"])


if __name__ == "__main__":
    unittest.main()
