#!/usr/bin/env python3
"""Builds a guest image from listings: every listing is assembled on its own, the blocks it places
(sections named by their guest address, see bios/bios.inc) are laid out by a linker script written from
the objects, the image is linked and copied out, and the generator's entry list is gathered from the
directives the listings carry. Two kinds of image come out of it:

    bios_image.py [--kind bios] --as AS --ld LD --objcopy OBJCOPY --script TEMPLATE --include DIR...
                  --work DIR --image FILE --entries FILE [--stops FILE] LISTING...
    bios_image.py --kind game --load ADDRESS --size BYTES --entry ADDRESS ...the same options...

bios: a 512 KiB ROM image; the template (bios/videdozu.ld) holds the ROM and the two copied blocks. game:
a PS-X EXE whose text is the window of SIZE bytes from LOAD, with the entry point ENTRY (which must lie
in a routine); its template (game_text/game_text.ld) holds that one window. Either template includes
the written section list (<kind>_sections.ld in the work folder). --stops writes a C++ header listing
the addresses the listings mark with stops_here (a branch to itself the BIOS never leaves), each checked
to be one in the image. A block placed over another one,
outside its region, or not filling the extent its listing gives is a link error. The same listings
always give the same image. Messages go to standard error as "bios_image: ..." lines; the exit code is
1 after one."""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kivrel"))

from kvgen.writer import write_atomically  # noqa: E402

ROM_BASE, ROM_SIZE = 0xBFC00000, 512 * 1024
# Placed sections by their prefix: the region they belong to and how their image address (LMA) follows
# from their run address, as expressions over the symbols the template defines. The ROM's blocks are
# bios, the text window's game; a listing of one kind placing a block of the other is refused.
KINDS = {
    ".rom.": ("rom", "{vma}"),
    ".kernel.": ("kernel", "{vma} - KERNEL_RAM + KERNEL_ROM"),
    ".shell.": ("shell", "{vma} - SHELL_RAM + SHELL_ROM"),
    ".game.": ("text", "{vma}"),
}
IMAGE_KINDS = {"bios": (".rom.", ".kernel.", ".shell."), "game": (".game.",)}
EXE_HEADER_SIZE = 2048
ENTRIES_SECTION = ".kivrel.entries"
EXTENTS_SECTION = ".kivrel.extents"
STOPS_SECTION = ".kivrel.stops"
# Sections the assembler adds that hold no image bytes (they are discarded by the template).
IGNORED = {"", ".reginfo", ".MIPS.abiflags", ".pdr", ".gnu.attributes", ".comment", ".shstrtab", ".symtab",
           ".strtab", ENTRIES_SECTION, EXTENTS_SECTION, STOPS_SECTION}


class BuildError(Exception):
    pass


# --- ELF ------------------------------------------------------------------------------------------

