"""The load-delay scoreboard as the generator can know it, for the quiet copy of a block.

A block entered with no countdown in any register and no load pending (psx_board_quiet) has a scoreboard
the generator can follow word by word: every step's credit, touch and commit, and the state a main-RAM
load moves to, are then known at generation time. The quiet copy keeps what changes in the board while a
run of words that call nothing goes on, and writes the fields whose value changed, as plain stores of the
known values, where anything can look at them: before a word that calls or leaves, on every way out to
the general copy and at the block's end. Whatever the runtime or the general copy sees is therefore the
exact scoreboard it would see there. The load source, the last load, the pending count and the
no-register slot are not tested on entry: they stay unknown until a word writes them, and a word whose
outcome depends on an unknown value is not followed (Unknown); the quiet copy leaves for the general copy
in front of it.

The runtime's own helpers that work on the scoreboard (a fetch that misses, a byte load, a multiply's wait,
a coprocessor-2 read) keep doing so in the quiet copy, on a board written out before them; the board
follows them as they act, without stores of its own, and what they leave undecided becomes unknown. A
countdown that only the context knows is taken there by the step (psx_cyc_take_credit_from).

The guest registers the copy's words changed in its host locals are held the same way (`regs`): written back
with the fields, wherever those are.

The board also follows the multiply unit (`unit`, `since`). After a divide's start it counts the unit's busy
cycles down by the charges it knows, taking every fetch for a hit, in this copy and the copies that go on
in it: where a read of the unit's result follows, the count is the wait it will most likely find, which the
copy then confirms by one compare (psx_gen_muldiv_due) instead of working the wait out. That count is a
guess, and nothing but the compare stands on it. After a start in the copy itself, it also counts the
charges since (`since`): while the copy has called and paid nothing since, they are exactly the cycles that
have passed, and the read's wait is the start's latency less them (psx_gen_muldiv_waited_since)."""

import itertools

NONE = 32           # the slot of no register (PSX_LOAD_REG_NONE)
ENTRY_SLOT = "nr"   # the no-register slot's countdown on entry


class ContextCount:
    """The pending count as the context holds it, known only at run time: the one the block was entered
    with, or one a helper wrote (a coprocessor 2 read's wait). A countdown that takes it is written from the
    context (its low byte), which every write-out does before it writes a new count."""

    def __init__(self, generation):
        self.generation = generation

    def __eq__(self, other):
        return isinstance(other, ContextCount) and other.generation == self.generation

    def __hash__(self):
        return hash(self.generation)


# The count of a held copy's rounds (psx_gen_rounds_counted); the stores of a round stand in for ROUND_STORES
# until the copy's block end has found them.
ROUND_STORES = "@round_stores"
ROUNDS_COUNTED = "psx_gen_rounds_counted(%s);" % ROUND_STORES

ENTRY_COUNT = ContextCount(0)  # the pending count the block was entered with
_COUNTS = itertools.count(1)   # every later count a helper writes is a count of its own


class Unknown(Exception):
    """A word needs a scoreboard value the generator does not know."""


def register_local(n):
    """The host local that holds guest register `n` in a quiet copy."""
    return "gr%d" % n


def _value(v):
    if isinstance(v, ContextCount):
        return "static_cast<u8>(cpu->load_pending_count)"
    return "%du" % v


# The order in which held fields are written: a countdown may take the entry's pending count, which is
# read from the context, so the count is written last.
_FIELD_TEXT = (("src", "cpu->load_source = %s;"), ("last", "cpu->load_last = %s;"),
               ("pend", "cpu->load_pending_reg = %s;"), ("count", "cpu->load_pending_count = %s;"))


