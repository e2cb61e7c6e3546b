"""The dispatch tables of an analysed program.

bios: `dispatch_table`, one row per function entry, continuation entry and stub, sorted by the physical
address the dispatcher searches for; for code that runs from a copy keyed by its run address (the RAM
kernel), one kernel-body row per dispatch address naming the body the dispatcher verifies before it
runs the row, and the patch ranges.
game: `k_psx_game_code_ranges` (one row per entry row: the text its function was compiled from),
`k_psx_game_dispatch` (entry rows with resume PC 0, resume rows with resume PC = the address, each naming
the function whose resume switch handles it; stubs have none; a case label of an alias group has its
forwarder and a range row of its own over the whole routine), `k_psx_game_dispatch_index` (per word of
the window, the 1-based row of its address, 0 for none) and the descriptor `k_psx_game_text` over them,
which also carries the text the code was compiled from. The window is the entry list's, else it runs from
the first row to the last.
overlay: no table; the range manifest, which the loader reads beside the module."""

import bisect
import hashlib
import os
import zlib

from .errors import KivrelError

MAX_GAME_ROWS = 0xFFFF  # the index holds u16 row numbers


class BiosRow:
    __slots__ = ("key", "name")

    def __init__(self, key, name):
        self.key, self.name = key, name


class GameRow:
    __slots__ = ("address", "resume_pc", "first_range", "range_count", "name")

    def __init__(self, address, resume_pc, first_range, name):
        self.address, self.resume_pc, self.first_range, self.range_count, self.name = (address, resume_pc,
                                                                                     first_range, 1, name)


def bios_rows(program):
    rows = []
    for fn in program.functions:
        rows.append(BiosRow(program.key(fn.entry), fn.name))
        for r in fn.resumes:
            rows.append(BiosRow(program.key(r), program.cont_name(fn, r)))
    for s in program.stubs:
        rows.append(BiosRow(program.key(s), program.function_name(s)))
    rows.sort(key=lambda r: r.key)
    for a, b in zip(rows, rows[1:]):
        if a.key == b.key:
            raise KivrelError("two rows for the physical address 0x%08X: %s and %s" % (a.key, a.name, b.name))
    return rows


def kernel_body_rows(program):
    """(dispatch address, body start, body end) for every row of code in a copy keyed by its run address:
    a body's own row and the rows of its resume points carry the same extent, so whichever address is
    dispatched, the whole body is verified. A stub covers its one word."""
    rows = []
    for fn in program.functions:
        c = program.copy_of(fn.entry)
        if c is None or c.key != "run":
            continue
        start, end = program.key(fn.entry), program.key(fn.end)
        rows.append((start, start, end))
        rows.extend((program.key(r), start, end) for r in fn.resumes)
    for s in program.stubs:
        c = program.copy_of(s)
        if c is not None and c.key == "run":
            rows.append((program.key(s), program.key(s), program.key(s) + 4))
    return sorted(rows)


def patch_range_rows(program):
    return sorted(set(program.entries.patches))


def image_facts(image):
    """CRC-32, 32-bit sum of the little-endian words and SHA-256 of the image the code was generated from."""
    return (zlib.crc32(image.data) & 0xFFFFFFFF, sum(image.words) & 0xFFFFFFFF,
            hashlib.sha256(image.data).hexdigest())


def file_facts(image):
    """CRC-32 and SHA-256 of the whole file the image came from (an EXE with its header), which start-up
    compares with the program a disc boots."""
    return zlib.crc32(image.file_data) & 0xFFFFFFFF, hashlib.sha256(image.file_data).hexdigest()


def _code_length(program, start, hi):
    """Bytes from `start` to `hi` that the image holds (the text the function was compiled from)."""
    end = start
    while end < hi and program.word(end) is not None:
        end += 4
    return max(end - start, 4)


