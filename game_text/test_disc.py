#!/usr/bin/env python3
"""Writes the test disc of the project's own boot program: an ISO-9660 file system on one data track of
raw Mode 2 Form 1 sectors (a BIN), with the CUE sheet that names it.

    test_disc.py --cue OUT.cue --bin OUT.bin --boot NAME=EXE_PATH [--file DISC_PATH=HOST_PATH]...
                 [--xa DISC_PATH=HOST_PATH]... [--directory DISC_PATH]... [--picture-reference ARGB_PATH]

The root holds SYSTEM.CNF, written here to boot NAME, and the EXE as NAME; --file adds a file and
--directory a directory, both by their path on the disc ("DATA/LEVEL1.BIN", "DATA"). --xa adds a file
of Mode 2 Form 2 sectors (XA audio): its host file holds whole sectors of 2,336 bytes each, what a raw
sector holds after its header (the subheader twice, the data, the EDC's place, which is filled in here);
its directory record counts 2,048 bytes a sector, as a disc's does. The file system is laid out the way
the BIOS reads it: the volume descriptor at sector 16, the terminator at 17, the type-L and then the
type-M path table from 18, the directories in path-table order, then the files (SYSTEM.CNF, the EXE, the
--file files in the order given, then the --xa files), each padded to whole sectors with zeros. Records
and path-table entries list children in name order. Since the BIOS caches only the first sector of the path
table and lists only the first sector of a directory, a disc that would need more is refused.

--picture-reference also writes, as a test input, picture 0 of the picture screen as the presenter shows
it at full brightness (pictures.py, from the pixels it packs): 640 by 240 0xFFRRGGBB words, little-endian.

The same inputs always give the same bytes: nothing is taken from the clock. Both outputs are written to
a temporary name and renamed, and only after every input was checked. Messages go to standard error as
one "test_disc: ..." line; the exit code is 1 after one."""

import argparse
import operator
import os
import re
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kivrel"))

from kvgen.errors import KivrelError  # noqa: E402
from kvgen.image import parse_exe  # noqa: E402
from kvgen.writer import write_atomically  # noqa: E402

import pictures  # noqa: E402