def read_elf(path):
    """(sections, segments) of a little-endian ELF32 file: sections as (name, type, flags, size, data,
    file offset), loadable segments as (file offset, paddr, filesz)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise BuildError("%s is not a little-endian ELF32 file" % path)
    (phoff, shoff) = struct.unpack_from("<II", data, 0x1C)
    (phentsize, phnum, shentsize, shnum, shstrndx) = struct.unpack_from("<HHHHH", data, 0x2A)
    headers = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    strtab = headers[shstrndx]
    names = data[strtab[4]:strtab[4] + strtab[5]]

    def name_at(offset):
        return names[offset:names.index(b"\0", offset)].decode("ascii", "replace")

    sections = []
    for h in headers:
        name, sh_type, flags, _addr, offset, size = h[:6]
        body = data[offset:offset + size] if sh_type != 8 else b""  # SHT_NOBITS holds no bytes
        sections.append((name_at(name), sh_type, flags, size, body, offset))
    segments = []
    for i in range(phnum):
        p_type, p_offset, _vaddr, paddr, filesz = struct.unpack_from("<IIIII", data, phoff + i * phentsize)
        if p_type == 1 and filesz:
            segments.append((p_offset, paddr, filesz))
    return sections, segments


# --- the objects ----------------------------------------------------------------------------------

class Block:
    """One placed section: a routine or a data block at its run address."""

    def __init__(self, section, prefix, vma, size, listing):
        self.section, self.prefix, self.vma, self.size, self.listing = section, prefix, vma, size, listing

    @property
    def end(self):
        return self.vma + self.size


def placed_kind(name):
    for prefix in KINDS:
        if name.startswith(prefix):
            return prefix
    return None


def scan_object(obj, listing):
    """The blocks an object places, its generator directives, its extents (name, start, end) and the
    addresses of its stop loops."""
    sections, _ = read_elf(obj)
    blocks, directives, extents, stops = [], [], [], []
    for name, sh_type, flags, size, body, _offset in sections:
        if sh_type in (2, 3, 4, 9):  # symbol, string and relocation tables
            continue
        if name == ENTRIES_SECTION:
            directives += body.decode("ascii").splitlines()
        elif name == STOPS_SECTION:
            stops += [w for (w,) in struct.iter_unpack("<I", body)]
        elif name == EXTENTS_SECTION:
            for line in body.decode("ascii").splitlines():
                what, start, end = line.split()
                extents.append((what, int(start, 0), None if end == "-" else int(end, 0)))
        elif placed_kind(name):
            try:
                vma = int(name[len(placed_kind(name)):], 0)
            except ValueError:
                raise BuildError("%s: the section %s does not name its address" % (listing, name))
            blocks.append(Block(name, placed_kind(name), vma, size, listing))
        elif name not in IGNORED and (flags & 2) and size:
            raise BuildError("%s: %d bytes in the section %s, which places nothing at a fixed address; put every "
                             "routine and data block in a block of its own (bios.inc)" % (listing, size, name))
    return blocks, directives, extents, stops


# --- what the build writes ------------------------------------------------------------------------

def section_script(blocks, extents):
    """The section list the template includes: one output section per block at its run address and image
    address, and an assertion per extent that its block fills it exactly."""
    lines = ["/* Written by bios_image.py from the listings; not edited by hand. */"]
    by_start = {}
    for b in sorted(blocks, key=lambda b: (b.prefix != ".rom.", b.vma)):
        region, lma = KINDS[b.prefix]
        lines.append("  %s 0x%08X : AT(%s) { KEEP(*(%s)) } > %s" % (b.section, b.vma, lma.format(vma="0x%08X" % b.vma),
                                                                    b.section, region))
        by_start.setdefault(b.vma, b)
        if b.prefix == ".rom.":
            outside = " && ".join("(0x%08X + SIZEOF(%s) <= %s || 0x%08X >= %s + LENGTH(%s))"
                                  % (b.vma, b.section, copy, b.vma, copy, region)
                                  for copy, region in (("KERNEL_ROM", "kernel"), ("SHELL_ROM", "shell")))
            lines.append('  ASSERT(%s, "%s lies where the boot copies the kernel or the shell from")'
                         % (outside, b.section))
    for what, start, end in extents:
        if end is None:
            continue
        b = by_start.get(start)
        if b is None:
            raise BuildError("%s: no block starts at 0x%08X" % (what, start))
        lines.append('  ASSERT(SIZEOF(%s) == 0x%X, "%s must fill 0x%08X-0x%08X exactly")'
                     % (b.section, end - start, what, start, end - 1))
    return "\n".join(lines) + "\n"


def entry_text(objects):
    """The generator's entry list: each listing's directives, a function without an end running to the
    end of the block that holds it."""
    out = ["# Written by bios_image.py from the listings; not edited by hand."]
    for listing, blocks, directives in objects:
        if not directives:
            continue
        out.append("# %s" % os.path.basename(listing))
        for line in directives:
            fields = line.split()
            if fields and fields[0] == "function" and len(fields) == 2:
                start = int(fields[1], 0)
                holder = [b for b in blocks if b.vma <= start < b.end]
                if not holder:
                    raise BuildError("%s: 'function 0x%08X' lies in no block of the listing" % (listing, start))
                line = "function 0x%08X end 0x%08X" % (start, holder[0].end)
            out.append(line)
    return "\n".join(out) + "\n"


def stop_header(image, stops):
    """The C++ header of the stop loops: each must be a ROM word that branches to itself."""
    for address in stops:
        if not ROM_BASE <= address < ROM_BASE + ROM_SIZE:
            raise BuildError("the stop loop 0x%08X lies outside the ROM" % address)
        (word,) = struct.unpack_from("<I", image, address - ROM_BASE)
        to_self = (0x10000000 | 0xFFFF, 0x08000000 | ((address >> 2) & 0x03FFFFFF))  # b . and j .
        if word not in to_self:
            raise BuildError("the stop loop 0x%08X is not a branch to itself (0x%08X)" % (address, word))
    lines = ["// Written by bios_image.py from the listings; not edited by hand.",
             "// The loops the BIOS never leaves, in ROM order.",
             "#pragma once",
             "",
             '#include "psx_types.h"',
             "",
             "inline constexpr u32 k_bios_stop_loop_count = %du;" % len(stops)]
    if stops:
        lines += ["inline constexpr u32 k_bios_stop_loops[] = {"]
        lines += ["    0x%08Xu," % a for a in sorted(stops)]
        lines += ["};"]
    lines += [""]
    return "\n".join(lines)


def placed_bytes(elf, raw):
    """(lowest image address, copied-out bytes) of a linked image: objcopy's output begins with the
    section of the lowest image address. None when nothing is placed."""
    sections, segments = read_elf(elf)
    lmas = []
    for _name, sh_type, flags, size, _body, offset in sections:
        if (flags & 2) and size and sh_type != 8:
            for p_offset, paddr, filesz in segments:
                if p_offset <= offset < p_offset + filesz:
                    lmas.append((paddr + offset - p_offset, size))
    if not lmas:
        return None
    low = min(a for a, _ in lmas)
    high = max(a + n for a, n in lmas)
    if len(raw) != high - low:
        raise BuildError("the copied-out image holds %d bytes where its sections span %d" % (len(raw), high - low))
    return low, raw


def window_image(elf, raw, base, size, what):
    """The `size` bytes from `base`: the placed bytes at their addresses, zero elsewhere."""
    image = bytearray(size)
    placed = placed_bytes(elf, raw)
    if placed is None:
        return image
    low, raw = placed
    if low < base or low + len(raw) > base + size:
        raise BuildError("the image holds bytes at 0x%08X-0x%08X, outside the %s 0x%08X-0x%08X"
                         % (low, low + len(raw) - 1, what, base, base + size - 1))
    image[low - base:low - base + len(raw)] = raw
    return image


def compose_image(elf, raw):
    """The 512 KiB ROM image."""
    return bytes(window_image(elf, raw, ROM_BASE, ROM_SIZE, "ROM"))


def elf_entry(elf):
    with open(elf, "rb") as f:
        return struct.unpack_from("<I", f.read(0x1C), 0x18)[0]


def exe_header(entry, load, size):
    """The 2,048-byte header of a PS-X EXE: the entry point, the text's address and size; no initial gp,
    no data or bss of its own (the program clears its data area itself) and no stack (SYSTEM.CNF gives it)."""
    header = bytearray(EXE_HEADER_SIZE)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, 0, load, size)
    return bytes(header)


def compose_exe(elf, raw, opts, blocks):
    load, size, entry = opts["load"], opts["size"], opts["entry"]
    if load & 3 or size == 0 or size % 2048:
        raise BuildError("the text window 0x%08X, 0x%X bytes, is not word-aligned whole sectors" % (load, size))
    if not any(b.vma <= entry < b.end for b in blocks if b.prefix == ".game."):
        raise BuildError("the entry point 0x%08X lies in no block of the listings" % entry)
    linked = elf_entry(elf)
    if linked != entry:
        raise BuildError("the template's entry point 0x%08X is not the entry 0x%08X given" % (linked, entry))
    return exe_header(entry, load, size) + bytes(window_image(elf, raw, load, size, "text window"))


def run_tool(argv):
    p = subprocess.run(argv, capture_output=True, text=True)
    if p.returncode != 0:
        sys.stderr.write(p.stdout + p.stderr)
        raise BuildError("%s failed (exit code %d)" % (os.path.basename(argv[0]), p.returncode))


def build(opts):
    work, kind = opts["work"], opts["kind"]
    os.makedirs(os.path.join(work, "obj"), exist_ok=True)
    objects, all_blocks, all_extents, all_stops, objs = [], [], [], [], []
    includes = []
    for d in opts["include"]:
        includes += ["-I", d]
    for n, listing in enumerate(opts["listings"]):
        obj = os.path.join(work, "obj", "%02d_%s.o" % (n, os.path.splitext(os.path.basename(listing))[0]))
        objs.append(obj)
        run_tool([opts["as"], "-march=r3000", "-EL", "-msoft-float"] + includes +
                 ["-I", os.path.dirname(os.path.abspath(listing)), "-o", obj, listing])
        blocks, directives, extents, stops = scan_object(obj, listing)
        for b in blocks:
            if b.prefix not in IMAGE_KINDS[kind]:
                raise BuildError("%s: the block %s has no place in a %s image" % (listing, b.section, kind))
        objects.append((listing, blocks, directives))
        all_blocks += blocks
        all_extents += extents
        all_stops += stops
    declared = {}
    for what, start, _end in all_extents:
        if start in declared:
            raise BuildError("%s and %s are both placed at 0x%08X" % (declared[start], what, start))
        declared[start] = what
    with open(os.path.join(work, "%s_sections.ld" % kind), "w", encoding="ascii") as f:
        f.write(section_script(all_blocks, all_extents))
    elf = os.path.join(work, "image.elf")
    run_tool([opts["ld"], "-L", work, "-T", opts["script"], "--build-id=none", "-Map",
              os.path.join(work, "image.map"), "-o", elf] + objs)
    raw = os.path.join(work, "image.raw")
    run_tool([opts["objcopy"], "-O", "binary", elf, raw])
    with open(raw, "rb") as f:
        raw_bytes = f.read()
    image = compose_image(elf, raw_bytes) if kind == "bios" else compose_exe(elf, raw_bytes, opts, all_blocks)
    stops = stop_header(image, all_stops) if kind == "bios" else None
    if all_stops and kind != "bios":
        raise BuildError("a stop loop is marked in a %s image; only the BIOS's are listed" % kind)
    for path in (opts["entries"], opts["image"], opts.get("stops", opts["image"])):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    if "stops" in opts:
        write_atomically(opts["stops"], stops if stops is not None else "")
    write_atomically(opts["entries"], entry_text(objects))
    write_atomically(opts["image"], image, 0o644)  # installed beside the program: readable by its users


def parse_args(argv):
    names = {"--as", "--ld", "--objcopy", "--script", "--include", "--work", "--image", "--entries", "--kind",
             "--load", "--size", "--entry", "--stops"}
    opts, listings, i = {"include": []}, [], 0
    while i < len(argv):
        if argv[i] in names:
            if i + 1 >= len(argv):
                raise BuildError("the option %s needs a value" % argv[i])
            if argv[i] == "--include":
                opts["include"].append(argv[i + 1])
            else:
                opts[argv[i][2:]] = argv[i + 1]
            i += 2
        elif argv[i].startswith("--"):
            raise BuildError("unknown option %r" % argv[i])
        else:
            listings.append(argv[i])
            i += 1
    opts.setdefault("kind", "bios")
    if opts["kind"] not in IMAGE_KINDS:
        raise BuildError("unknown image kind %r (bios or game)" % opts["kind"])
    required = {"--as", "--ld", "--objcopy", "--script", "--work", "--image", "--entries"}
    if opts["kind"] == "game":
        required |= {"--load", "--size", "--entry"}
    missing = sorted(n for n in required if n[2:] not in opts)
    if not opts["include"]:
        missing.append("--include")
    if missing:
        raise BuildError("missing %s" % ", ".join(missing))
    for n in ("load", "size", "entry"):
        if n in opts:
            try:
                opts[n] = int(opts[n], 0)
            except ValueError:
                raise BuildError("the option --%s needs a number, not %r" % (n, opts[n]))
    if not listings:
        raise BuildError("no listing given")
    opts["listings"] = listings
    return opts


def main(argv=None):
    try:
        build(parse_args(sys.argv[1:] if argv is None else argv))
        return 0
    except (BuildError, OSError, UnicodeDecodeError, ValueError) as e:
        sys.stderr.write("bios_image: %s\n" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
