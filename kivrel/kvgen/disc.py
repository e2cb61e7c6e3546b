"""A user's disc image as far as the generator reads it: a CUE sheet with its BIN (MODE1/2352 or
MODE2/2352 sectors) or an ISO of 2,048-byte sectors, the ISO-9660 primary volume and its directory
records, and the boot line of SYSTEM.CNF.

Two kinds of fault: input that cannot be read at all (a missing file, a sheet naming a missing BIN) is a
KivrelError; a disc that reads but is not what it must be (no file system, a truncated track or one
shorter than its volume, SYSTEM.CNF
naming a file that is not there) is a DiscFault, which the generate command reports as a failed
verification."""

import os
import re

from .errors import KivrelError

USER = 2048
RAW = 2352
PVD_SECTOR = 16
MAX_DIRECTORY = 64 * USER     # a directory larger than this is no sane dump
MAX_FILE = 8 * 1024 * 1024    # nothing the generator reads from a disc is larger than main RAM


class DiscFault(KivrelError):
    """The disc reads, but is not a valid dump of a bootable disc."""


class Disc:
    """Sectors of one data track: `raw` is 2352 for a BIN (the user data found from each sector's mode),
    2048 for an ISO."""

    def __init__(self, path, track, raw):
        self.path = path
        self.track = track
        self.raw = raw
        try:
            self.f = open(track, "rb")
            self.sectors = os.fstat(self.f.fileno()).st_size // raw
        except OSError as e:
            raise KivrelError("cannot open the disc track %s: %s" % (track, e.strerror or e))

    def close(self):
        self.f.close()

    def sector(self, lba):
        if lba >= self.sectors:
            raise DiscFault("the disc %s is truncated: sector %d is past its end (%d sectors)"
                            % (self.path, lba, self.sectors))
        self.f.seek(lba * self.raw)
        data = self.f.read(self.raw)
        if len(data) != self.raw:
            raise DiscFault("the disc %s is truncated at sector %d" % (self.path, lba))
        if self.raw == USER:
            return data
        mode = data[15]
        if mode == 1:
            return data[16:16 + USER]
        if mode == 2:
            return data[24:24 + USER]  # Form 1: after the subheader, given twice
        raise DiscFault("sector %d of %s has the mode %d, not a data sector" % (lba, self.path, mode))

    def read(self, lba, size):
        count = (size + USER - 1) // USER
        return b"".join(self.sector(lba + i) for i in range(count))[:size]


_FILE_LINE = re.compile(r'^\s*FILE\s+(?:"([^"]*)"|(\S+))\s+(\S+)\s*$', re.I)
_TRACK_LINE = re.compile(r"^\s*TRACK\s+(\d+)\s+(\S+)\s*$", re.I)


def _read_cue(path):
    try:
        with open(path, "rb") as f:
            text = f.read(64 * 1024).decode("utf-8", "replace")
    except OSError as e:
        raise KivrelError("cannot open the CUE sheet %s: %s" % (path, e.strerror or e))
    track_file, mode = None, None
    current = None
    for line in text.splitlines():
        m = _FILE_LINE.match(line)
        if m:
            current = m.group(1) if m.group(1) is not None else m.group(2)
            continue
        m = _TRACK_LINE.match(line)
        if m and track_file is None:
            if current is None:
                raise KivrelError("the CUE sheet %s gives a TRACK before any FILE" % path)
            track_file, mode = current, m.group(2).upper()
    if track_file is None:
        raise KivrelError("the CUE sheet %s names no track" % path)
    if mode not in ("MODE1/2352", "MODE2/2352", "MODE1/2048"):
        raise DiscFault("the first track of %s is %s, not a data track (MODE1/2352, MODE2/2352 or MODE1/2048)"
                        % (path, mode))
    bin_path = os.path.join(os.path.dirname(os.path.abspath(path)), track_file)
    if not os.path.isfile(bin_path):
        raise KivrelError("the CUE sheet %s names %s, which is not there" % (path, track_file))
    return bin_path, RAW if mode.endswith("2352") else USER


