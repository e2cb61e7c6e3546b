"""The test-disc script's command line: the same inputs give the same bytes, and bad input ends with one
message and exit code 1, writing nothing: a disc written before it stays as it was."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ["KV_TEST_DISC"]
EXE = os.environ["KV_BOOT_EXE"]
MAX_DISC_BYTES = (100 * 60 * 75 - 150) * 2048


def run(folder, *args):
    cue, bin_ = os.path.join(folder, "disc.cue"), os.path.join(folder, "disc.bin")
    p = subprocess.run([sys.executable, TOOL, "--cue", cue, "--bin", bin_] + list(args), capture_output=True,
                       text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    return p, cue, bin_


def read(path):
    with open(path, "rb") as f:
        return f.read()


class TestDiscTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.data = os.path.join(self.root, "level.bin")
        with open(self.data, "wb") as f:
            f.write(bytes(range(256)) * 21)

    def tearDown(self):
        self.tmp.cleanup()

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.mkdir(path)
        return path

    def form_1(self):
        path = os.path.join(self.root, "form1.xa")
        with open(path, "wb") as f:
            f.write(bytes([1, 0, 0x08, 0] * 2) + bytes(2328))
        return path

    def sparse(self, name, size):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.truncate(size)
        return path

    def test_the_builds_test_disc_is_the_scripts_output_on_the_builds_exe(self):
        built_cue = os.environ["KV_TEST_DISC_CUE"]
        folder = self.folder("again")
        cue, bin_ = os.path.join(folder, os.path.basename(built_cue)), os.path.join(folder, "kelvarion_disc.bin")
        files = [arg for entry in os.environ["KV_TEST_DISC_FILES"].split("|") for arg in ("--file", entry)]
        files += [arg for entry in os.environ["KV_TEST_DISC_XA_FILES"].split("|") if entry for arg in ("--xa", entry)]
        reference = os.path.join(folder, "picture_0.argb")
        p = subprocess.run([sys.executable, TOOL, "--cue", cue, "--bin", bin_, "--boot",
                            "SCES_904.18=" + os.environ["KV_BOOT_PROGRAM_EXE"], "--picture-reference", reference]
                           + files, capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        self.assertEqual(read(cue), read(built_cue))
        self.assertEqual(read(bin_), read(os.path.splitext(built_cue)[0] + ".bin"))
        self.assertEqual(read(reference), read(os.environ["KV_TEST_DISC_PICTURE_0"]), "picture 0 as presented")

    def test_the_same_inputs_give_the_same_bytes(self):
        args = ["--boot", "BOOT.EXE=" + EXE, "--directory", "DATA", "--file", "DATA/LEVEL.BIN=" + self.data]
        outputs = []
        for name in ("first", "second"):
            p, cue, bin_ = run(self.folder(name), *args)
            self.assertEqual((p.returncode, p.stderr), (0, ""))
            outputs.append((read(cue), read(bin_)))
            self.assertEqual(sorted(os.listdir(os.path.dirname(cue))), ["disc.bin", "disc.cue"])
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0][0], b'FILE "disc.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        self.assertEqual(len(outputs[0][1]) % 2352, 0)

    def test_an_xa_files_sectors_are_form_2_with_their_edc_behind_the_header(self):
        xa = os.path.join(self.root, "tone.xa")
        bodies = [bytes([1, 0, 0x64, 1] * 2) + bytes((i + n) & 0xFF for i in range(2324)) + bytes(4)
                  for n in range(3)]
        with open(xa, "wb") as f:
            f.write(b"".join(bodies))
        p, cue, bin_ = run(self.folder("xa"), "--boot", "BOOT.EXE=" + EXE, "--file", "A.BIN=" + self.data,
                           "--xa", "XA.BIN=" + xa)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        image = read(bin_)
        sectors = len(image) // 2352
        sys.path.insert(0, os.path.dirname(TOOL))
        import test_disc
        for n, body in enumerate(bodies):
            lba = sectors - 3 + n  # the XA file comes last
            raw = image[lba * 2352:(lba + 1) * 2352]
            a = lba + 150
            self.assertEqual(raw[:16], test_disc.SYNC + bytes([test_disc.bcd(a // 4500), test_disc.bcd(a // 75 % 60),
                                                               test_disc.bcd(a % 75), 2]))
            self.assertEqual(raw[16:2348], body[:2332])
            self.assertEqual(raw[2348:], test_disc.edc(body[:2332]).to_bytes(4, "little"))
        # The root's record gives 2,048 bytes a sector, from the sector the BIN holds the file at.
        listing = b"".join(image[lba * 2352 + 24:lba * 2352 + 2072] for lba in range(sectors))
        at = listing.find(b"XA.BIN;1")
        record = listing[at - 33:at + 8]
        self.assertEqual(int.from_bytes(record[2:6], "little"), sectors - 3)
        self.assertEqual(int.from_bytes(record[10:14], "little"), 3 * 2048)

    def test_bad_input_gives_one_message_and_no_output(self):
        big = self.sparse("big.bin", MAX_DISC_BYTES + 1)
        half = self.sparse("half.bin", MAX_DISC_BYTES // 2)
        text = os.path.join(self.root, "text.txt")
        with open(text, "w") as f:
            f.write("not a program\n" * 200)
        boot = ["--boot", "BOOT.EXE=" + EXE]
        deep = "/".join("D%d" % i for i in range(8))
        cases = [
            ("a missing EXE", ["--boot", "BOOT.EXE=" + os.path.join(self.root, "none.exe")], "cannot open"),
            ("a missing data file", boot + ["--file", "A.BIN=" + os.path.join(self.root, "none")], "cannot open"),
            ("a folder as a file", boot + ["--file", "A.BIN=" + self.root], "not a regular file"),
            ("an EXE that is none", ["--boot", "BOOT.EXE=" + text], "not a PS-X EXE"),
            ("a lower-case NAME", ["--boot", "boot.exe=" + EXE], "must be a file name in the root"),
            ("a NAME in a directory", ["--boot", "DATA/BOOT.EXE=" + EXE], "must be a file name in the root"),
            ("a NAME too long", ["--boot", "BOOTLOADER.EXE=" + EXE], "must be a file name in the root"),
            ("SYSTEM.CNF as NAME", ["--boot", "SYSTEM.CNF=" + EXE], "its own SYSTEM.CNF"),
            ("no NAME", ["--boot", EXE], "give DISC_PATH=HOST_PATH"),
            ("a file name with two dots", boot + ["--file", "A.B.C=" + self.data], "is not a file name"),
            ("a directory name with a dot", boot + ["--directory", "DATA.DIR"], "is not a directory name"),
            ("a file twice", boot + ["--file", "A.BIN=" + self.data, "--file", "A.BIN=" + self.data],
             "A.BIN is given twice"),
            ("SYSTEM.CNF as a file", boot + ["--file", "SYSTEM.CNF=" + self.data], "SYSTEM.CNF is given twice"),
            ("a file and a directory of one name", boot + ["--file", "DATA=" + self.data, "--directory", "DATA"],
             "DATA is given twice"),
            ("a file in no directory given", boot + ["--file", "DATA/A.BIN=" + self.data],
             "which no --directory gives"),
            ("eight directory levels", boot + sum((["--directory", deep[:3 * i - 1]] for i in range(1, 9)), []),
             "the BIOS walks 7 at most"),
            ("38 names in the root", boot + sum((["--file", "F%d.BIN=" % i + self.data] for i in range(36)), []),
             "the root holds 38 names; the BIOS lists 37"),
            ("46 directories", boot + sum((["--directory", "D%d" % i] for i in range(45)), []),
             "the BIOS caches 45 at most"),
            ("a file larger than a disc", boot + ["--file", "BIG.BIN=" + big], "more than a disc holds"),
            ("files larger than a disc", boot + ["--file", "A.BIN=" + half, "--file", "B.BIN=" + half],
             "more than the 449850 a disc can address"),
            ("an XA file of part of a sector", boot + ["--xa", "XA.BIN=" + self.data], "not a whole number of"),
            ("an XA sector of Form 1", boot + ["--xa", "XA.BIN=" + self.form_1()], "not a Form 2 sector"),
            ("an unknown option", boot + ["--files", "A.BIN=" + self.data], "unrecognized arguments"),
            ("no --boot", [], "--boot"),
            ("a reference in no folder", boot + ["--picture-reference", os.path.join(self.root, "none", "p.argb")],
             "cannot write"),
        ]
        # Outputs of an earlier good run, which no bad run may touch, nor leave a temporary file beside.
        good = self.folder("good")
        p, cue, bin_ = run(good, *boot)
        self.assertEqual(p.returncode, 0, p.stderr)
        before = (read(cue), read(bin_))
        for what, args, message in cases:
            with self.subTest(what):
                p, cue, bin_ = run(good, *args)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stdout, "")
                lines = p.stderr.splitlines()
                self.assertEqual(len(lines), 1, p.stderr)
                self.assertTrue(lines[0].startswith("test_disc: "), lines[0])
                self.assertIn(message, lines[0])
                self.assertEqual(sorted(os.listdir(good)), ["disc.bin", "disc.cue"])
                self.assertEqual((read(cue), read(bin_)), before)

if __name__ == "__main__":
    unittest.main()
