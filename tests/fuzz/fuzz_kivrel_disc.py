#!/usr/bin/env python3
"""Fuzz target: the generator's disc reader (kivrel/kvgen/disc.py) and the boot program's checks of the
generate command, on an input whose first byte chooses the form: bit 0 clear, the rest is an ISO's sectors
from the volume descriptor's (sector 16) on; set, raw 2,352-byte sectors from there; bit 1 set, a CUE sheet
up to the first NUL byte, then its BIN. The reader may refuse an input only with its own error."""

import atexit
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.environ.get("KV_ROOT", os.path.join(HERE, "..", "..")), "kivrel"))

from kivrel_fuzz import main  # noqa: E402
from kvgen import project_setup  # noqa: E402
from kvgen.errors import KivrelError  # noqa: E402

WORK = tempfile.mkdtemp(prefix="kivrel-fuzz-")
atexit.register(shutil.rmtree, WORK, True)


def one_input(data):
    form, body = (data[0], data[1:]) if data else (0, b"")
    sector = 2352 if form & 1 else 2048
    image = bytes(16 * sector) + body
    if form & 2:
        cue, _, track = body.partition(b"\0")
        with open(os.path.join(WORK, "disc.cue"), "wb") as f:
            f.write(cue)
        with open(os.path.join(WORK, "disc.bin"), "wb") as f:
            f.write(bytes(16 * 2352) + track)
        path = os.path.join(WORK, "disc.cue")
    else:
        path = os.path.join(WORK, "disc.bin" if form & 1 else "disc.iso")
        with open(path, "wb") as f:
            f.write(image)
    project_setup.check_boot_program(path, {"game": {"disc_serials": ["SCES-90418"]}})


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], one_input, KivrelError))
