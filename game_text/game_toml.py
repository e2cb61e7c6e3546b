#!/usr/bin/env python3
"""Writes the game.toml that ships beside the executable: the description of the one game it carries.

    game_toml.py --out GAME_TOML --name NAME --exe EXE_PATH --boot DISC_NAME --seeds ENTRY_LIST

Every value comes from what the build made, never typed a second time: the load address, entry point and
text size from the boot program's EXE header, the id and the one disc serial from the name the test disc
boots the EXE under (SYSTEM.CNF's "cdrom:\\SCES_904.18" is the serial SCES-90418), the region from that
serial's prefix as the disc identity reads it, and the recompiler's seeds from the entry list the listings
gave. The EXE is named as the disc names it: the program a session boots is the disc's, so the text guard
reads it from the disc in the drive, never from a file of the build that a changed or another disc would
not match; the layout keys are all given, so nothing needs the file itself. The seed list is named by its
absolute path, so the file means the same wherever the executable's folder is copied on this machine. A retail disc's CRC and SHA-1 have no source here and stay
absent. The file is written to a temporary name and renamed; a message goes to standard error as one
"game_toml: ..." line, with exit code 1."""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kivrel"))

from kvgen.errors import KivrelError  # noqa: E402
from kvgen.image import parse_exe  # noqa: E402
from kvgen.writer import write_atomically  # noqa: E402

# The boot file's name on the disc: four letters, an underscore, three digits, a dot, two digits.
BOOT_NAME = re.compile(r"([A-Z]{4})_(\d{3})\.(\d{2})\Z")
REGIONS = {
    "NTSC-U": ("SCUS", "SLUS", "LSP9"),
    "PAL": ("SCES", "SLES", "SCED", "SLED"),
    "NTSC-J": ("SCPS", "SLPS", "SLPM", "SCPM", "ESPM"),
}


class GameTomlError(Exception):
    pass


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        raise GameTomlError(message)


def serial_of(boot_name):
    match = BOOT_NAME.match(boot_name)
    if not match:
        raise GameTomlError("--boot %r is not a disc's boot file name such as SCES_904.18" % boot_name)
    return "%s-%s%s" % match.groups()


def region_of(serial):
    for region, prefixes in REGIONS.items():
        if serial[:4] in prefixes:
            return region
    raise GameTomlError("the serial %s names no region" % serial)


def toml_text(value):
    if any(c in value for c in '"\\\r\n'):
        raise GameTomlError("%r cannot be written as a plain TOML string" % value)
    return '"%s"' % value


def game_toml(name, boot_name, exe, serial, seeds):
    lines = [
        "# The game this executable carries, written by the build (game_text/game_toml.py); settings.toml,",
        "# the command line and PSX_* variables override it.",
        "[game]",
        "name = %s" % toml_text(name),
        "id = %s" % toml_text(serial),
        "region = %s" % toml_text(region_of(serial)),
        "exe = %s" % toml_text(boot_name),
        "load_address = \"%08X\"" % exe.base,
        "entry_pc = \"%08X\"" % exe.entry,
        "text_size = \"%X\"" % len(exe.data),
        "disc_serials = [%s]" % toml_text(serial),
        "",
        "[recompiler]",
        "seeds = %s" % toml_text(seeds),
        "",
    ]
    return "\n".join(lines).encode("utf-8")


def main(argv):
    parser = Arguments(prog="game_toml.py", add_help=False, allow_abbrev=False)
    for option in ("--out", "--name", "--exe", "--boot", "--seeds"):
        parser.add_argument(option, required=True)
    try:
        args = parser.parse_args(argv)
        if not args.name.strip():
            raise GameTomlError("--name is empty")
        exe_path = os.path.abspath(args.exe)
        try:
            with open(exe_path, "rb") as f:
                exe = parse_exe(exe_path, f.read())
        except OSError as e:
            raise GameTomlError("cannot read %s: %s" % (exe_path, e.strerror or e))
        text = game_toml(args.name, args.boot, exe, serial_of(args.boot), os.path.abspath(args.seeds))
        try:
            write_atomically(args.out, text, 0o644)  # installed: readable by whoever runs the game
        except OSError as e:
            raise GameTomlError("cannot write %s: %s" % (args.out, e.strerror or e))
    except (GameTomlError, KivrelError) as e:
        sys.stderr.write("game_toml: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
