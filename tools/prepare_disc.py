#!/usr/bin/python3
"""Converts a raw disc dump with 2,448-byte sectors (2,352 bytes of sector and 96 of subcode, as some
drives and dumping tools write them) into the image the game mounts: "Gorvath (USA).bin" with the 2,352
bytes of every sector and a "Gorvath (USA).cue" that describes it as one MODE2/2352 track.

usage: prepare_disc.py DUMP --out-dir FOLDER

Both files are written to a temporary name in FOLDER, flushed and renamed into place, so an earlier image
is replaced whole or not at all, and the dump itself is never written over. Exit status 0 on success, 1
when the dump cannot be converted (it is not a whole number of 2,448-byte sectors, it has no data sectors
where a disc has them, it is one of the output files, or it cannot be read or written), 2 for wrong
arguments. Python 3, standard library only.
"""

import argparse
import os
import sys
import tempfile

RAW_SECTOR = 2448
SECTOR = 2352
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
# A game disc opens with its data track; this many of its first sectors must carry the sync pattern.
SYNC_CHECKED = 16
CHUNK_SECTORS = 1024
STEM = "Gorvath (USA)"


class DumpError(Exception):
    pass


def check_size(size):
    if size == 0:
        raise DumpError("the dump is empty")
    if size % RAW_SECTOR:
        raise DumpError(f"{size} bytes is not a whole number of {RAW_SECTOR}-byte sectors")


def publish(folder, name, write):
    """Writes a file through `write(stream)` to a temporary name in `folder` and renames it to `name`."""
    fd, temporary = tempfile.mkstemp(prefix="." + name + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as out:
            write(out)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, os.path.join(folder, name))
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    try:
        folder_fd = os.open(folder, os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(folder_fd)
    finally:
        os.close(folder_fd)


def copy_sectors(source, size, out):
    sectors = size // RAW_SECTOR
    done = 0
    while done < sectors:
        count = min(CHUNK_SECTORS, sectors - done)
        block = source.read(count * RAW_SECTOR)
        if len(block) != count * RAW_SECTOR:
            raise DumpError("the dump ended before its size said")
        for i in range(count):
            raw = block[i * RAW_SECTOR:i * RAW_SECTOR + SECTOR]
            if done + i < SYNC_CHECKED and raw[:len(SYNC)] != SYNC:
                raise DumpError(f"sector {done + i} has no sync pattern: not a {RAW_SECTOR}-byte-per-sector dump")
            out.write(raw)
        done += count


def cue_text():
    return (f'FILE "{STEM}.bin" BINARY\r\n'
            "  TRACK 01 MODE2/2352\r\n"
            "    INDEX 01 00:00:00\r\n")


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def convert(dump, folder):
    # The dump itself is never replaced by its own conversion.
    for name in (STEM + ".bin", STEM + ".cue"):
        if same_file(dump, os.path.join(folder, name)):
            raise DumpError(f"the dump is the output file {name}; move it out of {folder} first")
    with open(dump, "rb") as source:
        size = os.fstat(source.fileno()).st_size
        check_size(size)
        publish(folder, STEM + ".bin", lambda out: copy_sectors(source, size, out))
    publish(folder, STEM + ".cue", lambda out: out.write(cue_text().encode("ascii")))


def main(argv):
    parser = argparse.ArgumentParser(description="Convert a 2448-byte-per-sector dump into a BIN/CUE pair.")
    parser.add_argument("dump")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args(argv)
    try:
        os.makedirs(args.out_dir, exist_ok=True)
        convert(args.dump, args.out_dir)
    except DumpError as e:
        print(f"prepare_disc: {args.dump}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"prepare_disc: {e}", file=sys.stderr)
        return 1
    print(f"prepare_disc: wrote {os.path.join(args.out_dir, STEM + '.cue')}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
