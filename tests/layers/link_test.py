"""The link check (link_check.py) on the built libraries: they pass as they are, and a copy with a planted call
is refused with the call named: a service calling up into the front end, a console library calling up into a
service, one service calling another, a console library closing a cycle no known pair lists, a console
library taking a symbol of the windowing stack, a known pair whose calls are gone, and a pair listed for a
layer that may have none."""

import os
import shutil
import subprocess
import tempfile
import unittest

import link_check

MANIFEST = os.environ.get("KV_LINK_MANIFEST", "")
PLANTED = [p for p in os.environ.get("KV_PLANTED_OBJECTS", "").split(":") if p]
AR = os.environ.get("KV_AR") or "ar"


def planted(name):
    return next(p for p in PLANTED if name in os.path.basename(p))


@unittest.skipUnless(MANIFEST and os.path.exists(MANIFEST), "needs the build's library manifest (KV_LINK_MANIFEST)")
class LinkCheckTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="links-test-")
        self.dir = self._dir.name
        with open(MANIFEST) as f:
            self.lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]

    def tearDown(self):
        self._dir.cleanup()

    def manifest(self, archives=None):
        """A manifest of the real libraries, with the archives of `archives` ({library: path}) in their place."""
        path = os.path.join(self.dir, "manifest%d.txt" % len(os.listdir(self.dir)))
        with open(path, "w") as f:
            for name, archive, folder in self.lines:
                f.write("%s\t%s\t%s\n" % (name, (archives or {}).get(name, archive), folder))
        return path

    def archive_of(self, library):
        return next(archive for name, archive, _ in self.lines if name == library)

    def with_object(self, library, obj):
        """A copy of `library`'s archive with `obj` added."""
        copy = os.path.join(self.dir, os.path.basename(self.archive_of(library)))
        shutil.copy(self.archive_of(library), copy)
        subprocess.run([AR, "q", copy, obj], check=True)
        return {library: copy}

    def pairs(self, extra=""):
        """The known pairs with `extra` lines after them, in a file of their own."""
        path = os.path.join(self.dir, "pairs%d.txt" % len(os.listdir(self.dir)))
        with open(link_check.PAIRS) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text + extra)
        return path

    def test_the_libraries_pass(self):
        self.assertEqual(link_check.check(MANIFEST), [])

    def test_a_service_calling_up_into_the_front_end_is_named(self):
        # The front end calls the mods, so the call up also closes a cycle across the layers.
        faults = link_check.check(self.manifest(self.with_object("kv_mods", planted("mods_calls_the_front_end"))))
        self.assertEqual(len(faults), 2, faults)
        self.assertIn("kv_mods (service, runtime/mods/) uses sdl_vblank_present() of kv_frontend (pc side", faults[0])
        self.assertIn("call each other in a cycle", faults[1])
        self.assertIn("mods -> frontend", faults[1])

    def test_calls_across_layers_and_between_services_are_named(self):
        # Each planted call is refused for what it is, and a call up against the link's order closes a cycle
        # across the layers, which no listed pair may excuse.
        cases = [
            ("the console calling up into a service", "kv_core", "core_calls_the_debug_server", 2,
             ["kv_core (console, runtime/core/) uses debug_server_poll() of kv_debug (service, runtime/debug/), "
              "which its row does not allow",
              "the console and service libraries", "core -> debug"]),
            ("a service calling another through a header its row names", "kv_mods", "mods_call_the_texture_packs", 1,
             ["kv_mods (service, runtime/mods/) uses gpu_hd_textures_shutdown of kv_hd_textures (service, "
              "runtime/hd_textures/): no service calls another"]),
        ]
        for name, library, planted_object, count, messages in cases:
            with self.subTest(name):
                faults = link_check.check(self.manifest(self.with_object(library, planted(planted_object))))
                self.assertEqual(len(faults), count, faults)
                for message in messages:
                    self.assertTrue(any(message in f for f in faults), (message, faults))
        listed = self.pairs("core -> debug: planted\n")
        faults = link_check.check(self.manifest(self.with_object("kv_core", planted("core_calls_the_debug_server"))),
                                  listed)
        self.assertTrue(any("kv_debug is of the service layer, which has no known pairs" in f for f in faults), faults)

    def test_the_console_taking_the_windowing_stack_is_named(self):
        # The console links no SDL and no OpenGL; the renderer that owns the context is PC side.
        faults = link_check.check(self.manifest(self.with_object("kv_gpu", planted("gpu_opens_a_window"))))
        self.assertEqual(len(faults), 2, faults)
        for symbol in ("SDL_GetTicks", "glFlush"):
            self.assertTrue(any("kv_gpu (console, runtime/gpu/) takes %s of the windowing stack" % symbol in f
                                for f in faults), faults)

    def test_a_console_call_closing_an_unlisted_cycle_is_named(self):
        faults = link_check.check(self.manifest(self.with_object("kv_spu", planted("spu_calls_the_drive"))))
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("call each other in a cycle", faults[0])
        self.assertIn("spu -> cdrom", faults[0])

    def test_a_library_of_two_folders_is_allowed_what_either_row_allows(self):
        # kv_gpu builds from the GPU's folder and the widescreen machinery's. The overlay loader's row names the
        # widescreen folder, not the GPU's: read with the GPU's folder alone, its calls into kv_gpu are refused.
        path = os.path.join(self.dir, "own_folders_only.txt")
        with open(path, "w") as f:
            for name, archive, folders in self.lines:
                f.write("%s\t%s\t%s\n" % (name, archive, folders.split(":")[0]))
        faults = link_check.check(path)
        self.assertTrue(faults)
        for fault in faults:
            self.assertIn("kv_overlays (service, runtime/overlays/) uses psx_ws_", fault)
            self.assertIn("of kv_gpu (console, runtime/gpu/)", fault)

    def test_faults_of_the_known_pairs_are_named(self):
        # The planted call closes a cycle, so listing it passes; once the call is gone the same list fails.
        listed = self.pairs("spu -> cdrom: planted\n")
        with_call = link_check.check(self.manifest(self.with_object("kv_spu", planted("spu_calls_the_drive"))), listed)
        self.assertFalse(any("spu -> cdrom" in f for f in with_call), with_call)
        cases = [
            ("a pair whose calls went from the code", self.manifest(), listed,
             "known pair spu -> cdrom no longer occurs"),
            ("a pair that never occurred", self.manifest(), self.pairs("spu -> renderer_gl: planted\n"),
             "known pair spu -> renderer_gl no longer occurs"),
            ("a pair of a layer that may have none", self.manifest(), self.pairs("frontend -> core: planted\n"),
             "kv_frontend is of the pc side layer, which has no known pairs"),
        ]
        for name, manifest, pairs, message in cases:
            with self.subTest(name):
                faults = link_check.check(manifest, pairs)
                self.assertTrue(any(message in f for f in faults), faults)


class NamesTest(unittest.TestCase):
    def test_the_plain_name_a_header_declares(self):
        cases = [
            ("sdl_vblank_present()", "sdl_vblank_present"),
            ("KivrelV4::mod_runtime_commit(std::string const&, bool)", "mod_runtime_commit"),
            ("g_lnch_expected_serial[abi:cxx11]", "g_lnch_expected_serial"),
            ("g_video_aspect_num", "g_video_aspect_num"),
        ]
        for demangled, name in cases:
            self.assertEqual(link_check.base_name(demangled), name)


if __name__ == "__main__":
    unittest.main()