SECTOR = 2048
XA_SECTOR = 2336  # a raw sector after its sync and header
FORM_2 = 0x20     # the submode bit of a Form 2 sector
SYSTEM_CNF = "SYSTEM.CNF"
SYSTEM_CNF_TEXT = "BOOT = cdrom:\\%s;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n"
VOLUME_ID = b"KV LISTED DISC"
# The last sector a BCD minute, second and sector can address is 99:59:74, 150 sectors past LBA 0.
MAX_SECTORS = 100 * 60 * 75 - 150
# What the BIOS's file system holds: the path-table records of the table's first sector, 45 of them at
# most, a directory's first sector and 40 records of it at most, seven directory levels below the root.
# A name copied into the 40th listing entry is cut short by the count stored after it, so a directory
# gets 39 records: ".", ".." and 37 names.
# With level-1 names those counts keep the tables within one sector: 45 path-table records take at most
# 720 bytes, and 39 directory records 34 + 34 + 37 x 48 = 1,844.
MAX_DIRECTORIES = 45
MAX_DIRECTORY_RECORDS = 39
MAX_DEPTH = 7
# ISO-9660 interchange level 1: a directory is up to 8 d-characters, a file up to 8 and an extension of
# up to 3 after the dot.
DIRECTORY_NAME = re.compile(r"[A-Z0-9_]{1,8}\Z")
FILE_NAME = re.compile(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?\Z")


class DiscError(Exception):
    pass


# --- the tree -------------------------------------------------------------------------------------

def parent_of(path):
    return path.rpartition("/")[0]


def name_of(path):
    return path.rpartition("/")[2]


def check_path(path, what, is_directory):
    """A disc path of d-character components; the last one is a directory's or a file's name."""
    parts = path.split("/")
    for part in parts[:-1]:
        if not DIRECTORY_NAME.match(part):
            raise DiscError("%s %r: %r is not a directory name (1 to 8 of A-Z, 0-9 and _)" % (what, path, part))
    last = parts[-1]
    if is_directory and not DIRECTORY_NAME.match(last):
        raise DiscError("%s %r: %r is not a directory name (1 to 8 of A-Z, 0-9 and _)" % (what, path, last))
    if not is_directory and not FILE_NAME.match(last):
        raise DiscError("%s %r: %r is not a file name (1 to 8 of A-Z, 0-9 and _, then an optional dot and "
                        "1 to 3 more)" % (what, path, last))
    depth = len(parts) if is_directory else len(parts) - 1
    if depth > MAX_DEPTH:
        raise DiscError("%s %r lies %d directories deep; the BIOS walks %d at most" % (what, path, depth,
                                                                                        MAX_DEPTH))


class HostFile:
    """A file of the disc: its bytes in memory (SYSTEM.CNF) or a host file read when the BIN is written.
    `size` is the size the directory gives; an XA file's host bytes are its raw sectors."""

    def __init__(self, disc_path, size, data=None, host=None, xa=False):
        self.disc_path, self.size, self.data, self.host, self.xa = disc_path, size, data, host, xa
        self.host_size = size * XA_SECTOR // SECTOR if xa else size


def host_file(disc_path, host):
    try:
        st = os.stat(host)
    except OSError as e:
        raise DiscError("cannot open %s for %s: %s" % (host, disc_path, e.strerror or e))
    if not stat.S_ISREG(st.st_mode):
        raise DiscError("%s for %s is not a regular file" % (host, disc_path))
    if st.st_size > MAX_SECTORS * SECTOR:
        raise DiscError("%s for %s is %d bytes, more than a disc holds (%d)" % (host, disc_path, st.st_size,
                                                                               MAX_SECTORS * SECTOR))
    return HostFile(disc_path, st.st_size, host=host)


def xa_file(disc_path, host):
    """An XA file: whole raw sectors, each a Form 2 sector whose subheader is given twice alike."""
    f = host_file(disc_path, host)
    if f.size == 0 or f.size % XA_SECTOR:
        raise DiscError("%s for %s is %d bytes, not a whole number of %d-byte sectors" % (host, disc_path, f.size,
                                                                                        XA_SECTOR))
    data = read_host(f)
    for n in range(f.size // XA_SECTOR):
        subheader = data[n * XA_SECTOR:n * XA_SECTOR + 8]
        if subheader[:4] != subheader[4:] or not subheader[2] & FORM_2:
            raise DiscError("sector %d of %s is not a Form 2 sector with its subheader twice" % (n, host))
    return HostFile(disc_path, f.size // XA_SECTOR * SECTOR, data=data, host=host, xa=True)


def read_host(f):
    if f.data is not None:
        return f.data
    try:
        with open(f.host, "rb") as stream:
            data = stream.read(f.host_size + 1)
    except OSError as e:
        raise DiscError("cannot read %s: %s" % (f.host, e.strerror or e))
    if len(data) != f.host_size:
        raise DiscError("%s changed while the disc was written (%d bytes, then %d)" % (f.host, f.host_size,
                                                                                      len(data)))
    return data


def split_pair(text, option):
    name, sep, host = text.partition("=")
    if not sep or not name or not host:
        raise DiscError("%s %r: give DISC_PATH=HOST_PATH" % (option, text))
    return name, host


def read_tree(boot, files, xa_files, directories):
    """(files, directories) of the disc: files in their order on the disc, directories by path."""
    name, exe_path = split_pair(boot, "--boot")
    if "/" in name or not FILE_NAME.match(name):
        raise DiscError("--boot %r: the boot program's name must be a file name in the root (1 to 8 of A-Z, "
                        "0-9 and _, then an optional dot and 1 to 3 more)" % name)
    if name == SYSTEM_CNF:
        raise DiscError("--boot %r: the disc writes its own SYSTEM.CNF" % name)
    exe = host_file(name, exe_path)
    exe.data = read_host(exe)
    try:
        parse_exe(exe_path, exe.data)
    except KivrelError as e:
        raise DiscError(str(e))
    cnf = (SYSTEM_CNF_TEXT % name).encode("ascii")
    tree_files = [HostFile(SYSTEM_CNF, len(cnf), data=cnf), exe]
    for text in files:
        disc_path, host = split_pair(text, "--file")
        check_path(disc_path, "--file", False)
        tree_files.append(host_file(disc_path, host))
    for text in xa_files:
        disc_path, host = split_pair(text, "--xa")
        check_path(disc_path, "--xa", False)
        tree_files.append(xa_file(disc_path, host))
    for d in directories:
        check_path(d, "--directory", True)

    seen = set()
    for path in [f.disc_path for f in tree_files] + list(directories):
        if path in seen:
            raise DiscError("%s is given twice" % path)
        seen.add(path)
    listed = set(directories)
    for path in [f.disc_path for f in tree_files] + list(directories):
        parent = parent_of(path)
        if parent and parent not in listed:
            raise DiscError("%s lies in %s, which no --directory gives" % (path, parent))
    return tree_files, list(directories)


# --- ISO-9660 -------------------------------------------------------------------------------------

def le32(v):
    return v.to_bytes(4, "little")


def be32(v):
    return v.to_bytes(4, "big")


def both32(v):
    return le32(v) + be32(v)


def both16(v):
    return v.to_bytes(2, "little") + v.to_bytes(2, "big")


def dir_record(identifier, lba, size, is_directory):
    """One directory record; no dates, no flags but the directory bit, volume 1."""
    length = 33 + len(identifier)
    length += length & 1
    r = bytearray(length)
    r[0] = length
    r[2:10] = both32(lba)
    r[10:18] = both32(size)
    r[25] = 2 if is_directory else 0
    r[28:32] = both16(1)
    r[32] = len(identifier)
    r[33:33 + len(identifier)] = identifier
    return bytes(r)


def sectors_for(size):
    return max(1, (size + SECTOR - 1) // SECTOR)


def pack_records(records):
    """The records of a directory in whole sectors: a record that does not fit the rest of a sector starts
    the next one."""
    out = bytearray()
    for r in records:
        room = SECTOR - len(out) % SECTOR
        if len(r) > room:
            out += bytes(room)
        out += r
    out += bytes(sectors_for(len(out)) * SECTOR - len(out))
    return bytes(out)


class Directory:
    def __init__(self, path, parent):
        self.path, self.parent = path, parent  # parent: its 1-based path-table number
        self.children = []                     # (path, is_directory) in name order
        self.lba = self.size = 0

    @property
    def identifier(self):
        return b"\0" if not self.path else self.path.rpartition("/")[2].encode("ascii")


def layout(tree_files, directories):
    """The cooked image as a list of (lba, bytes or HostFile) pieces and its size in sectors."""
    # Path-table order: by level, then by the parent's number, then by name, which a walk by levels
    # over children in name order gives.
    dirs = [Directory("", 1)]
    i = 0
    while i < len(dirs):
        d = dirs[i]
        subdirs = sorted((p for p in directories if parent_of(p) == d.path), key=name_of)
        names = [(p, True) for p in subdirs] + [(f.disc_path, False) for f in tree_files
                                                if parent_of(f.disc_path) == d.path]
        d.children = sorted(names, key=lambda c: name_of(c[0]))
        dirs.extend(Directory(p, i + 1) for p in subdirs)
        i += 1
    if len(dirs) > MAX_DIRECTORIES:
        raise DiscError("the disc has %d directories with the root; the BIOS caches %d at most" %
                        (len(dirs), MAX_DIRECTORIES))
    table_bytes = sum(8 + len(d.identifier) + (len(d.identifier) & 1) for d in dirs)
    table_sectors = sectors_for(table_bytes)

    places = {}  # disc path -> (lba, size)

    def records_of(d):
        self_place = places.get(d.path, (0, 0))
        parent_place = places.get(dirs[d.parent - 1].path, (0, 0))
        records = [dir_record(b"\0", *self_place, True), dir_record(b"\1", *parent_place, True)]
        for path, is_directory in d.children:
            identifier = name_of(path).encode("ascii") + (b"" if is_directory else b";1")
            records.append(dir_record(identifier, *places.get(path, (0, 0)), is_directory))
        return records

    # The sizes first (a record's length does not depend on the places), then the places.
    next_lba = 18 + 2 * table_sectors
    for d in dirs:
        records = records_of(d)
        d.size = len(pack_records(records))
        where = "the root" if not d.path else "directory " + d.path
        if len(records) > MAX_DIRECTORY_RECORDS:
            raise DiscError("%s holds %d names; the BIOS lists %d besides \".\" and \"..\"" %
                            (where, len(records) - 2, MAX_DIRECTORY_RECORDS - 2))
        d.lba = next_lba
        places[d.path] = (d.lba, d.size)
        next_lba += d.size // SECTOR
    for f in tree_files:
        places[f.disc_path] = (next_lba, f.size)
        next_lba += sectors_for(f.size)
    total = next_lba
    if total > MAX_SECTORS:
        raise DiscError("the disc would take %d sectors, more than the %d a disc can address" % (total,
                                                                                              MAX_SECTORS))

    pvd = bytearray(SECTOR)
    pvd[0:7] = b"\x01CD001\x01"
    pvd[8:72] = b" " * 64
    pvd[8:19] = b"PLAYSTATION"
    pvd[40:40 + len(VOLUME_ID)] = VOLUME_ID
    pvd[80:88] = both32(total)
    pvd[120:124] = both16(1)
    pvd[124:128] = both16(1)
    pvd[128:132] = both16(SECTOR)
    pvd[132:140] = both32(table_bytes)
    pvd[140:144] = le32(18)
    pvd[148:152] = be32(18 + table_sectors)
    pvd[156:190] = dir_record(b"\0", dirs[0].lba, dirs[0].size, True)
    pvd[881] = 1
    terminator = b"\xffCD001\x01"

    type_l, type_m = bytearray(), bytearray()
    for d in dirs:
        ident = d.identifier
        pad = bytes(len(ident) & 1)
        type_l += bytes([len(ident), 0]) + le32(d.lba) + d.parent.to_bytes(2, "little") + ident + pad
        type_m += bytes([len(ident), 0]) + be32(d.lba) + d.parent.to_bytes(2, "big") + ident + pad

    pieces = [(16, bytes(pvd)), (17, terminator), (18, bytes(type_l)), (18 + table_sectors, bytes(type_m))]
    pieces += [(d.lba, pack_records(records_of(d))) for d in dirs]
    pieces += [(places[f.disc_path][0], f) for f in tree_files]
    return pieces, total


# --- raw sectors ----------------------------------------------------------------------------------

def _edc_table():
    table = []
    for i in range(256):
        v = i
        for _ in range(8):
            v = (v >> 1) ^ (0xD8018001 if v & 1 else 0)
        table.append(v)
    return table


def _ecc_tables():
    f, b = bytearray(256), bytearray(256)
    for i in range(256):
        j = ((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF
        f[i] = j
        b[i ^ j] = i
    return bytes(f), bytes(b)


EDC_TABLE = _edc_table()
ECC_F, ECC_B = _ecc_tables()


def edc(data):
    """The sector's error-detection code: a CRC-32 of polynomial 0x8001801B, bit-reversed, from 0."""
    v = 0
    table = EDC_TABLE
    for byte in data:
        v = (v >> 8) ^ table[(v ^ byte) & 0xFF]
    return v


def _xor(a, b):
    return (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(len(a), "little")


def _parity_order(major_count, minor_count, major_mult, minor_inc):
    """The source bytes of a parity set, minor by minor, each minor holding one byte of every major."""
    size = major_count * minor_count
    return [((major >> 1) * major_mult + (major & 1) + minor * minor_inc) % size
            for minor in range(minor_count) for major in range(major_count)]


P_SET = (86, 24, operator.itemgetter(*_parity_order(86, 24, 2, 86)))
Q_SET = (52, 43, operator.itemgetter(*_parity_order(52, 43, 86, 88)))


def parity(source, parity_set):
    """One Reed-Solomon parity set over GF(2^8) (polynomial 0x11D), all majors at once: the tables turn
    a row of bytes with one translate."""
    major_count, minor_count, order = parity_set
    spread = bytes(order(source))
    a = b = bytes(major_count)
    for minor in range(minor_count):
        row = spread[minor * major_count:(minor + 1) * major_count]
        a = _xor(a, row).translate(ECC_F)
        b = _xor(b, row)
    a = _xor(a.translate(ECC_F), b).translate(ECC_B)
    return a + _xor(a, b)


def bcd(v):
    return (v // 10) * 16 + v % 10


# Subheader of a data sector: file 0, channel 0, submode "data", coding 0, given twice.
SUBHEADER = bytes([0, 0, 0x08, 0, 0, 0, 0x08, 0])
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def sector_head(lba):
    """A raw sector's sync, its BCD address (the disc's 150-sector lead-in counted) and mode 2."""
    a = lba + 150
    return SYNC + bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), 2])


def raw_sector(lba, user):
    """A Mode 2 Form 1 sector: sync, BCD address and mode, subheader, the user data, EDC and parity. The
    parity is computed with the header taken as zero, as Mode 2 asks."""
    body = SUBHEADER + user
    body += le32(edc(body))  # EDC over subheader and data
    source = bytes(4) + body + bytes(2340 - 4 - len(body))
    p = parity(source, P_SET)
    source = source[:2064] + p + source[2064 + 172:]
    q = parity(source, Q_SET)
    return sector_head(lba) + body + p + q


def xa_raw_sector(lba, body):
    """A Mode 2 Form 2 sector: sync, BCD address and mode, then the body with its EDC over the subheader
    and the 2,324 data bytes."""
    return sector_head(lba) + body[:XA_SECTOR - 4] + le32(edc(body[:XA_SECTOR - 4]))


def write_bin(pieces, total):
    """The raw track: every sector of the cooked image in turn, files read from the host as they come."""
    user = bytearray(total * SECTOR)
    xa = {}  # lba -> the raw body of an XA file's sector
    for lba, piece in pieces:
        data = read_host(piece) if isinstance(piece, HostFile) else piece
        if isinstance(piece, HostFile) and piece.xa:
            for n in range(len(data) // XA_SECTOR):
                xa[lba + n] = data[n * XA_SECTOR:(n + 1) * XA_SECTOR]
            continue
        user[lba * SECTOR:lba * SECTOR + len(data)] = data
    return b"".join(xa_raw_sector(lba, xa[lba]) if lba in xa else
                    raw_sector(lba, bytes(user[lba * SECTOR:(lba + 1) * SECTOR])) for lba in range(total))


def cue_text(bin_name):
    return 'FILE "%s" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' % bin_name


def write_pair(bin_path, image, cue_path, cue):
    """The BIN, then the sheet that names it; a sheet that cannot be written takes the new BIN with it, so
    that no half of a pair is left."""
    try:
        write_atomically(bin_path, image)
    except OSError as e:
        raise DiscError("cannot write %s: %s" % (bin_path, e.strerror or e))
    try:
        write_atomically(cue_path, cue)
    except OSError as e:
        os.unlink(bin_path)
        raise DiscError("cannot write %s: %s" % (cue_path, e.strerror or e))


# --- command line ---------------------------------------------------------------------------------

class Arguments(argparse.ArgumentParser):
    def error(self, message):
        raise DiscError(message)


def main(argv):
    parser = Arguments(prog="test_disc.py", add_help=False, allow_abbrev=False)
    parser.add_argument("--cue", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--boot", required=True)
    parser.add_argument("--file", action="append", default=[])
    parser.add_argument("--xa", action="append", default=[])
    parser.add_argument("--directory", action="append", default=[])
    parser.add_argument("--picture-reference")
    try:
        args = parser.parse_args(argv)
        bin_name = os.path.basename(args.bin)
        if not bin_name or any(c in bin_name for c in '"\r\n'):
            raise DiscError("--bin %r: the CUE sheet cannot name that file" % args.bin)
        if os.path.abspath(args.cue) == os.path.abspath(args.bin):
            raise DiscError("--cue and --bin name the same file")
        if os.path.dirname(os.path.abspath(args.cue)) != os.path.dirname(os.path.abspath(args.bin)):
            raise DiscError("--cue and --bin must lie in one folder: the sheet names the BIN by its name alone")
        tree_files, directories = read_tree(args.boot, args.file, args.xa, args.directory)
        pieces, total = layout(tree_files, directories)
        image = write_bin(pieces, total)
        # The reference first: a disc written before stays as it was when it cannot be written.
        if args.picture_reference:
            try:
                write_atomically(args.picture_reference, pictures.presented_argb(*pictures.picture_0()))
            except OSError as e:
                raise DiscError("cannot write %s: %s" % (args.picture_reference, e.strerror or e))
        try:
            write_pair(args.bin, image, args.cue, cue_text(bin_name))
        except DiscError:
            if args.picture_reference:
                os.unlink(args.picture_reference)
            raise
    except DiscError as e:
        sys.stderr.write("test_disc: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
