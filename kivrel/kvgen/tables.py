"""The dispatch tables of an analysed program.

bios: `dispatch_table`, one row per function entry, continuation entry and stub, sorted by the physical
address the dispatcher searches for; for code that runs from a copy keyed by its run address (the RAM
kernel), one kernel-body row per dispatch address naming the body the dispatcher verifies before it
runs the row, and the patch ranges.
game: `k_psx_game_code_ranges` (one row per entry row: the text its function was compiled from),
`k_psx_game_dispatch` (entry rows with resume PC 0, resume rows with resume PC = the address, each naming
the function whose resume switch handles it), `k_psx_game_dispatch_index` (per word of the window, the
1-based row of its address, 0 for none) and the descriptor `k_psx_game_text` over them."""

import hashlib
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
        for s in program.stubs:
            rows[s] = GameRow(s, 0, self._range(s, 4), program.function_name(s))
        # A resume point gets one row, naming the ordinary function with the nearest entry below it
        # among those that resume there, else the forwarder of its alias group's lowest label.
        claims = {}
        for fn in program.functions:
            for r in fn.resumes:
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
        self.text_lo = self.rows[0].address
        self.text_span = self.rows[-1].address - self.text_lo
        self.index = [0] * (self.text_span // 4 + 1)
        for n, row in enumerate(self.rows, 1):
            self.index[(row.address - self.text_lo) // 4] = n