class GameTables:
    def __init__(self, program):
        self.ranges = []   # (start, length)
        self.rows = []
        self._build(program)

    def _range(self, start, length):
        self.ranges.append((start, length))
        return len(self.ranges) - 1

    def _build(self, program):
        rows = {}
        owner_of = {}       # entry address -> (function name, range row), for the resume rows
        for fn in program.functions:
            fn.range_row = self._range(fn.entry, _code_length(program, fn.entry, fn.hi))
            rows[fn.entry] = GameRow(fn.entry, 0, fn.range_row, fn.name)
            owner_of[fn.entry] = (fn.name, fn.range_row)
        for g in program.aliases:
            length = _code_length(program, g.start, g.body.hi)
            for label in g.labels:
                rows[label] = GameRow(label, 0, self._range(g.start, length), "func_%08X" % label)
            g.body.range_row = rows[g.labels[0]].first_range
        # A resume point gets one row, naming the ordinary function with the nearest entry below it
        # among those that resume there, else the forwarder of its alias group's lowest label. The
        # function that holds a group's table jump begins in the routine (at the body's first word, or
        # before it when a prologue stays out of the body) before the first case label and runs on past
        # it: what follows that label there is reached only through a label, so only the body runs it
        # and the group takes those rows. Any other function inside the routine keeps the points of its
        # own stretch. A point the body does not resume at (a jump from outside the routine) stays with
        # the function. A body kept with inner-rows takes all the points of the functions that begin
        # inside the routine before its first label as well.
        def holder_of(fn):
            for g in program.aliases:
                if g.start <= fn.entry < g.labels[0] < fn.end:
                    return g
            return None
        # A point above the entry of a routine not written yet is that routine's to hold: no function
        # below it takes the row, and the dispatcher hands the point to the interpreter until it lands.
        later = sorted(a for a in program.entries.later if a not in program.by_entry)

        def later_between(entry, point):
            i = bisect.bisect_right(later, entry)
            return i < len(later) and later[i] < point
        claims = {}
        for fn in program.functions:
            g = holder_of(fn)
            body_takes = {r for r in g.body.resumes if r >= g.labels[0]} if g else set()
            for inner in program.aliases:
                if "inner-rows" in inner.rules and inner.start < fn.entry < inner.labels[0]:
                    body_takes = set(inner.body.resumes)
            for r in fn.resumes:
                if r in body_takes or later_between(fn.entry, r):
                    continue
                best = claims.get(r)
                if best is None or best[0] < fn.entry:
                    claims[r] = (fn.entry, fn.name, fn.range_row)
        for g in program.aliases:
            lowest = g.labels[0]
            for r in g.body.resumes:
                if r not in claims:
                    claims[r] = (-1, "func_%08X" % lowest, rows[lowest].first_range)
        for r, (_, name, first) in claims.items():
            if r not in rows:
                rows[r] = GameRow(r, r, first, name)
        self.rows = [rows[a] for a in sorted(rows)]
        if len(self.rows) > MAX_GAME_ROWS:
            raise KivrelError("%d dispatch rows are more than the %d that the game index can number"
                              % (len(self.rows), MAX_GAME_ROWS))
        window = program.entries.window
        if window is not None:
            self.text_lo, self.text_span, count = window
        elif self.rows:
            self.text_lo = self.rows[0].address
            self.text_span = self.rows[-1].address - self.text_lo
            count = self.text_span // 4 + 1
        else:
            raise KivrelError("the game form has no rows and no window to index")
        self.index = [0] * count
        for n, row in enumerate(self.rows, 1):
            offset = (row.address - self.text_lo) & 0xFFFFFFFF
            if offset > self.text_span:
                raise KivrelError("the row 0x%08X lies outside the window 0x%08X-0x%08X"
                                  % (row.address, self.text_lo, self.text_lo + self.text_span))
            self.index[offset // 4] = n


OVERLAY_MAX_RANGES = 16        # ranges of one manifest record
OVERLAY_SEGMENTS = (0x00000000, 0x80000000, 0xA0000000)


def _overlay_ranges(program, fn):
    """The stretches of the function's words that must still be in RAM, as (KSEG0 start, length): all
    its translated words but those of patch ranges, which the code re-checks itself as they run."""
    ranges, start = [], None
    for a in range(fn.entry, fn.hi, 4):
        if a in program.patch_words or not program.image.contains(a):
            if start is not None:
                ranges.append((start, a - start))
                start = None
            continue
        if start is None:
            start = a
    if start is not None:
        ranges.append((start, fn.hi - start))
    return ranges


def overlay_manifest(program):
    """The ".ranges" text of an overlay module: the segment of its entries, then for each function its
    entry and the CRC-32 of its words (the ranges read in order as one stream) and the ranges."""
    functions = program.functions
    segment = functions[0].entry & 0xE0000000
    # The image's name alone: the loader refuses a manifest line longer than 128 characters, and the image
    # lies in a work folder whose path can be as long as the cache's.
    name = os.path.basename(program.image.path).replace("\n", " ")[:80]
    lines = ["# kivrel overlay range manifest of %s" % name]
    if segment not in OVERLAY_SEGMENTS:
        raise KivrelError("the overlay entry 0x%08X lies outside main RAM" % functions[0].entry)
    if segment != 0x80000000:
        lines.append("S %X" % segment)
    for fn in functions:
        if fn.entry & 0xE0000000 != segment:
            raise KivrelError("the overlay entries 0x%08X and 0x%08X lie in different segments"
                              % (functions[0].entry, fn.entry))
        if (fn.entry & 0x1F800000) or ((fn.hi - 1) & 0x1F800000):
            raise KivrelError("the overlay function 0x%08X lies outside main RAM" % fn.entry)
        ranges = _overlay_ranges(program, fn)
        if not any(s <= fn.entry < s + n for s, n in ranges):
            raise KivrelError("the entry of the overlay function 0x%08X lies in a patch range" % fn.entry)
        if len(ranges) > OVERLAY_MAX_RANGES:
            raise KivrelError("the overlay function 0x%08X needs %d ranges, more than the %d of a record"
                              % (fn.entry, len(ranges), OVERLAY_MAX_RANGES))
        crc = 0
        for s, n in ranges:
            offset = s - program.image.base
            crc = zlib.crc32(program.image.data[offset:offset + n], crc)
        lines.append("F %08X %08X" % (fn.entry, crc & 0xFFFFFFFF))
        lines.extend("R %08X %X" % (0x80000000 | (s & 0x1FFFFFFF), n) for s, n in ranges)
    return "\n".join(lines) + "\n"
