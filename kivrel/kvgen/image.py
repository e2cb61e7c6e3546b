"""Guest images: a flat binary at a given base address, a PS-X EXE, or a 512 KiB BIOS image. Every
image is checked before anything is read from it; a fault is a KivrelError with a message that names
the file and what is wrong with it."""

import os
import struct

from .errors import KivrelError

EXE_HEADER_SIZE = 2048
EXE_MAGIC = b"PS-X EXE"
BIOS_SIZE = 512 * 1024
BIOS_BASE = 0xBFC00000
RAM_WINDOW = 0x800000          # the largest main RAM
MAX_FLAT_SIZE = 16 * 1024 * 1024


class GuestImage:
    """Words of guest code and data at consecutive guest addresses from `base`."""

    def __init__(self, path, kind, base, data, entry=None, file_data=None):
        self.path = path
        self.file_data = data if file_data is None else file_data  # the whole file, an EXE's header too
        self.kind = kind          # "flat", "exe" or "bios"
        self.base = base
        self.data = data
        self.entry = entry        # the EXE's initial PC, when there is one
        self.size = len(data)
        self.end = base + len(data)
        # One little-endian word per 4 bytes; a trailing partial word is not code.
        n = len(data) // 4
        self.words = struct.unpack("<%dI" % n, data[:4 * n])

    def contains(self, address):
        return self.base <= address and address + 4 <= self.end

    def word_at(self, address):
        return self.words[(address - self.base) >> 2]


def _in_main_ram(address):
    seg = address & 0xE0000000
    return seg in (0, 0x80000000, 0xA0000000) and (address & 0x1F800000) == 0


def _read(path, limit):
    try:
        size = os.path.getsize(path)
    except OSError as e:
        raise KivrelError("cannot open the image %s: %s" % (path, e.strerror or e))
    if os.path.isdir(path):
        raise KivrelError("the image %s is a folder, not a file" % path)
    if size > limit:
        raise KivrelError("the image %s is %d bytes, more than the %d a guest image can hold" % (path, size, limit))
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise KivrelError("cannot read the image %s: %s" % (path, e.strerror or e))


def parse_exe(path, data):
    """A PS-X EXE: the 2,048-byte header, then text_size bytes loaded at the load address."""
    if len(data) < EXE_HEADER_SIZE + 4:
        raise KivrelError("the PS-X EXE %s is truncated: %d bytes, shorter than its %d-byte header and one word"
                          % (path, len(data), EXE_HEADER_SIZE))
    if data[:8] != EXE_MAGIC:
        raise KivrelError("%s is not a PS-X EXE: its first 8 bytes are not 'PS-X EXE'" % path)
    pc, _gp, load, size = struct.unpack_from("<IIII", data, 0x10)
    if not _in_main_ram(load):
        raise KivrelError("the PS-X EXE %s has the load address 0x%08X, outside main RAM" % (path, load))
    if size == 0 or size % 4:
        raise KivrelError("the PS-X EXE %s gives a text size of %d bytes, which is not a whole number of words"
                          % (path, size))
    if size > RAM_WINDOW or (load & (RAM_WINDOW - 1)) + size > RAM_WINDOW:
        raise KivrelError("the PS-X EXE %s loads 0x%X bytes at 0x%08X, beyond the end of main RAM" % (path, size, load))
    if len(data) - EXE_HEADER_SIZE < size:
        raise KivrelError("the PS-X EXE %s is truncated: its header gives %d bytes of text, the file holds %d"
                          % (path, size, len(data) - EXE_HEADER_SIZE))
    if not _in_main_ram(pc) or (pc & 0xE0000000) != (load & 0xE0000000):
        raise KivrelError("the PS-X EXE %s has the entry point 0x%08X, outside the segment of its load address"
                          % (path, pc))
    return GuestImage(path, "exe", load, data[EXE_HEADER_SIZE:EXE_HEADER_SIZE + size], entry=pc, file_data=data)


def parse_bios(path, data):
    if len(data) != BIOS_SIZE:
        raise KivrelError("the BIOS image %s is %d bytes; a BIOS image is exactly %d bytes" % (path, len(data),
                                                                                           BIOS_SIZE))
    return GuestImage(path, "bios", BIOS_BASE, data)


def parse_flat(path, data, base):
    if base is None:
        raise KivrelError("the flat image %s needs its base address (--base, or __image_start in --symbols)" % path)
    if base & 3:
        raise KivrelError("the base address 0x%08X of %s is not a multiple of 4" % (base, path))
    if len(data) < 4:
        raise KivrelError("the image %s is truncated: %d bytes, not one whole word" % (path, len(data)))
    if len(data) % 4:
        raise KivrelError("the image %s is truncated: %d bytes, not a whole number of words" % (path, len(data)))
    if base + len(data) > 0x100000000:
        raise KivrelError("the image %s runs past the end of the address space from 0x%08X" % (path, base))
    return GuestImage(path, "flat", base, data)


def load_image(path, fmt="auto", base=None):
    """Reads and checks an image. fmt: "auto" (by the EXE magic or the BIOS size), "flat", "exe" or "bios"."""
    data = _read(path, MAX_FLAT_SIZE)
    if fmt == "auto":
        if data[:8] == EXE_MAGIC:
            fmt = "exe"
        elif base is None and len(data) == BIOS_SIZE:
            fmt = "bios"
        else:
            fmt = "flat"
    if fmt == "exe":
        return parse_exe(path, data)
    if fmt == "bios":
        return parse_bios(path, data)
    if fmt == "flat":
        return parse_flat(path, data, base)
    raise KivrelError("unknown image format %r (flat, exe, bios or auto)" % fmt)
