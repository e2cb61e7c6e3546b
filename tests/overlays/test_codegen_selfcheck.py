"""The program's "--setup-selfcheck" answer, run as the real executable on project trees made here."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ["KV_PROGRAM"]
DISPATCH = "generated/SCES_904.18_dispatch.c"


def make_project(folder, dispatch=False, game_toml=""):
    os.makedirs(os.path.join(folder, "kivrel"), exist_ok=True)
    with open(os.path.join(folder, "game.toml"), "w") as f:
        f.write(game_toml)
    open(os.path.join(folder, "kivrel", "kivrel_cli.py"), "w").close()
    if dispatch:
        os.makedirs(os.path.join(folder, "generated"), exist_ok=True)
        open(os.path.join(folder, DISPATCH), "w").close()
    return folder


TOOLCHAIN_VARIABLES = ("DORVIK_TOOLCHAIN_DIR", "KIVREL_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZUK_TOOLCHAIN_DIR",
                       "DORVIK_TOOLCHAIN_MIN_VERSION", "CMAKE")


def selfcheck(cwd, env_root=None, arg="--setup-selfcheck", extra_env=None):
    env = dict(os.environ)
    env.pop("KELVARION_PROJECT_ROOT", None)
    for name in TOOLCHAIN_VARIABLES:
        env.pop(name, None)
    # The toolchain caches the self-check may repair lie inside the test's folder, never the user's.
    env["XDG_CACHE_HOME"] = os.path.join(cwd, ".test-cache")
    env["XDG_DATA_HOME"] = os.path.join(cwd, ".test-data")
    if env_root is not None:
        env["KELVARION_PROJECT_ROOT"] = env_root
    env.update(extra_env or {})
    run = subprocess.run([PROGRAM, arg], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=60)
    return run.returncode, run.stdout.decode("utf-8")


class SetupSelfcheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.base = os.path.realpath(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_sources_missing_and_present(self):
        for dispatch, code in ((False, 2), (True, 0)):
            with self.subTest(dispatch=dispatch):
                root = make_project(os.path.join(self.base, "with" if dispatch else "without"), dispatch)
                rc, out = selfcheck(root)
                self.assertEqual(rc, code, out)
                report = json.loads(out)
                self.assertEqual(report["project_root"], root)
                self.assertEqual(report["sources_missing"], not dispatch)
                self.assertEqual(report["game_dispatch_present"], dispatch)
                self.assertEqual(report["game_dispatch"], DISPATCH)
                self.assertTrue(report["bios_backends_present"])
                self.assertEqual(report["expected_bios_crc32"], "0x37157331")
                self.assertEqual(out.splitlines()[0], "{")
                self.assertEqual(out.splitlines()[-1], "}")

    def test_found_from_a_subfolder(self):
        root = make_project(os.path.join(self.base, "proj"), True)
        deep = os.path.join(root, "a", "b")
        os.makedirs(deep)
        rc, out = selfcheck(deep)
        self.assertEqual(rc, 0, out)
        self.assertEqual(json.loads(out)["project_root"], root)

    def test_no_project_is_an_error(self):
        rc, out = selfcheck(self.base)
        self.assertEqual(rc, 1)
        self.assertEqual(json.loads(out), {"error": "project root not found"})

    def test_environment_root_without_marker_or_tool_is_skipped(self):
        root = make_project(os.path.join(self.base, "proj"), True)
        no_marker = os.path.join(self.base, "no_marker")
        os.makedirs(os.path.join(no_marker, "kivrel"))
        open(os.path.join(no_marker, "kivrel", "kivrel_cli.py"), "w").close()
        no_tool = os.path.join(self.base, "no_tool")
        os.makedirs(no_tool)
        open(os.path.join(no_tool, "game.toml"), "w").close()
        good = make_project(os.path.join(self.base, "named"), False)
        for named, expected, code in ((no_marker, root, 0), (no_tool, root, 0), (good, good, 2)):
            with self.subTest(named=named):
                rc, out = selfcheck(root, env_root=named)
                self.assertEqual(rc, code, out)
                self.assertEqual(json.loads(out)["project_root"], expected)

    def test_release_run_finds_src_current(self):
        root = make_project(os.path.join(self.base, "X", "src", "current"), True)
        release = os.path.join(self.base, "X", "RELEASES", "1.0")
        os.makedirs(release)
        rc, out = selfcheck(release)
        self.assertEqual(rc, 0, out)
        self.assertEqual(json.loads(out)["project_root"], root)

    def test_overlay_cache_follows_the_last_line(self):
        cases = (
            ("", False),
            ("overlay_cache = true\n", True),
            ("[a]\noverlay_cache = true\n[b]\n  overlay_cache=false\n", False),
            ("overlay_cache = false\n[other.table]\n\toverlay_cache =  true  # on\n", True),
            ("overlay_cache_size = 1\noverlay_cache = \"true\"\n", False),
            ("# overlay_cache = true\n", False),
        )
        for text, expected in cases:
            with self.subTest(text=text):
                root = make_project(os.path.join(self.base, "p%d" % cases.index((text, expected))), True, text)
                rc, out = selfcheck(root)
                self.assertEqual(rc, 0, out)
                self.assertEqual(json.loads(out)["overlay_cache_configured"], expected)

    def test_project_path_with_control_bytes_round_trips(self):
        root = make_project(os.path.join(self.base, 'q"uo\\te\tta\x01b'), True)
        rc, out = selfcheck(root)
        self.assertEqual(rc, 0, out)
        self.assertEqual(json.loads(out)["project_root"], root)

    def test_toolchain_readiness_is_tested(self):
        good = "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\n" \
               "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && { : > \"$2\"; exit 0; }; shift; done\nexit 1\n"
        cannot_link = "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\nexit 1\n"
        cases = (
            (None, False, ""),
            (good, True, ""),
            (cannot_link, False, "Portable toolchain is installed but cannot compile/link (path or library error). "
                                 "Redownload the latest pack."),
        )
        for index, (compiler, ready, note) in enumerate(cases):
            with self.subTest(compiler=compiler):
                root = make_project(os.path.join(self.base, "t%d" % index), True)
                extra = {}
                if compiler:
                    pack = os.path.join(self.base, "pack%d" % index)
                    os.makedirs(os.path.join(pack, "bin"))
                    for name, text in (("cmake", "#!/bin/sh\nexit 0\n"), ("c++", compiler)):
                        path = os.path.join(pack, "bin", name)
                        with open(path, "w") as f:
                            f.write(text)
                        os.chmod(path, 0o755)
                    with open(os.path.join(pack, "dorvik-toolchain.json"), "w") as f:
                        f.write('{"version": "1.0.14"}')
                    extra["DORVIK_TOOLCHAIN_DIR"] = pack
                rc, out = selfcheck(root, extra_env=extra)
                self.assertEqual(rc, 0, out)
                report = json.loads(out)
                self.assertEqual(report["toolchain_ready"], ready)
                self.assertEqual(report["toolchain_note"], note)

    def test_the_selfcheck_and_the_generator_agree_on_the_system_toolchain(self):
        # A project with the real generator, and PATHs of the test's own: python3 and, in one, a stand-in
        # cmake and C++ compiler; in the other no cmake.
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kivrel")
        python = os.path.realpath(shutil.which("python3", path="/usr/bin:/bin"))
        good = "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\n" \
               "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && { : > \"$2\"; exit 0; }; shift; done\nexit 1\n"
        for tools, ready in ((("cmake", "c++"), True), (("c++",), False)):
            with self.subTest(tools=tools):
                root = os.path.join(self.base, "-".join(tools))
                os.makedirs(os.path.join(root, "generated"))
                open(os.path.join(root, DISPATCH), "w").close()
                open(os.path.join(root, "game.toml"), "w").close()
                os.symlink(os.path.realpath(source), os.path.join(root, "kivrel"))
                path = os.path.join(root, "path")
                os.makedirs(path)
                os.symlink(python, os.path.join(path, "python3"))
                for name in tools:
                    with open(os.path.join(path, name), "w") as f:
                        f.write(good if name == "c++" else "#!/bin/sh\nexit 0\n")
                    os.chmod(os.path.join(path, name), 0o755)
                env = {"PATH": path, "CXX": ""}
                rc, out = selfcheck(root, extra_env=env)
                self.assertEqual(rc, 0, out)
                self.assertEqual(json.loads(out)["toolchain_ready"], ready, out)
                cli = subprocess.run([python, os.path.join(root, "kivrel", "kivrel_cli.py"), "ensure-toolchain",
                                      "--project-root", root], env=dict(os.environ, **env), capture_output=True,
                                     text=True, timeout=60)
                self.assertEqual(cli.returncode == 0, ready, cli.stdout + cli.stderr)

    def test_an_argument_with_a_value_is_not_the_selfcheck(self):
        root = make_project(os.path.join(self.base, "proj"), True)
        cards = os.path.join(self.base, "cards")
        os.makedirs(cards)
        err_path = os.path.join(self.base, "err.txt")
        with open(err_path, "wb") as err:
            child = subprocess.Popen([PROGRAM, "--setup-selfcheck=x", "--headless", "--memcard-dir", cards],
                                     cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
            try:
                started = False
                for _ in range(600):
                    with open(err_path, "rb") as f:
                        if b"memcard: created formatted card" in f.read():
                            started = True
                            break
                    if child.poll() is not None:
                        break
                    time.sleep(0.05)
            finally:
                child.kill()
                out = child.communicate()[0].decode("utf-8", "replace")
        self.assertTrue(started, "start-up did not go on past the self-check")
        self.assertNotIn("project_root", out)


if __name__ == "__main__":
    unittest.main()