def open_disc(path):
    if not os.path.isfile(path):
        raise KivrelError("the disc image %s is not there" % path)
    lower = path.lower()
    if lower.endswith(".cue"):
        track, raw = _read_cue(path)
        return Disc(path, track, raw)
    if lower.endswith(".iso"):
        return Disc(path, path, USER)
    if lower.endswith(".bin"):
        return Disc(path, path, RAW)
    raise KivrelError("the disc image %s is no .cue, .bin or .iso" % path)


def _both32(data, offset):
    return int.from_bytes(data[offset:offset + 4], "little")


def _records(disc, lba, size):
    """(name, lba, size, is_directory) of one directory's records, "." and ".." left out."""
    if size > MAX_DIRECTORY:
        raise DiscFault("a directory of %s claims %d bytes" % (disc.path, size))
    data = disc.read(lba, size)
    out = []
    at = 0
    while at < len(data):
        length = data[at]
        if length == 0:
            at = (at // USER + 1) * USER  # records never cross a sector: the rest of this one is padding
            continue
        if length < 34 or at + length > len(data):
            raise DiscFault("a directory record of %s is damaged" % disc.path)
        rec = data[at:at + length]
        name_len = rec[32]
        if 33 + name_len > length:
            raise DiscFault("a directory record of %s is damaged" % disc.path)
        raw_name = rec[33:33 + name_len]
        if raw_name not in (b"\x00", b"\x01"):
            name = raw_name.decode("ascii", "replace").split(";")[0].rstrip(".").upper()
            out.append((name, _both32(rec, 2), _both32(rec, 10), bool(rec[25] & 2)))
        at += length
    return out


def root_record(disc):
    pvd = disc.sector(PVD_SECTOR)
    if pvd[0] != 1 or pvd[1:6] != b"CD001":
        raise DiscFault("%s holds no ISO-9660 file system (no primary volume descriptor at sector 16)" % disc.path)
    # A dump cut short can still hold the few sectors the boot program lies in: the volume's own size says
    # how many sectors the disc's files may need.
    volume = _both32(pvd, 80)
    if volume > disc.sectors:
        raise DiscFault("the disc %s is truncated: its file system spans %d sectors, the image holds %d"
                        % (disc.path, volume, disc.sectors))
    root = pvd[156:156 + 34]
    return _both32(root, 2), _both32(root, 10)


def find_file(disc, disc_path):
    """(lba, size) of the file at a path of backslash- or slash-separated names, or None."""
    lba, size = root_record(disc)
    parts = [p for p in re.split(r"[\\/]", disc_path) if p]
    for i, part in enumerate(parts):
        want = part.split(";")[0].upper()
        last = i == len(parts) - 1
        match = [r for r in _records(disc, lba, size) if r[0] == want and r[3] != last]
        if not match:
            return None
        lba, size = match[0][1], match[0][2]
    return lba, size


def read_file(disc, disc_path):
    found = find_file(disc, disc_path)
    if found is None:
        return None
    lba, size = found
    if size > MAX_FILE:
        raise DiscFault("%s on %s claims %d bytes, more than main RAM holds" % (disc_path, disc.path, size))
    return disc.read(lba, size)


_BOOT = re.compile(r"^\s*BOOT\s*=\s*(\S+)\s*$", re.I | re.M)


def boot_line(disc):
    """The boot program SYSTEM.CNF names: (its text as written, its path on the disc)."""
    cnf = read_file(disc, "SYSTEM.CNF")
    if cnf is None:
        raise DiscFault("%s has no SYSTEM.CNF in its root" % disc.path)
    m = _BOOT.search(cnf.decode("ascii", "replace"))
    if not m:
        raise DiscFault("SYSTEM.CNF on %s has no BOOT line" % disc.path)
    text = m.group(1)
    path = text[6:] if text.lower().startswith("cdrom:") else text
    return text, path.lstrip("\\/")
