#!/usr/bin/env python3
"""Fuzz target: the disc-set recorder's rewrite of a game.toml (kivrel/tools/new_project_layout/
update_disc_set.py) on any bytes: it either writes a file whose [game] discs are the new set (its own check
keeps all else as before), or refuses with its own error; it never raises anything else."""

import atexit
import os
import shutil
import sys
import tempfile
import tomllib

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.environ.get("KV_ROOT", os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "kivrel", "tools", "new_project_layout"))

from kivrel_fuzz import main  # noqa: E402
import update_disc_set  # noqa: E402

DISCS = ['a "b".cue', "c\\d.cue"]


WORK = tempfile.mkdtemp(prefix="kivrel-fuzz-")
atexit.register(shutil.rmtree, WORK, True)


def one_input(data):
    path = os.path.join(WORK, "game.toml")
    with open(path, "wb") as f:
        f.write(data)
    update_disc_set.update(path, DISCS)
    with open(path, "rb") as f:
        written = tomllib.loads(f.read().decode("utf-8"))
    if written["game"]["discs"] != DISCS:
        raise AssertionError("the recorder wrote %r" % written["game"]["discs"])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], one_input, update_disc_set.DiscSetError))