class Board:
    def __init__(self):
        self.cd = [0] * 32 + [ENTRY_SLOT]  # None: unknown
        self.src = None                    # on entry some register, 0-31
        self.last = None
        self.pend = NONE
        self.count = ENTRY_COUNT
        # The quiet stores since the last write-out: the PC of the last one (None: the context's own) and
        # how many there were, for g_debug_last_store_pc and g_guest_store_count, which nothing reads
        # between two of them.
        self.store_pc = None
        self.stores = 0
        self.mem = self._fields()  # what the CPU context holds; None where only the context knows
        self.lines = []       # the stores of the known values, for the word being emitted
        self.emitting = True  # False while a runtime helper does the stores itself
        self.holding = True   # the values of a word that calls nothing wait for the next write-out
        # The guest registers the copy's words changed in its host locals (register_locals) since the
        # last write-out, and whether the copy has loaded its locals yet.
        self.regs = set()
        self.loaded = False
        # A held copy that counts the rounds it goes on in itself (ROUNDS_COUNTED): every way out counts
        # them first.
        self.rounds = False
        # The cycles until the multiply unit's result is ready, as the copy counts them since the unit's
        # last start (0 or less: ready); None where the copy cannot count them. The charges since a start
        # the copy made itself, with its latency in the function's `unit_latency`, or None.
        self.unit = None
        self.since = None

    def _fields(self):
        return {"cd": list(self.cd), "src": self.src, "last": self.last, "pend": self.pend, "count": self.count,
                "store_pc": self.store_pc}

    def copy(self):
        b = Board()
        b.cd, b.src, b.last, b.pend, b.count = list(self.cd), self.src, self.last, self.pend, self.count
        b.store_pc, b.stores = self.store_pc, self.stores
        b.mem = {k: (list(v) if k == "cd" else v) for k, v in self.mem.items()}
        b.holding = self.holding
        b.regs, b.loaded = set(self.regs), self.loaded
        b.rounds = self.rounds
        b.unit, b.since = self.unit, self.since
        return b

    def differs(self, other):
        return ((self.cd, self.src, self.last, self.pend, self.count, self.store_pc, self.stores, self.regs) !=
                (other.cd, other.src, other.last, other.pend, other.count, other.store_pc, other.stores,
                 other.regs))

    def merged(self, other):
        """What this board and `other` hold alike, as a board of its own."""
        b = self.copy()
        b.meet(other)
        return b

    def same(self, other):
        """The same board as `other`, what the context holds included."""
        return not self.differs(other) and self.mem == other.mem

    def quiet(self):
        """The state a quiet copy is entered with holds: the next block's quiet copy may follow directly."""
        return self.pend == NONE and all(v == 0 for v in self.cd[:32])

    def count_written(self):
        """A write-out here would write the pending count while a countdown stands for a count the context
        holds: after it, the context no longer holds that count for a later write-out of the countdown."""
        return (self.count is not None and self.count != self.mem["count"] and
                any(isinstance(v, ContextCount) for v in self.cd))

    def take(self):
        text, self.lines = self.lines, []
        return text

    # --- what the context holds -----------------------------------------------------------------------

    def held(self, regs=True):
        """The stores that bring the context up to the board, for a way out that leaves the copy; with
        `regs` false, all but the changed registers' (reg_lines)."""
        out = ["cpu->load_countdown[%d] = %s;" % (r, _value(v))
               for r, (v, m) in enumerate(zip(self.cd, self.mem["cd"])) if v is not None and v != m]
        if self.rounds:
            out.insert(0, ROUNDS_COUNTED)
        for key, text in _FIELD_TEXT:
            v = getattr(self, key)
            if v is not None and v != self.mem[key]:
                out.append(text % _value(v))
        if self.stores:
            out.append("g_guest_store_count += %d;" % self.stores)
        if self.store_pc is not None and self.store_pc != self.mem["store_pc"]:
            out.append("g_debug_last_store_pc = 0x%Xu;" % self.store_pc)
        return out + self.reg_lines() if regs else out

    def reg_lines(self, regs=None):
        """The write-backs of the registers changed in their locals (of those of `regs`)."""
        return ["cpu->gpr[%d] = %s;" % (n, register_local(n)) for n in sorted(self.regs if regs is None else regs)]

    def write_out(self, regs=True):
        """The stores of held(), after which the context holds the board; with `regs` false, the changed
        registers stay held in their locals."""
        out = self.held(regs)
        self.mem = self._fields()
        self.stores = 0
        if regs:
            self.regs = set()
        return out

    def quiet_store(self, pc):
        """A store of the copy straight into RAM: its PC and its count wait for the next write-out."""
        self.store_pc = pc
        self.stores += 1

    def store_noted(self, pc):
        """A store whose PC the copy wrote into the context itself."""
        self.store_pc = self.mem["store_pc"] = pc

    def _hold_or_write(self, key, new, text):
        if self.emitting and self.holding:
            return
        if self.emitting:
            self.lines.append(text % _value(new))
        if isinstance(key, tuple):
            self.mem["cd"][key[1]] = new
        else:
            self.mem[key] = new

    # --- the fields, each written only where its value changes ----------------------------------------

    def _set(self, field, key, old, new, text):
        if old == new and old is not None:
            return new
        if self.emitting and new is None:
            raise Unknown(field)
        self._hold_or_write(key, new, text)
        return new

    def set_cd(self, r, v):
        self.cd[r] = self._set("countdown", ("cd", r), self.cd[r], v, "cpu->load_countdown[%d] = %%s;" % r)

    def set_src(self, v):
        self.src = self._set("source", "src", self.src, v, "cpu->load_source = %s;")

    def set_last(self, v):
        self.last = self._set("last", "last", self.last, v, "cpu->load_last = %s;")

    def set_pend(self, v):
        self.pend = self._set("pending", "pend", self.pend, v, "cpu->load_pending_reg = %s;")

    def set_count(self, v):
        self.count = self._set("count", "count", self.count, v, "cpu->load_pending_count = %s;")

    def _all_zero(self):
        return all(v == 0 for v in self.cd[:32])

    def _blur_nonzero(self):
        """A change at a register the board cannot name: every countdown not known to be 0 becomes unknown.
        Only a helper does that, on a board written out before it."""
        self.cd[:32] = [0 if v == 0 else None for v in self.cd[:32]]
        self.mem["cd"][:32] = list(self.cd[:32])

    def _zero_at_unknown(self):
        """A countdown of an unknown register is cleared: nothing changes when all are 0 already."""
        if self._all_zero():
            return
        if self.emitting:
            raise Unknown("register")
        self._blur_nonzero()

    # --- the steps of psx_scoreboard.h and psx_cycles.h ---------------------------------------------------

    def take_credit(self, at_run_time=False):
        """psx_cyc_take_credit: the cycle the step owes, 0 or 1. A countdown that only the context knows (after
        a multiply's wait) is taken at run time where `at_run_time` allows: then ("from", source)."""
        if self.src is None:
            if self._all_zero():
                return 1
            raise Unknown("source")
        c = self.cd[self.src]
        if (c is None or isinstance(c, ContextCount)) and at_run_time and self.emitting:
            # The context holds it, or is first brought up to it: then it is taken there.
            pre = [] if c is None or c == self.mem["cd"][self.src] else [
                "cpu->load_countdown[%d] = %s;" % (self.src, _value(c))]
            self.cd[self.src] = self.mem["cd"][self.src] = None
            return ("from", self.src, pre)
        if c is None or isinstance(c, ContextCount):
            raise Unknown("credit")
        if c:
            self.set_cd(self.src, c - 1)
            return 0
        return 1

    def touch(self, mask):
        mask &= 0xFFFFFFFE
        for r in range(32):
            if mask & (1 << r):
                self.set_cd(r, 0)

    def commit(self):
        """psx_cyc_commit_pending."""
        r = self.pend
        if r is None:
            raise Unknown("pending")
        self.set_cd(r, self.count)
        self.set_last(r)
        if r & 31:
            self.set_src(None if self.src is None else self.src | (r & 31))
        self.set_pend(NONE)

    def step(self, mask):
        owed = self.take_credit(at_run_time=True)
        self.touch(mask)
        self.commit()
        self.unit_passes(owed)
        return owed

    def unit_passes(self, owed):
        """The multiply unit's counts after a charge of `owed` (a step's or a load's), lost where only the
        context knows the charge."""
        if isinstance(owed, tuple):
            self.unit_lost()
            return
        if self.unit is not None:
            self.unit -= owed
        if self.since is not None:
            self.since += owed

    def unit_started(self, latency):
        """The unit started in the copy, with `latency` where it is known here (a divide's)."""
        self.unit, self.since = latency, 0

    def unit_ready(self):
        """A read of the unit's result waited for it: the result is ready."""
        self.unit, self.since = 0, None

    def unit_lost(self):
        """A charge the copy does not know: the unit's counts are lost."""
        self.unit = self.since = None

    def ram_load(self, dest, mask):
        """psx_cyc_ram_load_owed: the cycles of the step and the load."""
        owed = self.take_credit()
        self.touch(mask)
        s = 0 if self.pend == dest else self.pend
        self.set_cd(s, self.count)
        self.set_last(s)
        self.set_pend(NONE)
        if self.src is None:
            self._zero_at_unknown()
        else:
            self.set_cd((s & 31) | self.src, 0)
        self.set_src(0)
        self.set_count(5)
        self.set_pend(dest)
        owed += 7 if s == NONE else 5
        self.unit_passes(owed)
        return owed

    # --- what the runtime's helpers do themselves ----------------------------------------------------------

    def _helper(self, work):
        self.emitting = False
        try:
            work()
        finally:
            self.emitting = True

    def timed_ram_load(self, dest, mask):
        """psx_cyc_load_timing for a byte load from main RAM with the load delay on: the step, the retire of what was pending, the credit cancelled, count 5."""
        def work():
            self.take_credit_unknown()
            self.touch(mask)
            s = 0 if self.pend == dest else self.pend
            self.set_cd(s, self.count)
            self.set_last(s)
            if s & 31:
                self.set_src(None if self.src is None else self.src | (s & 31))
            self.set_pend(NONE)
            self.cancel_credit()
            self.set_count(5)
            self.set_pend(dest)
        self._helper(work)
        self.unit_lost()

    def take_credit_unknown(self):
        """The credit taken by a helper: as psx_cyc_take_credit, with an unknown credit left unknown."""
        if self.src is None:
            self._blur_nonzero()
            return
        c = self.cd[self.src]
        self.cd[self.src] = self.mem["cd"][self.src] = None if c is None else max(c - 1, 0)

    def cancel_credit(self):
        if self.src is None:
            self._zero_at_unknown()
        else:
            self.set_cd(self.src, 0)
        self.set_src(0)

    def fetch(self):
        """A fetch that may miss the cache: the miss cancels the credit, or does nothing when the cache is
        off. What the two outcomes leave alike stays known."""
        missed = self.copy()
        missed._helper(missed.cancel_credit)
        self.meet(missed)

    def muldiv_wait(self):
        """MFHI or MFLO waiting for the unit: the wait pays from the credit, by an amount known only then. The
        unit's result is ready after it."""
        self.unit_ready()
        if self.src is None:
            self._blur_nonzero()
            return
        if self.cd[self.src] != 0:
            self.cd[self.src] = self.mem["cd"][self.src] = None

    def credit_zero(self):
        """The credit's countdown is known to be 0: that of its source, or, with the source not known (a
        register, as on a quiet board), every register's."""
        return self._all_zero() if self.src is None else self.cd[self.src] == 0

    def credit_unknown(self):
        """The credit's source is known and its countdown is not (after a wait that paid from it)."""
        return self.src is not None and self.cd[self.src] is None

    def credit_left(self, r):
        """Entered through psx_board_quiet_but: the credit's source is r, whose countdown only the context
        knows, and every other countdown is 0."""
        self.cd[r] = self.mem["cd"][r] = None
        self.src = self.mem["src"] = r

    def credit_run_out(self):
        """A test of the context found the credit's countdown run out: known as 0 again, here and there."""
        self.cd[self.src] = self.mem["cd"][self.src] = 0

    def coprocessor_read(self, rt):
        """psx_gen_gte_read: the destination pending with the wait, known only then, as its count. The values
        that stood for the count the context held before no longer name it: the context holds them."""
        def work():
            old = self.count
            if isinstance(old, ContextCount):
                self.cd = [None if v == old else v for v in self.cd]
                self.mem["cd"] = [None if v == old else v for v in self.mem["cd"]]
            self.set_pend(rt)
            self.set_count(ContextCount(next(_COUNTS)))
        self._helper(work)
        self.unit_lost()

    def coprocessor_read_free(self, rt, count=0):
        """psx_gen_gte_waited where the copy knows the GTE free: the destination pending with no count, which
        the board keeps as its own (the read's slow path writes the same into the context); or with the
        `count` of a wait the copy knows, where the read calls nothing. Where a countdown stood for the count
        the context held and the read may call, the board was written out in front of the read and the values
        no longer name that count: the context holds them."""
        old = self.count
        if isinstance(old, ContextCount) and not self.holding:
            self.cd = [None if v == old else v for v in self.cd]
            self.mem["cd"] = [None if v == old else v for v in self.mem["cd"]]
        self.set_pend(rt)
        self.set_count(count)

    def cop0_move(self, rt):
        """psx_cyc_cop0_move_pending."""
        def work():
            self.set_pend(rt)
            self.set_count(0)
        self._helper(work)

    def blur(self):
        """After a load that may or may not have taken the main-RAM path: nothing is known."""
        self.cd = [None] * 33
        self.src = self.last = self.pend = self.count = None
        self.mem = self._fields()
        self.unit_lost()

    def meet(self, other):
        """Keeps what this board and `other` hold alike: where two paths join."""
        self.cd = [a if a == b else None for a, b in zip(self.cd, other.cd)]
        self.src = self.src if self.src == other.src else None
        self.last = self.last if self.last == other.last else None
        self.pend = self.pend if self.pend == other.pend else None
        self.count = self.count if self.count == other.count else None
        self.store_pc = self.store_pc if self.store_pc == other.store_pc else None
        self.unit = self.unit if self.unit == other.unit else None
        self.since = self.since if self.since == other.since else None
        mine, theirs = self.mem, other.mem
        self.mem = {"cd": [a if a == b else None for a, b in zip(mine["cd"], theirs["cd"])]}
        for key in [k for k, _ in _FIELD_TEXT] + ["store_pc"]:
            self.mem[key] = mine[key] if mine[key] == theirs[key] else None
