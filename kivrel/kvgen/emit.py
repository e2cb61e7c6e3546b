"""C++ for the functions of an analysed program, in the shape of the generated-function contract.

Every guest word becomes a fixed host sequence: its fetch where a cache line or a block begins, its
scoreboard step with its register mask, then its operation. Branches read their operands before the
delay slot, run it, flush the cycle batch and call the interrupt check with the address where execution
goes on; that address either continues inside the function (a host jump) or goes to the next-PC word
for the dispatcher. Labels of resume points are the cases of the resume switch.

The steps are expanded in place (psx_gen_step): their one-cycle charges are owed in the local `owed`
and paid before anything that can look at the guest clock, and a step that follows a plain step in the
same straight run leaves out the commit that would write what is already there. A load or store that
stays in main RAM owes its cycles the same way; one that takes the bus pays first. In code linked into
the program the general copy's loads, stores, fetch misses and flushes are calls that keep those rules
(psx_codegen.h), so that their sequences are compiled once, not at every word.

A block whose words the generator can follow on the scoreboard also has a quiet copy (board.py), taken
when the block is entered with no countdown and nothing pending: its steps are worked out at generation
time and write only what changes. It leaves for the general copy, with the same state, in front of the
first word it cannot follow, whose load or store goes anywhere but the main-RAM fast path, or whose address
is unaligned (the general copy raises the error at that word), and a quiet copy that ends quiet goes
straight on to the next quiet copy when the interrupt check takes nothing. A quiet copy holds the guest
registers it uses in host locals (localised), which its ways out write back with the board. A function
that a hot list leaves out (kvgen/hot.py) has no quiet copies: it runs rarely, and its general copies
alone compile in under half the time.

The overlay form reaches the runtime through the callback table of its module (psx_overlay_module.h)
under the same names, with three differences: its entry counts only the module's own nesting, a resume
token that matches no resume point is reported and runs nothing, and a word that would trap (break,
overflow, an unaligned address) is left, before its step, to the interpreter, which raises the trap."""

import re

from . import decode as D
from .analysis import UNCACHED_HI, phys
from .board import ROUND_STORES, ROUNDS_COUNTED, Board, ContextCount, Unknown, register_local
from .image import RAM_WINDOW

# Words whose whole translation is register work after their step: no call, no memory access. The
# charges they owe can wait until something looks at the clock.
PURE_KINDS = frozenset((D.STEP, D.ALU, D.ALUI, D.LUI, D.SHIFT, D.SHIFTV, D.MTHILO, D.MFC0, D.MTC0))
# Words after which nothing is pending in the scoreboard: the step after them continues their run and
# leaves out its commit. Stores, the multiply unit and the overflow trap change no load state; loads,
# coprocessor reads (a move from coprocessor 0 leaves its destination pending as a load does) and
# everything that may run other guest code do.
RUN_KINDS = (PURE_KINDS - {D.MFC0}) | {D.ALU_TRAP, D.ADDI, D.MULDIV, D.MFHILO, D.STORE, D.STORE_LR}
# Words a quiet copy follows: their scoreboard work is a step, a main-RAM load, or a helper the board knows.
# Loads need the main-RAM test, which an overlay module cannot make in place.
QUIET_KINDS = PURE_KINDS | {D.ALU_TRAP, D.ADDI, D.MULDIV, D.MFHILO, D.STORE, D.LOAD, D.COP2_MOVE, D.COP2_CMD}
# A quiet copy is written for a block only when it follows at least this many words.
QUIET_MIN_WORDS = 2
# The longest game function (in words) whose quiet copies keep `known` across a delay slot's fetch that hits:
# in longer ones the compiler takes many minutes over the ways on that this opens between the copies. The BIOS
# form keeps none: its loops spend their time elsewhere, and its build stays as it was.
SLOT_FETCH_KEEPS_MAX_WORDS = 400
# Words of a quiet copy that call nothing on their way on: the board keeps what they change until a word
# that calls or leaves, a way out to the general copy, or the block's end writes it out. Their own ways out
# (a load or store off the fast path or unaligned, an overflow) write it out first.
HOLDING_KINDS = frozenset((D.STEP, D.ALU, D.ALUI, D.LUI, D.SHIFT, D.SHIFTV, D.MTHILO, D.ALU_TRAP, D.ADDI,
                           D.LOAD, D.STORE))
# Words after which a quiet copy still knows the mode part of its last load or store test
# (psx_gen_load_folds, psx_gen_store_folds): they call nothing that goes on to the next word, so no
# recorder, lockstep mode, load-delay setting or bus callback changed. A write of SR may isolate the cache,
# which the store test reads.
FOLD_KEEPING_KINDS = (PURE_KINDS | {D.ALU_TRAP, D.ADDI, D.LOAD, D.STORE})
STORE_FOLD_KEEPING_KINDS = FOLD_KEEPING_KINDS - {D.MTC0}
_STORE_SIZE = {"sb": 1, "sh": 2, "sw": 4}
# Words between whose uncached fetches nothing looks at the clock: register work after a step the board
# follows, with no way out and no call. A quiet copy commits the fetches of a run of them at its first.
CLOCK_FREE_KINDS = frozenset((D.STEP, D.ALU, D.ALUI, D.LUI, D.SHIFT, D.SHIFTV))
# The most words one such commit stands for.
FETCH_RUN_MAX_WORDS = 8
# Words whose charges on a quiet copy's way on the board counts in full (Board.unit): register work, a
# main-RAM load or store, the multiply unit. Any other word leaves the unit's count unknown.
UNIT_COUNTED_KINDS = HOLDING_KINDS | {D.MULDIV, D.MFHILO}
# A divide's latency (psx_gen_div_hilo), from which the board counts the unit's busy cycles down.
DIVIDE_LATENCY = 37
# A guest register read or written through the register file's pointer, in the text of a word.
_REGISTER = re.compile(r"\br\[(\d+)\]")


def _local(m):
    """The local of a register read in a quiet copy; r0 reads as the constant it always is."""
    n = int(m.group(1))
    return "0u" if n == 0 else register_local(n)


# The same register where a statement assigns it.
_WRITTEN = re.compile(r"\br\[(\d+)\] = ")
# A label named in a line.
_LABEL_NAME = re.compile(r"\b[A-Z]_[0-9A-F]{8}\b")
# The mark of a quiet copy's first fetch, behind which it may load its register locals.
_LOAD_MARK = "V"


def _nested(program, fn):
    """Whether the function's entry lies inside another function's stretch."""
    nested = getattr(program, "_nested_entries", None)
    if nested is None:
        nested, end = set(), 0
        for f in sorted(program.functions, key=lambda f: f.entry):
            if f.entry < end:
                nested.add(f.entry)
            end = max(end, f.end)
        program._nested_entries = nested
    return fn.entry in nested


def hexu(value):
    return "0x%Xu" % (value & 0xFFFFFFFF)


def addr_expr(ins):
    if ins.simm == 0:
        return "r[%d]" % ins.rs
    return "r[%d] + %s" % (ins.rs, hexu(ins.simm))


class FunctionEmitter:
    """Emits one function (ordinary, or the body of an alias group) as C++ text."""

    def __init__(self, program, fn, callable_entries, use_known=True, quiet=True):
        self.p = program
        self.quiet = quiet  # whether its blocks get quiet copies
        # A function that runs hot takes the common case of its general copy's loads, stores and flushes in
        # place, calling only on the rare path; the others call for all of it, which keeps them small.
        self.inline_access = quiet and program.form != "overlay"
        # Quiet copies pass what their tests found on to the next (the function's `known`).
        self.use_known = use_known and program.form != "overlay" and not program.lockstep_hooks
        self.fn = fn
        self.game = program.form == "game"
        self.overlay = program.form == "overlay"
        self.body = fn.alias is not None
        # A body kept with the nests rule counts as a running function and leaves through the exit of an
        # ordinary one; any other body leaves the count alone and returns plainly.
        self.nests = self.body and "nests" in fn.alias.rules
        self.callable = callable_entries   # guest entry -> host function name, for the guarded fall-through
        self.exit = "{ psx_gen_pay(owed); return; }" if self.body and not self.nests else "goto L_exit;"
        self.used_labels = set()
        self.resume_set = set(fn.resumes)
        self.block_set = set(fn.block_starts)
        self.inner_entries = program.entries_within(fn.entry + 4, fn.end)
        self.owing = False   # `owed` may hold charges
        self.in_run = False  # the last commit found nothing pending and nothing is since: the next needs none
        self.settled = False  # the word before left nothing pending
        self.delay_of = None  # the branch whose delay slot holds the word being emitted
        self.board = None     # the known scoreboard while a quiet copy is emitted
        # A quiet copy's load test passed, with no call since (psx_gen_load_folds_again): True; a call since
        # the copy began: False; neither: None, and then the function's `known` says (psx_gen_load_folds_if).
        self.fold_known = False
        self.store_known = False  # the same for its store test (psx_gen_store_folds_again)
        # The board of the quiet copy whose load tests answered for the later loads at these words
        # (load_span_of).
        self.load_span = (None, frozenset())
        self.alignment_tested = False  # the word's quiet test in front of it tested its alignment too
        self.quiet_blocks = set()  # starts of the blocks that have a quiet copy
        self.held_blocks = set()  # of those, the ones that loop on themselves (held_copy)
        self.copy_of = None  # the start of the block whose quiet copy is being emitted
        self.copy_span = None  # that block's first and last word
        # Per held block, what its quiet copy's round leaves where it goes on in its held copy: the board,
        # written out, what its load and store tests found and whether it knew the GTE free; the held copy
        # starts from it.
        self.round_end = {}
        self.held_from_end = set()  # the held blocks whose held copy starts from round_end
        self.round_kept = True  # the held copy being emitted left what it started from
        # Q, R, Z (the held copy, whose words' fetches all hit) or Y (entered, from the board the jumps into
        # it hand over): the copy being emitted
        self.copy_kind = None
        self.copy_start = None  # what the held copy being emitted starts from (round_end), or None
        self.check_lost = False
        self.answer_noted = False  # the last note of `known` kept the last check's answer (note_known)
        self.noted = False  # the block's end noted `known` in front of its delay slot (a store there)
        self.consts = {}     # registers a quiet copy's words set to a value known at generation time
        # A quiet copy waited for the GTE since its last command, or since it began: the GTE is free, since the
        # clock only grows and only a command keeps the GTE busy.
        self.gte_free = False
        # After a command the copy started itself (psx_gen_gte_started), whose other way leaves the copy: the
        # command's latency and the cycles owed since, while every word since owed only known cycles, so
        # that the wait of a move is known here (gte_move_known); None otherwise. `gte_mark`: the first line
        # of the word being emitted that counts.
        self.gte_since = None
        self.gte_mark = 0
        self.gte_known = False  # the word being emitted is a move of gte_move_known
        self.copy_last = None  # a quiet copy's last word before any delay slot
        self.bus_store = False  # the store being emitted goes to the bus (bus_store_at)
        self.hoisted = None  # the address of the delay slot's store whose test its block end made in front of it
        # The charges of a run's later fetches and of the steps before them, which its first fetch committed
        # (fetch_run): per word, the step's charge, and the words whose fetch is made.
        self.prepaid_steps = []
        self.fetched_ahead = set()
        # A quiet copy keeps the guest registers its words use in host locals (localised): the compiler
        # holds them in host registers, where the register file, which every RAM store may alias, would be
        # read again after each store and written at each write. An overlay module's ways out hand the word
        # to the interpreter, which reads the register file: it keeps them there.
        self.register_locals = not self.overlay
        self.changed = set()  # the registers the words of the copy being emitted change, at any word
        self.copy_carried = set()  # the registers the copy being emitted takes in their locals (carry)
        # Per quiet copy ("Q" or "Z", its block), the registers whose changed locals a quiet copy that goes on
        # in it with the check answered hands over unwritten (carry): the copy writes them back on its ways
        # out, and every way into it has them in their locals. `carried_out` gathers them as the copies are
        # emitted; emit repeats until they are all in `carried`. Where another function's stretch may hold
        # the function's last blocks (shared.py), only rounds (a jump to the same block or an earlier one)
        # carry, so that what a block's copy takes depends on that block and later ones alone. The BIOS form
        # carries none: its copies are entered from their block tests far more often, where the loads of
        # what they take cost more than the write-backs they save.
        self.carried = {}
        self.carried_out = {}
        self.carries = self.game and self.register_locals
        self.carries_forward = self.carries and not (self.inner_entries or _nested(program, fn))
        # Per block of a loop's body (loop_spans), the board that every jump into its entered copy (Y) hands
        # over, written out: the jumps of the last emission, merged into those of the ones before (`entered`)
        # and gathered as the copies are emitted (`entered_out`); emit repeats until each jump's board is one
        # the copy's start stands for. The copy starts from it, so that what a round writes again as it was
        # is left alone.
        self.entered = {}
        self.entered_out = {}
        # Per quiet copy (as for `carried`), the multiply unit's count (Board.unit) that the copies going on
        # in it with the check answered hand over: `unit_out` gathers them as the copies are emitted, and emit
        # repeats until `unit_in`, which the copy starts from, holds them; where they differ, it holds None.
        self.unit_in = {}
        self.unit_out = {}
        # How the MFHI or MFLO being emitted finds its wait (unit_read), or None; the multiply or divide being
        # emitted leaves for the general copy where it calls (unit_leaves).
        self.due = None
        self.start_leaves = False
        self.loops = None  # the function's loop bodies, found once (loop_spans)
        # A held copy that counts its rounds (counted_copy): the stores its block end leaves to count for each
        # round, once that end is emitted; whether a round goes on in the copy as a round; and whether the copy
        # writes its board out on its way on, which would count the rounds there every round.
        self.round_stores = None
        self.rounds_counted = False
        self.rounds_broken = False

    # --- the pieces every word uses --------------------------------------------------------------

    def needs_fetch(self, address, block_first):
        if block_first or (address & 15) == 0 or self.p.uncached(address):
            return True
        if address in self.p.patch_words:
            return True
        # The bios form also fetches at every resume point and at every entry of another function
        # that lies inside the body; the game text only where blocks and lines begin.
        return not self.game and (address in self.resume_set or address in self.inner_entries)

    def fetch(self, address, lines, indent, leave=False):
        """The fetch of a word. A quiet copy leaves on a miss, where `leave` allows, for the general copy
        after the same fetch (its label H): the miss calls the cache, and the copy goes on only where
        nothing was called. A copy's first fetch is followed by the load of its register locals: a miss
        there leaves before any word ran."""
        self._fetch(address, lines, indent, leave)
        if self.board is not None and self.register_locals and not self.board.loaded:
            lines.append((_LOAD_MARK, address))
            self.board.loaded = True

    def _fetch(self, address, lines, indent, leave):
        keeps = False  # a quiet copy's `known` stands past the fetch where it hits
        if self.board is not None:
            if leave and not self.overlay and not self.p.uncached(address):
                if self.copy_kind == "Z":
                    return
                if self.miss_goes_on(address):
                    self.fetch_going_on(address, lines, indent)
                    return
                lines.append(indent + "if (!psx_gen_fetch_hits(%s)) {" % hexu(address))
                lines += [indent + "    " + text for text in self.board.held()]
                lines.append(indent + "    psx_gen_pay(owed);")
                lines.append(indent + "    psx_icache_fetch(cpu, %s);" % hexu(address))
                if self.misses_past_fetch(address):
                    # The miss of the copy's first fetch leaves the board quiet, with the credit's source
                    # register 0: the copy goes on past that fetch, with nothing its tests found known.
                    if self.use_known:
                        lines.append(indent + "    known = 0;")
                    lines.append(indent + "    goto %s;" % self.label(address, "P"))
                else:
                    lines.append(indent + "    goto %s;" % self.label(address, "H"))
                lines.append(indent + "}")
                return
            if leave and not self.overlay:
                self.fetch_uncached_quiet(address, lines, indent)
                return
            short = self.fn.hi - self.fn.entry <= 4 * SLOT_FETCH_KEEPS_MAX_WORDS
            keeps = self.keeps_known() and self.game and short and not self.p.uncached(address)
            # Where the fetch is tested in place, the registers the copy changed stay in their locals past a
            # hit, which calls nothing, and only the miss writes them back before its call: the block end
            # then hands them over as it would without the fetch.
            held_regs = (self.noted or keeps) and self.register_locals and not self.p.uncached(address)
            self.write_out(lines, indent, regs=not held_regs)
            self.board.fetch()
            if keeps:
                # A delay slot's fetch that hits calls nothing: what the copy's tests found and the last
                # check's answer still hold there, so they are noted in `known` in front of it, and only a
                # miss forgets them; past the fetch the function's `known` says.
                if not self.noted:
                    self.note_known(lines, indent)
            else:
                self.check_lost = True
        # `known` noted in front of this word (a delay slot's store, or the fetch that keeps it) must be
        # forgotten where a miss pays and calls: the block's end does not note it again.
        forgets = self.board is not None and (self.noted or keeps)
        # A miss calls the cache and goes on.
        self.fold_known = self.store_known = None if keeps else False
        if self.p.uncached(address) and self.overlay:
            self.pay(lines, indent)  # uncached words never stay in the cache: every one is a call
            lines.append(indent + "psx_icache_fetch(cpu, %s);" % hexu(address))
        elif self.p.uncached(address):
            # Uncached words never stay in the cache: every one is a miss, which pays what is owed. A hot
            # function makes it in place where a charge only grows the batch (psx_gen_fetch_uncached).
            if self.inline_access:
                lines.append(indent + "psx_gen_fetch_uncached(cpu, %s, owed);" % hexu(address))
            else:
                lines.append(indent + "psx_gen_fetch_uncached_call(cpu, %s, owed);" % hexu(address))
                lines.append(indent + "owed = 0;")
            if forgets:
                lines.append(indent + "known = 0;")
        elif forgets:
            lines.append(indent + "if (!psx_gen_fetch_hits(%s)) {" % hexu(address))
            lines += [indent + "    " + text for text in self.board.reg_lines()]
            lines.append(indent + "    psx_gen_pay(owed);")
            lines.append(indent + "    psx_icache_fetch(cpu, %s);" % hexu(address))
            lines.append(indent + "    known = 0;")
            lines.append(indent + "}")
        else:
            lines.append(indent + "psx_gen_fetch(cpu, %s, owed);" % hexu(address))
        self.owing = False if self.p.uncached(address) else self.owing

    def fetch_uncached_quiet(self, address, lines, indent):
        """A quiet copy's fetch of an uncached word that may leave: where it calls nothing, only its commit
        is made (psx_gen_fetch_uncached_quiet), and the credit's cancel, which every miss makes, is the
        board's, so the registers and the board stay held past it and the board after a load stays known.
        Anything else writes them out and makes the whole fetch, and the general copy goes on after it.
        Either way what is owed is paid and the last check's answer is gone; nothing was called where the
        copy goes on, so what its tests found still holds."""
        if address in self.fetched_ahead:
            self.fetched_ahead.discard(address)
        else:
            run, charges = self.fetch_run(address)
            way_out = self.board.held() + ["psx_gen_fetch_uncached_call(cpu, %s, owed);" % hexu(address),
                                           "owed = 0;", "goto %s;" % self.label(address, "H")]
            tags = "".join("psx_icache_holds(%s) || " % hexu(a) for a in run[1:])
            ahead = ", %du" % (4 * (len(run) - 1) + sum(charges)) if len(run) > 1 else ""
            lines.append(indent + "if (%s!psx_gen_fetch_uncached_quiet(%s, owed%s)) [[unlikely]] { %s }" %
                         (tags, hexu(address), ahead, " ".join(way_out)))
            self.prepaid_steps, self.fetched_ahead = charges, set(run[1:])
        self.board.cancel_credit()
        lines += [indent + text for text in self.board.take()]  # a word that calls writes the cancel at once
        self.check_lost = True
        self.owing = False

    def fetch_run(self, address):
        """The words from `address` on whose uncached fetches its fetch may commit, and the charges of the
        steps in front of the last one's fetch. Nothing between the fetches of a run of words that look at
        nothing but registers reads the clock, no tag changes and no charge takes another way, so where the
        commit of them all reaches no deadline, no fetch of them would have reached one: one commit of their
        sum leaves the clock as theirs would by the end of the last fetch. The board follows each step, so
        each charge is known here; the run stops where it would not, and in front of anything else."""
        b = self.board.copy()
        b.cancel_credit()  # the first word's own fetch
        run, charges = [address], []
        end = self.copy_last if self.p.instr(self.copy_last).is_control else self.copy_last + 4
        while len(run) < FETCH_RUN_MAX_WORDS and run[-1] + 4 < end:
            ins, nxt = self.p.instr(run[-1]), self.p.instr(run[-1] + 4)
            if (ins.kind not in CLOCK_FREE_KINDS or nxt.kind not in CLOCK_FREE_KINDS or
                    ins.addr in self.p.patch_words or nxt.addr in self.p.patch_words):
                break
            trial = b.copy()
            try:
                charge = trial.step(ins.mask)
                trial.cancel_credit()
                trial.copy().step(nxt.mask)  # the last word's own step is followed too
            except Unknown:
                break
            if isinstance(charge, tuple):
                break
            b = trial
            run.append(nxt.addr)
            charges.append(charge)
        return run, charges

    def step(self, mask):
        """The text of a step; the caller appends it."""
        self.owing = True
        if self.board is not None and self.prepaid_steps:
            # A step whose charge its run's first fetch committed (fetch_run).
            if self.board.step(mask) != self.prepaid_steps.pop(0):
                raise AssertionError("a run's step charged other than its fetch committed")
            return " ".join(self.board.take())
        if self.board is not None:
            owed = self.board.step(mask)
            if isinstance(owed, tuple):
                charge = owed[2] + ["owed += psx_cyc_take_credit_from(cpu, %d);" % owed[1]]
            else:
                charge = ["owed += 1;"] if owed else []
            return " ".join(charge + self.board.take())
        if self.in_run:
            return "psx_gen_step_in_run(cpu, 0x%Xu, owed);" % mask
        # A commit that retires a load writes that load's countdown and its register as the last load; only
        # one that found nothing pending leaves what the next commit would write again.
        self.in_run = self.settled
        return "psx_gen_step(cpu, 0x%Xu, owed);" % mask

    def pay(self, lines, indent):
        if self.owing:
            lines.append(indent + "psx_gen_pay(owed);")
            self.owing = False

    def write_out(self, lines, indent, regs=True):
        """A quiet copy's board into the context, before anything that can look at it; with `regs` false, the
        changed registers stay held in their locals."""
        if self.board is not None:
            self.rounds_broken |= self.board.rounds
            lines += [indent + text for text in self.board.write_out(regs)]

    def leave_for(self, label, indent):
        """The jump of a quiet copy's way out to the general copy, with the board written out first."""
        held = self.board.held() if self.board is not None else []
        if not held:
            return "goto %s;" % label
        return "{ %s goto %s; }" % (" ".join(held), label)

    def label(self, address, kind="L"):
        """L: a block of the general copy; B: the same past the block's gates (entry_gates); G: a word of it,
        after the block's entry; H: the same word after its fetch; C: a quiet copy entered from a quiet copy;
        Q: a quiet copy entered from its block's test; P: the same copy past its first fetch
        (enters_past_fetch); R: the copy from the board a call's return leaves, entered from its block's
        test; Z: the held copy of a block that loops on itself (held_copy); K and N: a copy that takes carried
        registers (carry) entered with them, at its first fetch and past it, where Q loads them; Y: a loop's
        copy entered from the board its answered jumps hand over (enters_known)."""
        name = "%s_%08X" % (kind, address)
        self.used_labels.add(name)
        return name

    def goes_to(self, target, link):
        """`target` when a taken transfer goes on at it inside the function (goto_or_leave), else None."""
        return target if not link and target in self.fn.inside else None

    def goes_on_at(self, address):
        """`address` when a transfer not taken goes on at it inside the function (_continue), else None."""
        return address if address in self.block_set and self.fn.contains(address) else None

    def chains_to(self, target):
        """A quiet copy that ends quiet goes on in the target's quiet copy."""
        return (self.board is not None and not self.p.lockstep_hooks and target in self.quiet_blocks and
                self.board.quiet())

    def goto_or_leave(self, target, lines, indent):
        """After the interrupt check: continue at `target` inside the function, or leave for it."""
        if target in self.fn.inside:
            lines.append(indent + "goto %s;" % self.label(target))
        else:
            lines.append(indent + "cpu->next_pc = %s;" % hexu(target))
            lines.append(indent + self.exit)

    def check(self, target_expr, chain=None):
        """The interrupt check with its resume point. Code linked into the program first asks the inline
        quick check, which answers in place when nothing can be taken; an overlay module makes the call.
        A quiet copy going on to the block at `chain` takes its quiet copy when nothing was taken, past its
        precise-slice gate: the quick check never answers while precise slices are on."""
        call = "psx_check_interrupts_at(cpu, %s);" % target_expr
        if self.overlay:
            return call
        if chain is not None and self.chains_to(chain):
            return "if (!psx_check_interrupts_quick(cpu)) %s else goto %s;" % (call, self.label(chain, "Q"))
        return "if (!psx_check_interrupts_quick(cpu)) " + call

    def splits_checks(self, *chains):
        """A quiet copy's block end where a side goes on in a quiet copy: each side then makes its own flush
        and check, so that one that stands for a check already answered (psx_gen_check_again) makes none."""
        return self.keeps_known() and any(c is not None and self.chains_to(c) for c in chains)

    def side_check(self, target_expr, chain, lines, indent):
        """The flush and check of one side of a split block end (splits_checks), after its preparation. An
        answered check goes on past the next copy's precise-slice gate, as in check; a check answered again
        also past its first fetch where the copy holds that word's line (enters_past_fetch)."""
        c = self.label(chain, "Q") if chain is not None and self.chains_to(chain) else None
        counted = [indent + text for text in self.rounds_lines()]
        if c:
            again = here = c
            if chain == self.copy_of and chain in self.held_blocks:
                again = self.held_again(chain)
            if again == c and self.enters_past_fetch(chain):
                again = self.label(chain, "P")
            if again == c and self.enters_known(chain):
                again = here = self.enter_known(chain)
            regs = self.board.reg_lines()
            if counted and self.copy_kind == "Z" and again == "Z_%08X" % self.copy_of:
                lines.append(self.carry(indent + "if (psx_gen_check_again_round(owed, known)) ", again))
                self.rounds_counted = True
                lines += counted
            else:
                lines += counted
                lines.append(self.carry(indent + "if (psx_gen_check_again(owed, known)) ", again))
            if not regs and here == c:
                lines.append(self.carry(indent + "if (psx_gen_flush_answered(cpu, owed, known)) ", c))
            else:
                # The registers the copy changed go on in their locals where the check is answered in place;
                # anything else writes them back before it can call out. Only a check answered in place, with
                # nothing called, goes on in the copy entered from this board.
                lines.append(indent + "{")
                lines.append(indent + "    const int answer = psx_gen_flush_answer_here(cpu, owed, known);")
                lines.append(self.carry(indent + "    if (answer > 0) ", here))
                lines += [indent + "    " + text for text in regs]
                lines.append(indent + "    if (answer < 0 && psx_gen_flush_answer_called(cpu, owed, known)) goto %s;"
                             % c)
                lines.append(indent + "}")
            lines.append(indent + "psx_check_interrupts_at(cpu, %s);" % target_expr)
            return
        lines += counted
        lines += [indent + text for text in self.board.reg_lines()]
        lines.append(indent + "psx_gen_flush(owed, known);")
        lines.append(indent + "if (!psx_check_interrupts_quick(cpu)) psx_check_interrupts_at(cpu, %s);" % target_expr)

    def rounds_lines(self):
        """The counts a side of a held copy's block end makes first where the copy counts its rounds: those of
        the rounds before, and the stores of this one, which the block end left to the sides."""
        if self.round_stores is None:
            return []
        stores = ["g_guest_store_count += %d;" % self.round_stores] if self.round_stores else []
        return [ROUNDS_COUNTED.replace(ROUND_STORES, "%d" % self.round_stores)] + stores

    def enters_known(self, chain):
        """A check answered at the end of this copy goes on in `chain`'s entered copy (Y): both lie in one loop's
        body (loop_spans) of a function no other one shares blocks with, where the next round's copies would
        write again much of what this one wrote. Nothing has called since the board was written out, so the
        context still holds it there."""
        if not (self.carries_forward and self.use_known and not self.p.lockstep_hooks):
            return False
        return any(lo <= chain <= hi and lo <= self.copy_of <= hi for lo, hi in self.loop_spans())

    def enter_known(self, chain):
        """The label of `chain`'s entered copy, with this copy's board, written out, merged into what it starts
        from where the last emission gave it one; until then the quiet copy."""
        board = self.board.copy()
        board.regs, board.rounds = set(), False
        have = self.entered_out.get(chain)
        self.entered_out[chain] = board if have is None else have.merged(board)
        return self.label(chain, "Y") if chain in self.entered else self.label(chain, "Q")

    def loop_spans(self):
        """The stretches from a backward jump's or branch's target inside the function to that jump."""
        if self.loops is None:
            self.loops = []
            for b in self.fn.blocks:
                ins = self.p.instr(b.last - 4)
                if b.end_kind == "control" and ins.kind in (D.BRANCH, D.JUMP) and not ins.link and \
                        self.fn.contains(ins.target) and ins.target <= ins.addr:
                    self.loops.append((ins.target, ins.addr))
        return self.loops

    def carry(self, prefix, label):
        """The jump of a split block end's side (side_check) to the quiet copy at `label` where the check
        stands answered. The registers this copy changed that the next one takes (carried) go on in their
        locals, the others are written back; where the next copy takes any, the jump goes past its loads
        (label K or N), with those this copy does not hold in its locals loaded first (localised). The jump
        asks the next copy to take all it changed where it may carry (carries_forward, or a round)."""
        kind, address = label[0], int(label[2:], 16)
        key = (kind if kind in "ZY" else "Q", address)
        if self.board.unit is not None:
            self.unit_out.setdefault(key, set()).add(self.board.unit)
        if self.carries and (address <= self.copy_of or self.carries_forward):
            self.carried_out.setdefault(key, set()).update(self.board.regs)
        carried = self.carried.get(key, set())
        spill = self.board.reg_lines(self.board.regs - carried)
        if not carried:
            return prefix + ("{ %s goto %s; }" % (" ".join(spill), label) if spill else "goto %s;" % label)
        if kind not in "ZY":
            label = self.label(address, "N" if kind == "P" else "K")
        return ("carry", prefix, key, label, spill)

    def enters_past_fetch(self, target):
        """A check answered again at the end of this copy (psx_gen_check_again) may go on in `target`'s
        quiet copy past that copy's first fetch: since the answer nothing has called, so every line this
        copy's block fetched, each on a hit, still holds its words, and `target` lies in one of them at or
        after the block's first word (a line holds its words from the one that missed to its end). A block
        shorter than the cache has no two lines at one place in it."""
        if self.copy_span is None or self.overlay or self.p.uncached(target) or target in self.p.patch_words:
            return False
        start, last = self.copy_span
        return start <= target and (target & ~15) <= (last & ~15) and last - start < 0x1000 - 16

    def miss_goes_on(self, address):
        """A quiet copy's fetch whose miss would leave the board as the hit does: the credit has no countdown
        and its source is the one a miss leaves (register 0) or not known to the board. The copy then goes
        on after a miss too, where what its tests found still holds (fetch_going_on)."""
        if not self.use_known or self.misses_past_fetch(address) or address in self.p.patch_words:
            return False
        b = self.board
        if b.src is None:
            return all(v == 0 for v in b.cd[:32])
        return b.src == 0 and b.cd[0] == 0

    def fetch_going_on(self, address, lines, indent):
        """The fetch of miss_goes_on: a miss writes the board out, pays and fetches, and goes on in the copy
        where what the copy's load and store tests found still holds after the call (psx_gen_miss_kept),
        else in the general copy after the same fetch. Going on, it takes back the count of its stores since
        the last write-out, so that the next write-out adds it on as the hit does (nothing between reads it),
        and forgets the last interrupt check's answer, which the call's charges no longer leave standing."""
        stores = self.board.stores
        lines.append(indent + "if (!psx_gen_fetch_hits(%s)) {" % hexu(address))
        lines += [indent + "    " + text for text in self.board.held()]
        lines.append(indent + "    psx_gen_pay(owed);")
        lines.append(indent + "    psx_icache_fetch(cpu, %s);" % hexu(address))
        load, store = self.fold_known is True, self.store_known is True
        if load or store:
            kept = "psx_gen_miss_kept(cpu, %d, %d, %s)" % (load, store, "plain_page" if store else "0")
            lines.append(indent + "    if (!%s) goto %s;" % (kept, self.label(address, "H")))
        if stores:
            lines.append(indent + "    g_guest_store_count -= %d;" % stores)
        # The bits of `known` stand for what the copy knows only where the copy found it again here.
        lines.append(indent + "    known &= %d;" % ((1 if load else 0) | (2 if store else 0)))
        lines.append(indent + "}")
        missed = self.board.copy()
        missed.write_out()
        missed._helper(missed.cancel_credit)
        self.board.meet(missed)

    def misses_past_fetch(self, address):
        """A miss of the first fetch of a quiet copy entered from its block's test goes on in the copy past
        that fetch (its label P, past_fetch): the copy starts from a quiet board, whose credit has no
        countdown, and the miss only cancels the credit (its countdown to 0, its source to register 0),
        which leaves a quiet board too. Nothing else the copy holds is written before its first fetch."""
        return (self.copy_kind == "Q" and address == self.copy_of and not self.board.loaded and
                not self.board.held() and address not in self.p.patch_words)

    def past_fetch(self, pc, between, lines):
        """The label P of a quiet copy's first word, right behind its fetch (enters_past_fetch); `between`
        are the lines after the word's comment in front of that fetch, which must do nothing."""
        if self.copy_kind != "Q" or self.overlay or self.p.uncached(pc) or pc in self.p.patch_words:
            return
        busy = any(not isinstance(line, str) or line.strip() for line in between)
        # The copy entered past its fetch loads its register locals too.
        at = len(lines) - 1 if lines and lines[-1] == (_LOAD_MARK, pc) else len(lines)
        if self.copy_carried:
            # A copy that hands its registers over goes on past the loads of carried ones; where the copy
            # writes them back in front of its first fetch (a first word that calls), in front of that.
            lines.insert(at, ("P", pc))
            lines.insert(0 if busy else at, ("N", pc))  # the word's lines follow the copy's label K
            return
        if busy:
            raise AssertionError("the first fetch of the quiet copy of %08X follows other lines" % pc)
        lines.insert(at, ("P", pc))

    def held_again(self, chain):
        """Where a round of the block's own copy goes on when it stands for its check: the held copy, which
        the block has where its quiet copy's round goes on there (round_end), unless that copy starts from
        what that round leaves and this one (the return's copy) leaves something else. A round that called
        or paid before `known` was last noted has lost the answer there, so its check is never made again."""
        if not self.answer_noted:
            return self.label(chain, "Q")
        end = (self.board.copy(), self.fold_known, self.store_known, self.gte_free)
        start = self.round_end.get(chain)
        same = start is not None and not end[0].differs(start[0]) and end[1:] == start[1:]
        if self.copy_kind == "Q":
            self.round_end[chain] = end
        elif self.copy_kind == "Z":
            self.round_kept &= self.copy_start is None or same
        elif start is None or (chain in self.held_from_end and not same):
            return self.label(chain, "Q")
        return self.label(chain, "Z")

    def prepare_split(self, lines, indent):
        """What a split block end does once before its sides: the board written out but for the changed
        registers, which each side writes back where it does not go on in a quiet copy (side_check), and
        `known` noted."""
        rounds = self.board.rounds
        if rounds:
            # A held copy that counts its rounds: the round's stores wait for each side, and count with the
            # round where it goes on in the copy (rounds_lines).
            self.round_stores, self.board.stores, self.board.rounds = self.board.stores, 0, False
        lines += [indent + text for text in self.board.write_out(regs=not self.carries)]
        self.board.rounds = rounds
        if not self.noted:
            self.note_known(lines, indent)
        self.noted = False
        self.owing = False

    def leave_checked(self, target_expr, lines, indent, restore=False):
        lines.append(indent + self.check(target_expr))
        self.left(target_expr, lines, indent, restore)

    def left_again(self, target_expr, lines, indent, restore=False):
        """The way out of a quiet copy that passes `known` on, after its deferred flush (flush): where the last
        check's answer stands for the check at `target_expr`, what is owed is committed and the check counted
        (psx_gen_check_again_paid); otherwise the flush and check are made."""
        if self.exit == "goto L_exit;" and not restore:
            # The function's exit after such a commit (L_paid): the batch is empty and no local accumulator runs
            # while the answer holds, so the exit has nothing to pay or flush (psx_gen_fn_exit_paid).
            lines.append(indent + "if (psx_gen_check_again_paid(owed, known)) {")
            lines.append(indent + "    cpu->next_pc = %s;" % target_expr)
            lines.append(indent + "    goto L_paid;")
            lines.append(indent + "}")
            lines.append(indent + "psx_gen_flush(owed, known);")
            lines.append(indent + self.check(target_expr))
        else:
            lines.append(indent + "if (!psx_gen_check_again_paid(owed, known)) {")
            lines.append(indent + "    psx_gen_flush(owed, known);")
            lines.append(indent + "    " + self.check(target_expr))
            lines.append(indent + "}")
        self.left(target_expr, lines, indent, restore)

    def left(self, target_expr, lines, indent, restore):
        lines.append(indent + "cpu->next_pc = %s;" % target_expr)
        if restore:
            # A routine that restores a saved context returns through the escape when it ran inside a
            # delivered exception.
            lines.append(indent + "psx_restore_state_escape();")
        lines.append(indent + self.exit)

    def store_test(self, ins, way_out, lines, indent):
        """The test of a quiet copy's store in front of it, which leaves for `way_out` where it fails."""
        size, guard = _STORE_SIZE[ins.name], _card_guard(ins)
        if self.store_known:
            test = "psx_gen_store_folds_again%s(%s, r[%d], %d, plain_page)" % (guard, addr_expr(ins), ins.rt, size)
        elif self.store_known is None:
            test = "psx_gen_store_folds_if%s(known, cpu, %s, r[%d], %d, plain_page)" % (guard, addr_expr(ins), ins.rt,
                                                                                      size)
        else:
            test = "psx_gen_store_folds%s(cpu, %s, r[%d], %d, plain_page)" % (guard, addr_expr(ins), ins.rt, size)
        lines.append(indent + "if (!%s) [[unlikely]] %s" % (test, self.leave_for(way_out, indent)))
        self.store_known = True
        self.alignment_tested = True

    def load_span_of(self, ins):
        """The address a quiet copy's load test asks about, and the later loads of its block it answers
        for: those that read from the same register, unchanged in between, at offsets that keep the
        alignment, with nothing between that forgets the test (FOLD_KEEPING_KINDS, and a byte load, which
        calls off its fast path and goes on). The test is asked of the lowest and the highest of those
        addresses at once, OR-ed: where both lie in RAM's window and are aligned, no carry left the bits
        below the window, so every address between them does too, and the later loads' own tests
        (psx_gen_load_folds_again, which asks only that) are left out. An address the wider test fails
        leaves for the general copy at this load, which makes every test itself."""
        align = _LOAD[ins.name][2]
        offsets, words = {ins.simm}, set()
        if ins.dest() != ins.rs:
            for at in range(ins.addr + 4, self.copy_last + 4, 4):
                later = self.p.instr(at)
                if later.is_control or later.kind not in FOLD_KEEPING_KINDS or later.name in ("lb", "lbu"):
                    break
                if (later.kind == D.LOAD and later.rs == ins.rs and _LOAD[later.name][2] == align and
                        (later.simm - ins.simm) % (align + 1) == 0):
                    offsets.add(later.simm)
                    words.add(at)
                if later.dest() == ins.rs:
                    break
        lo, hi = min(offsets), max(offsets)
        if lo == hi:
            return addr_expr(ins), frozenset()
        ends = ["r[%d]" % ins.rs if off == 0 else "r[%d] + %s" % (ins.rs, hexu(off)) for off in (lo, hi)]
        return "(%s) | (%s)" % tuple(ends), frozenset(words)

    def hoists_delay_store(self, ins, delay):
        """A quiet copy's store in the delay slot of `ins` is tested in front of the branch, and then stored
        as any other quiet store: nothing the test reads changes in between, since the branch's step and its
        operands touch only the scoreboard, and the slot needs no fetch of its own, which could call. A link
        register the store reads is written in between, and so it is not."""
        if self.board is None or self.overlay or delay.kind != D.STORE or self.needs_fetch(delay.addr, False):
            return False
        if self.bus_store_at(delay):
            return False
        if ins.link:
            link = ins.rd if ins.kind == D.JUMP_REG else 31
            if link in (delay.rs, delay.rt):
                return False
        return True

    def bus_store_at(self, ins):
        """A quiet copy's store whose address is known here and lies off main RAM (a device register): the
        RAM fast path's test would fail, so the copy makes the bus store itself, as the general copy would,
        and goes on with the board written out in front of it."""
        if ins.kind != D.STORE or self.board is None or self.overlay:
            return False
        base = 0 if ins.rs == 0 else self.consts.get(ins.rs)
        if base is None:
            return False
        address = (base + ins.simm) & 0xFFFFFFFF
        return address >= UNCACHED_HI or phys(address) >= RAM_WINDOW  # KSEG2, or past the RAM buffer

    def note_const(self, ins):
        """What the word leaves known of its destination register (lui, and addiu or ori of a known one)."""
        d = ins.dest()
        if not d:
            return
        base = 0 if ins.rs == 0 else self.consts.get(ins.rs)
        if ins.kind == D.LUI:
            self.consts[d] = (ins.imm << 16) & 0xFFFFFFFF
        elif ins.name == "addiu" and base is not None:
            self.consts[d] = (base + ins.simm) & 0xFFFFFFFF
        elif ins.name == "ori" and base is not None:
            self.consts[d] = base | ins.imm
        else:
            self.consts.pop(d, None)

    def operand(self, reg):
        """The read of a register, or in a quiet copy the value its words set it to, where known here: an
        operation on a constant compiles to cheaper host code (a divide by one to a multiply)."""
        if self.board is not None and reg in self.consts:
            return hexu(self.consts[reg])
        return "r[%d]" % reg

    def wrote(self, reg):
        """A quiet copy's word changed guest register `reg` in its local: every way out from here on writes
        it back, until the next write-out."""
        if self.board is not None and self.register_locals and reg:
            self.board.regs.add(reg)
            self.changed.add(reg)

    def owe_known(self, test, call, lines, indent, fast=None, way_out=None):
        """A word of the multiply unit or the GTE in a quiet copy that passes `known` on: what the copy's tests
        found is noted in front of its helper's `test`, true where it calls nothing (and then `fast`, where
        given, makes the rest); else `call` makes the rest, which forgets it, so that from there on the
        function's `known` says (psx_gen_load_folds_if), the last check's answer with it. With `way_out`, the
        other way is those lines instead (leave_after)."""
        self.note_known(lines, indent)
        slow = " ".join(way_out if way_out is not None else self.unit_call_out(call))
        if fast is None:
            lines.append(indent + "if (!%s) [[unlikely]] { %s }" % (test, slow))
        else:
            lines.append(indent + "if (%s) [[likely]] %s else { %s }" % (test, fast, slow))
        self.fold_known = self.store_known = None
        self.check_lost = False

    def unit_call_out(self, call):
        """The slow path of a multiply unit's word in a quiet copy (owe_known): what the copy holds written
        out in front of `call`, which the copy goes on after. Going on, it takes back the count of its
        stores since the last write-out, so that the next write-out adds it on as the fast path does
        (nothing between reads it), and the board no longer knows what the context holds where the two
        paths left it apart, so that later write-outs write it on both."""
        b = self.board
        stores = b.stores
        out = b.held() + [call]
        if stores:
            out.append("g_guest_store_count -= %d;" % stores)
        missed = b.copy()
        missed.write_out()
        b.meet(missed)
        return out

    def leave_after(self, ins, *calls):
        """The other way of a word of a quiet copy that leaves for the general copy after it: the board written
        out as the copy holds it, `calls`, and the jump to the next word of the general copy."""
        return self.board.held() + list(calls) + ["goto %s;" % self.label(ins.addr + 4, "G")]

    def unit_leaves(self, ins, delay_of):
        """A word of the multiply unit in a quiet copy that passes `known` on may leave for the general copy
        after it where it calls: `known` holds what it did when last noted (nothing has called since), so
        the word's helper may stand on its answer without noting it again, and the copy goes on past the
        word with what its tests found. The general copy has the next word in the block."""
        return (self.register_locals and not self.check_lost and delay_of is None and
                ins.addr < self.copy_last)

    def unit_read(self, ins, delay_of):
        """How an MFHI or MFLO of a quiet copy that passes `known` on finds its wait after its step, where the
        copy counts it: ("since", n) after a start of its own, n charges ago, with no credit counting down
        (Board.since); else ("due", n) from the unit's count (Board.unit), n the wait it will most likely
        find: 0 where the result is ready, else at least 2 cycles, which the board knows the credit's payment
        of. None where the copy makes the wait as it comes: it counts none of it, or the count ends on the
        one cycle the read overlaps, the copy has called since `known` was last noted, or no word of the
        general copy follows in the block to leave for."""
        if not self.unit_leaves(ins, delay_of):
            return None
        b = self.board.copy()
        try:
            b.step(ins.mask)
        except Unknown:
            return None
        if b.since is not None and b.credit_zero():
            return ("since", b.since)
        if b.unit is None or b.unit == 1:
            return None
        if b.unit <= 0:
            return ("due", 0)
        known_credit = b.credit_zero() or (b.src is not None and type(b.cd[b.src]) is int)
        return ("due", b.unit) if known_credit else None

    def gte_move_known(self, ins, delay_of, block_first=False):
        """A GTE move whose wait the copy knows here: it follows a command the copy started (gte_since), and
        its fetch and step owe only known cycles (a fetch's miss leaves the copy). Then the move calls nothing
        and tests nothing: it owes the wait (none once the command has ended), and a read leaves its
        destination pending with it, on the board, as a load does. Nothing called since the command, whose
        start found a charge only growing the batch and time running: that holds still, so nothing that the
        move's wait would pay, were it tested, looks at the clock either."""
        if (self.gte_since is None or ins.kind != D.COP2_MOVE or
                delay_of is not None or self.p.uncached(ins.addr) or ins.addr in self.p.patch_words):
            return False
        if (self.needs_fetch(ins.addr, block_first) and self.copy_kind != "Z" and
                (self.misses_past_fetch(ins.addr) or self.miss_goes_on(ins.addr))):
            return False
        trial = self.board.copy()
        try:
            return not isinstance(trial.step(ins.mask), tuple)
        except Unknown:
            return False

    def gte_read_holds(self):
        """A GTE read of a quiet copy may hold what the copy holds: the copy knows the GTE free, so the board
        knows the read's count, and no countdown stands for the count the context holds, which the read's slow
        path replaces (psx_gte_read) where a later write-out would read it."""
        return self.gte_free and not any(isinstance(v, ContextCount) for v in self.board.cd)

    def keeps_known(self):
        """A quiet copy may go on in the next one with what its tests found (the function's `known`)."""
        return self.board is not None and self.use_known

    def note_known(self, lines, indent):
        """The function's `known` brought up to what this quiet copy's tests found, before it may go on:
        bits 0 and 1 for its load and store tests, the bits above them (the last check's answer) lost where
        it called, paid or wrote SR."""
        self.answer_noted = not self.check_lost
        found = (1 if self.fold_known else 0) | (2 if self.store_known else 0)
        lost = ((1 if self.fold_known is False else 0) | (2 if self.store_known is False else 0) |
                (0xFFFFFFFC if self.check_lost else 0))
        keep = 0xFFFFFFFF & ~(found | lost)
        mask = "%d" % keep if keep < 16 else "0x%Xu" % keep
        if keep == 0:
            lines.append(indent + "known = %d;" % found)
        elif found and lost:
            lines.append(indent + "known = (known & %s) | %d;" % (mask, found))
        elif found:
            lines.append(indent + "known |= %d;" % found)
        elif lost:
            lines.append(indent + "known &= %s;" % mask)

    def flush(self, lines, indent, deferred=False):
        """The cycle flush that comes before an interrupt check, with what the steps owe. `deferred`: a quiet
        copy that passes `known` on makes the flush after its own test, which the caller writes (left_again)."""
        self.write_out(lines, indent)
        if self.keeps_known():
            if not self.noted:
                self.note_known(lines, indent)
            self.noted = False
            if not deferred:
                lines.append(indent + ("psx_gen_flush(owed, known);" if self.owing else "psx_gen_flush_batch(known);"))
            self.owing = False
            return
        inline = "_inline" if self.inline_access else ""
        if self.owing:
            lines.append(indent + "psx_gen_flush%s(owed);" % inline)
        else:
            lines.append(indent + ("psx_cyc_batch_flush();" if self.overlay else "psx_gen_flush_batch%s();" % inline))
        self.owing = False

    def store_pc(self, address):
        if self.overlay:
            return "psx_ovl_note_store(%s);" % hexu(address)
        return "g_debug_last_store_pc = %s;" % hexu(address)

    def interpret_at(self, address, lines, indent):
        """Overlay form: the word at `address` runs in the interpreter, from the state before its step; a
        word in a delay slot runs there with its branch, which the interpreter takes again."""
        if self.delay_of is not None:
            address = self.delay_of
        lines.append(indent + "psx_ovl_interpret_at(cpu, %s, %s);" % (hexu(self.fn.entry), hexu(address)))
        lines.append(indent + self.exit)

    def patch_guard(self, ins, lines, indent):
        start, words = self.p.patch_words[ins.addr]
        self.write_out(lines, indent)
        self.pay(lines, indent)
        lines.append(indent + "if (!psx_gen_words_intact(cpu, %s, k_patch_%08X, %d)) {" % (hexu(start), start,
                                                                                          len(words)))
        lines.append(indent + "    psx_cyc_batch_flush();")
        lines.append(indent + "    " + self.check(hexu(ins.addr)))
        lines.append(indent + "    cpu->next_pc = %s;" % hexu(ins.addr))
        lines.append(indent + "    " + self.exit)
        lines.append(indent + "}")

    def word(self, ins, lines, indent, block_first=False, delay_of=None):
        """The sequence of one word that does not end its block (or runs in a delay slot)."""
        pc = ins.addr
        if self.board is not None and not (delay_of is not None and ins.is_control):
            if ins.kind not in QUIET_KINDS or (ins.kind == D.LOAD and self.overlay):
                raise Unknown(ins.name)
        self.gte_mark = len(lines)  # what the word owes counts from here (gte_since)
        lines.append(indent + "// %08X  %s" % (pc, ins.text()))
        comment_end = len(lines)
        if delay_of is None and pc in self.p.patch_words:
            self.patch_guard(ins, lines, indent)
        k = ins.kind
        self.bus_store = bus_store = delay_of is None and self.bus_store_at(ins)
        self.alignment_tested = False
        # An overlay module's ways out hand the word to the interpreter, which needs the exact board before it.
        hoisted = delay_of is not None and ins.addr == self.hoisted
        # The multiply unit's words in a quiet copy that passes `known` on owe their cycles and call nothing
        # on their fast path; their slow path forgets `known` where it calls (psx_gen_muldiv_started). Where
        # the copy holds its registers in locals, only the start's slow path writes out what the copy holds:
        # it leaves for the general copy where it may (unit_leaves), else goes on (unit_call_out) where that
        # write-out leaves the context's pending count as it was (Board.count_written). A wait, which pays
        # from the credit in the context, writes out in front of it as the words that call do, unless the
        # copy counts the wait (unit_read): then only its slow path writes out, and leaves the copy.
        # The GTE's moves and commands do the same (psx_gen_gte_waited, psx_gen_gte_started): a write and a
        # command hold what the copy holds as a start does, and so does a read where the copy knows the GTE
        # free and the board has no countdown that stands for the count the context holds, which the read's
        # slow path writes (gte_read_holds).
        gte_known = self.gte_known = self.keeps_known() and self.gte_move_known(ins, delay_of, block_first)
        owes_known = self.keeps_known() and k in (D.MULDIV, D.MFHILO, D.COP2_MOVE, D.COP2_CMD) and not gte_known
        self.due = self.unit_read(ins, delay_of) if owes_known and k == D.MFHILO else None
        self.start_leaves = owes_known and k == D.MULDIV and self.unit_leaves(ins, delay_of)
        gte_holds = (k == D.COP2_CMD or (k == D.COP2_MOVE and (ins.name in ("mtc2", "ctc2") or self.gte_read_holds())))
        unit_holds = owes_known and self.register_locals and (
            (k == D.MULDIV and (self.start_leaves or not self.board.count_written())) or
            (gte_holds and not self.board.count_written()))
        holding = (not self.overlay and (k in HOLDING_KINDS or gte_known or unit_holds or self.due is not None) and
                   (delay_of is None or hoisted or k not in (D.LOAD, D.STORE)) and
                   ins.name not in ("lb", "lbu") and not bus_store)
        if self.board is not None and delay_of is not None and k == D.STORE and self.use_known and not hoisted:
            # The block's end notes what the copy found in front of its delay slot's store, which forgets it
            # where it calls (_store).
            self.note_known(lines, indent)
            self.noted = True
        if self.board is not None and not holding:
            # A word that calls a helper or the runtime: the board is written out in front of it, and its
            # own changes are written as it makes them.
            self.write_out(lines, indent)
            self.board.holding = False
            if not owes_known:
                self.check_lost = True
        after = "G"
        if self.needs_fetch(pc, block_first):
            between = lines[comment_end:]
            self.fetch(pc, lines, indent, leave=delay_of is None)
            if self.board is None and delay_of is None:
                lines.append(("H", pc))
            elif block_first:
                self.past_fetch(pc, between, lines)
            after = "H"
        if k == D.RESERVED:
            # Fetched and stepped as every word is, then the exception, with no interrupt check.
            epc, delay = (delay_of, 1) if delay_of is not None else (pc, 0)
            lines.append(indent + self.step(ins.mask) + " psx_gen_reserved_instruction(cpu, %s, %d);"
                         % (hexu(epc), delay))
            lines.append(indent + self.exit)
            return
        if self.board is not None and k == D.LOAD and delay_of is None:
            # A quiet copy follows a load only on the main-RAM fast path; any other load is left to the
            # general copy, at the same word after the same fetch. After a load that passed with no call
            # since, only the address is tested again.
            # The test asks for the address's alignment too: the general copy raises the address error (or
            # makes the report) at the same word, so the quiet copy holds no way out of its own for it.
            # A load whose address an earlier test of the copy answered for (load_span_of) makes none.
            board, spanned = self.load_span
            if board is not self.board:
                spanned = frozenset()
            if not (self.fold_known and pc in spanned):
                address, answered = self.load_span_of(ins)
                self.load_span = (self.board, spanned | answered)
                where = "%s, %d" % (address, _LOAD[ins.name][2])
                if self.fold_known:
                    test = "psx_gen_load_folds_again(%s)" % where
                elif self.fold_known is None:
                    test = "psx_gen_load_folds_if(known, %s)" % where
                else:
                    test = "psx_gen_load_folds(%s)" % where
                lines.append(indent + "if (!%s) [[unlikely]] %s" % (test, self.leave_for(self.label(pc, after),
                                                                                        indent)))
            self.fold_known = True
            self.alignment_tested = True
        if self.board is not None and k == D.STORE and delay_of is None and not self.overlay and not bus_store:
            # A quiet copy stores on the RAM fast path; a store that would take the bus is left to the
            # general copy, at the same word after the same fetch, unless its address says so here. As a
            # load's, the test asks for the address's alignment too (psx_gen_store_folds).
            self.store_test(ins, self.label(pc, after), lines, indent)
        if hoisted:
            self.alignment_tested = True
        if delay_of is not None and ins.is_control:
            lines.append(indent + self.step(ins.mask))  # a control transfer in a delay slot: its step only
            if self.board is not None:
                self.board.holding = not self.overlay
            return
        emit = _WORD.get(k, _step)
        self.delay_of = delay_of
        emit(self, ins, lines, indent)
        if self.board is not None and (k not in UNIT_COUNTED_KINDS or bus_store or self.p.uncached(pc)):
            self.board.unit_lost()
        if self.gte_since is not None:
            latency, since = self.gte_since
            since = _owed_on_way(lines[self.gte_mark:], since)
            self.gte_since = None if since is None else (latency, since)
        self.wrote(ins.dest())
        if self.board is not None:
            self.board.holding = not self.overlay
        self.settled = k in RUN_KINDS
        if not self.settled:
            self.in_run = False
        if self.board is not None:
            self.note_const(ins)
        if owes_known:
            return  # what its tests found is the function's `known` again (owe_known)
        # A byte load off its fast path calls and goes on, and so may a load or store in a delay slot, and a
        # store to the bus.
        calls = (ins.name in ("lb", "lbu") or (delay_of is not None and k not in PURE_KINDS and not hoisted) or
                 bus_store)
        if (k not in FOLD_KEEPING_KINDS and not gte_known) or calls or self.board is None or self.overlay:
            self.fold_known = False
        if (k not in STORE_FOLD_KEEPING_KINDS and not gte_known) or calls or self.board is None or self.overlay:
            self.store_known = False

    # --- block ends ----------------------------------------------------------------------------

    def control(self, ins, lines, indent, next_start):
        """A branch or jump with its delay slot, and the close of its block."""
        pc = ins.addr
        delay = self.p.instr(pc + 4)
        inner = indent + "    "
        lines.append(indent + "{   // %08X  %s" % (pc, ins.text()))
        after = "G"
        if self.needs_fetch(pc, pc in self.block_set):
            self.fetch(pc, lines, inner, leave=True)
            if self.board is None:
                lines.append(("H", pc))  # nothing is declared yet in the block's scope
            elif pc == self.copy_of:
                self.past_fetch(pc, [], lines)
            after = "H"
        self.hoisted = delay.addr if self.hoists_delay_store(ins, delay) else None
        if self.hoisted is not None:
            self.store_test(delay, self.label(pc, after), lines, inner)
        lines.append(inner + self.step(ins.mask))
        k, name = ins.kind, ins.name
        if ins.link:
            # The delay slot reads the return address there, whatever value the copy knew before.
            self.consts.pop(ins.rd if k == D.JUMP_REG else 31, None)
        if k == D.BRANCH:
            self._branch(ins, delay, lines, inner, next_start)
        elif k == D.JUMP:
            if ins.link:
                lines.append(inner + "r[31] = %s;" % hexu(pc + 8))
                self.wrote(31)
            self.word(delay, lines, inner, delay_of=pc)
            if ins.link:
                lines.append(inner + "r[31] = %s;" % hexu(pc + 8))
            if ins.target == 0 and not self.overlay:
                self.flush(lines, inner)
                self.jump_to_zero(pc, lines, inner)
                lines.append(indent + "}")
                return
            chain = self.goes_to(ins.target, ins.link)
            split = self.splits_checks(chain)
            # A quiet copy that passes `known` on flushes as its call or its way out decides (left_again).
            deferred = ins.link and self.keeps_known() and not self.overlay
            if split:
                self.prepare_split(lines, inner)
                self.side_check(hexu(ins.target), chain, lines, inner)
            else:
                self.flush(lines, inner, deferred)
            if ins.link:
                if not self.direct_call(ins.target, pc + 8, lines, inner, deferred):
                    if deferred:
                        self.left_again(hexu(ins.target), lines, inner)
                        lines.append(indent + "}")
                        return
                    lines.append(inner + self.check(hexu(ins.target)))
                lines.append(inner + "cpu->next_pc = %s;" % hexu(ins.target))
                lines.append(inner + self.exit)
            else:
                if not split:
                    lines.append(inner + self.check(hexu(ins.target), chain))
                self.goto_or_leave(ins.target, lines, inner)
        else:  # jr, jalr
            lines.append(inner + "const u32 target = r[%d];" % ins.rs)
            if self.game and not self.overlay:
                # A misaligned target raises the address error at the jump, before its link and its delay
                # slot, as the interpreter takes it; only the kernel's jumps leave it to the dispatcher.
                lines.append(inner + "if (target & 3) [[unlikely]] {")
                _address_error_exit(self, 4, "target", pc, 0, lines, inner + "    ")
                lines.append(inner + "}")
            link = name == "jalr" and ins.rd != 0
            if link:
                lines.append(inner + "r[%d] = %s;" % (ins.rd, hexu(pc + 8)))
                self.wrote(ins.rd)
            self.word(delay, lines, inner, delay_of=pc)
            if link:
                lines.append(inner + "r[%d] = %s;" % (ins.rd, hexu(pc + 8)))
            # A jump through r0 goes to 0 unless a test set its slot; through any other register the test
            # would cost every return its compare.
            deferred = self.keeps_known() and not self.overlay and ins.rs != 0
            self.flush(lines, inner, deferred)
            if ins.rs == 0 and not self.overlay:
                lines.append(inner + "if (target == 0) [[unlikely]] {")
                self.jump_to_zero(pc, lines, inner + "    ")
                lines.append(inner + "}")
            if deferred:
                self.left_again("target", lines, inner, restore=self.fn.restore)
            else:
                self.leave_checked("target", lines, inner, restore=self.fn.restore)
        lines.append(indent + "}")

    def jump_to_zero(self, pc, lines, indent):
        """A jump to 0, the dispatch loop's "none": the run stops with its reason and no interrupt check,
        which would be taken with resume PC 0."""
        lines.append(indent + "psx_guest_jump_to_zero(cpu, %s);" % hexu(pc))
        lines.append(indent + self.exit)

    def direct_call(self, target, ret, lines, indent, owed=False):
        """A call of a compiled game function whose return address resumes this one: after the call's
        interrupt check at the callee, which psx_direct_call_begin makes, it is made in place while the
        runtime allows it, standing for the loop's step into the callee and its step back through the
        resume switch; otherwise (and after a callee that goes elsewhere) it leaves. False, with nothing
        written, for any other call."""
        callee = self.callable.get(target) if self.game and not self.body else None
        if callee is None or ret not in self.resume_set or self.p.token(ret) != ret or not self.fn.contains(ret):
            return False
        # Each site keeps what its full test found, for the step into the callee and the step back.
        lines.append(indent + "static PsxDirectSite s_into, s_back;")
        # A quiet copy hands what its tests found to the callee's first one, and where its board, written out
        # in front of the call, is quiet, that too; a general copy keeps no `known`. With `owed`, the copy's flush
        # is the call's to make (psx_direct_call_begin_owed).
        known = "known" if self.keeps_known() else "0"
        if owed:
            known = "owed, known"
        if self.keeps_known() and self.board.quiet():
            known += ", true"
        begin = "psx_direct_call_begin_owed" if owed else "psx_direct_call_begin"
        lines.append(indent + "if (%s(cpu, %s, %s, s_into, %s)) {" % (begin, hexu(target), callee, known))
        lines.append(indent + "    %s(cpu);" % callee)
        # A call goes on in place only while nothing watches, slices included, so it goes on past the return
        # block's precise-slice gate; the lockstep form's leader hook is never passed by.
        back = self.label(ret) if self.p.lockstep_hooks else self.label(ret, "B")
        lines.append(indent + "    if (psx_direct_call_return(cpu, %s, %s, %s, s_back)) goto %s;"
                     % (hexu(target), hexu(ret), self.fn.name, back))
        lines.append(indent + "    return;  // the caller's exit was made before the call")
        lines.append(indent + "}")
        return True

    def _branch(self, ins, delay, lines, inner, next_start):
        pc, t = ins.addr, ins.target
        if ins.link:
            lines.append(inner + "r[31] = %s;" % hexu(pc + 8))
            self.wrote(31)
        op = ins.name[:-2] if ins.name.endswith("al") else ins.name
        always, never = ins.always_taken, ins.never_taken
        cond = None
        if not always and not never:
            lines.append(inner + "const u32 b0 = r[%d];" % ins.rs)
            if op in ("beq", "bne"):
                lines.append(inner + "const u32 b1 = r[%d];" % ins.rt)
            cond = {"beq": "b0 == b1", "bne": "b0 != b1", "blez": "static_cast<s32>(b0) <= 0",
                    "bgtz": "static_cast<s32>(b0) > 0", "bltz": "static_cast<s32>(b0) < 0",
                    "bgez": "static_cast<s32>(b0) >= 0"}[op]
        self.word(delay, lines, inner, delay_of=pc)
        chain = self.goes_to(t, ins.link)
        if self.splits_checks(chain if (always or cond is not None) else None, self.goes_on_at(pc + 8)):
            self.prepare_split(lines, inner)
            if always and t != pc + 8:
                self.side_check(hexu(t), chain, lines, inner)
                self._taken(t, ins, lines, inner)
                return
            if cond is not None:
                lines.append(inner + "if (%s) {" % cond)
                self.side_check(hexu(t), chain, lines, inner + "    ")
                self._taken(t, ins, lines, inner + "    ")
                lines.append(inner + "}")
            self.side_check(hexu(pc + 8), self.goes_on_at(pc + 8), lines, inner)
            self._continue(pc + 8, lines, inner, next_start)
            return
        self.flush(lines, inner)
        if always and t != pc + 8:
            lines.append(inner + self.check(hexu(t), chain))
            self._taken(t, ins, lines, inner)
            return
        if cond is not None:
            lines.append(inner + "if (%s) {" % cond)
            lines.append(inner + "    " + self.check(hexu(t), chain))
            self._taken(t, ins, lines, inner + "    ")
            lines.append(inner + "}")
        lines.append(inner + self.check(hexu(pc + 8), self.goes_on_at(pc + 8)))
        self._continue(pc + 8, lines, inner, next_start)

    def _taken(self, t, ins, lines, indent):
        if ins.link:
            lines.append(indent + "cpu->next_pc = %s;" % hexu(t))
            lines.append(indent + self.exit)
        else:
            self.goto_or_leave(t, lines, indent)

    def _continue(self, address, lines, indent, next_start):
        """Execution goes on at `address` after an interrupt check (a branch not taken)."""
        if address == next_start and address in self.block_set:
            return
        if address in self.block_set and self.fn.contains(address):
            lines.append(indent + "goto %s;" % self.label(address))
        else:
            lines.append(indent + "cpu->next_pc = %s;" % hexu(address))
            lines.append(indent + self.exit)

    def fall_off_end(self, lines):
        """The last word ran and the function's stretch ends without a control transfer."""
        end = self.fn.end
        callee = self.callable.get(end) if self.game and not self.body else None
        self.write_out(lines, "    ")
        if callee is not None:
            self.pay(lines, "    ")
            # A straight fall-through into the next game function: a direct call when it may run natively.
            lines.append("    if (psx_game_text_native_ok(%s))" % hexu(end))
            lines.append("        psx_fall_through_call(cpu, %s);" % callee)
            lines.append("    else")
            lines.append("        cpu->next_pc = %s;" % hexu(end))
            lines.append("    " + self.exit)
            return
        self.flush(lines, "    ")
        self.leave_checked(hexu(end), lines, "    ")

    # --- the function ----------------------------------------------------------------------------

    def blocks(self):
        blocks = self.fn.blocks
        used = set(self.used_labels)
        # A block that begins in a patch range keeps its guard first, where a resume enters it.
        quiet = {b.start for b in blocks if self.quiet and
                 b.start not in self.p.patch_words and self.quiet_copy(b)[1] >= QUIET_MIN_WORDS}
        self.quiet_blocks = quiet
        self.held_blocks = {b.start for b in blocks if b.start in quiet and self.held_copy(b)}
        returns = self.return_sources() if self.quiet else {}
        self.used_labels = used
        lines = []
        # Where each block's copies and its general block lie in the lines: (first line, end line) each.
        self.copy_lines, self.general_lines = [], []
        if quiet or returns:
            first = blocks[0].start
            if self.takes_call_known(first, quiet):
                # A call made in place goes on in the entry's quiet copy with what the caller's copy found.
                lines.append("    if (psx_gen_call_entered(cpu, %s, known)) goto %s;"
                             % (self.fn.name, self.label(first, "Q")))
            # The quiet copies stand in front of the general blocks, so every way on from them is a jump.
            lines.append("    goto %s;" % self.label(first))
            for b in blocks:
                at = len(lines)
                if b.start in quiet:
                    lines += self.quiet_copy(b)[0]
                if b.start in quiet and b.start in self.entered:
                    lines += self.quiet_copy(b, entered=self.entered[b.start])[0]
                if b.start in self.round_end:
                    lines += self.held_copy_lines(b)
                if b.start in returns:
                    lines += self.quiet_copy(b, returns[b.start])[0]
                self.copy_lines.append((at, len(lines)))
        else:
            self.copy_lines = [(0, 0)] * len(blocks)
        for i, b in enumerate(blocks):
            at = len(lines)
            next_start = blocks[i + 1].start if i + 1 < len(blocks) else None
            lines.append(("L", b.start))
            self.owing = False   # every block is entered with nothing owed
            self.in_run = self.settled = False  # and with whatever the code before it left pending
            lines += self.entry_gates(b)
            lines.append(("B", b.start))
            if b.start in quiet and b.start in returns:
                lines.append(self.copies_entry(returns[b.start], b.start))
            elif b.start in quiet:
                lines.append(self.copy_entry("psx_board_quiet(cpu)", self.label(b.start, "Q")))
            elif b.start in returns:
                lines.append(self.copy_entry("psx_board_quiet_but(cpu, %d)" % returns[b.start],
                                             self.label(b.start, "R")))
            plain_end = b.last - 4 if b.end_kind == "control" else b.last + 4
            for a in range(b.start, plain_end, 4):
                lines.append(("G", a))
                self.word(self.p.instr(a), lines, "    ", block_first=(a == b.start))
            if b.end_kind == "control":
                lines.append(("G", b.last - 4))
                self.control(self.p.instr(b.last - 4), lines, "    ", next_start)
            elif b.end_kind == "end":
                self.fall_off_end(lines)
            elif b.end_kind == "into":
                self.pay(lines, "    ")
                if next_start != b.last + 4:
                    lines.append("    goto %s;" % self.label(b.last + 4))
            self.general_lines.append((at, len(lines)))
        return lines

    def takes_call_known(self, first, quiet):
        """The function's entry goes on in its quiet copy with what a call made in place hands over
        (psx_gen_call_entered): a game function entered at its first block, which has a quiet copy, and with
        no loop, the short kind whose first tests and check are a good part of every call. A function with
        a loop spends its time there."""
        if not (self.game and not self.body and self.use_known and first == self.fn.entry and first in quiet):
            return False
        for b in self.fn.blocks:
            ins = self.p.instr(b.last - 4)
            if b.end_kind == "control" and ins.kind in (D.BRANCH, D.JUMP) and not ins.link and \
                    self.fn.contains(ins.target) and ins.target <= ins.addr:
                return False
        return True

    def held_copy(self, b):
        """The block loops on itself and has a held copy: its quiet copy, without the fetches, which its own
        round goes on in where it stands for its check with the answer kept (psx_gen_check_again). Such a
        round ran every word of the block in a quiet copy, whose fetch of each line hit or left it, and it
        called nothing, so no line has left the cache since: every fetch of the next round hits, costs nothing
        and leaves the scoreboard alone, as a hit does."""
        ins = self.p.instr(b.last - 4)
        return (self.use_known and not self.overlay and b.end_kind == "control" and
                ins.kind in (D.BRANCH, D.JUMP) and not ins.link and ins.target == b.start and
                not any(self.p.uncached(a) or a in self.p.patch_words for a in range(b.start, b.last + 4, 4)))

    def held_copy_lines(self, b):
        """The held copy, from what the quiet copy's round leaves (round_end) where its own round leaves the
        same, so that the board its words would write out again is already in the context; else from the
        quiet board, with the tests taken from `known`."""
        used = set(self.used_labels)
        self.round_kept = True
        lines = self.counted_copy(b, self.round_end[b.start])
        if self.round_kept:
            self.held_from_end.add(b.start)
            return lines
        self.used_labels = used
        return self.counted_copy(b, None)

    def counted_copy(self, b, start):
        """The held copy from `start`, counting the rounds it goes on in itself as rounds, which its ways out
        count as they leave (psx_gen_rounds_counted): a round then adds one to that count and writes neither
        its check's count nor its stores' count, which nothing between two rounds reads. Where no round
        goes on that way, or the copy writes its board out on its way on (a word that calls), it is the
        copy as it was."""
        used, kept = set(self.used_labels), self.round_kept
        lines = self.quiet_copy(b, held=True, start=start, rounds=True)[0]
        if self.rounds_counted and not self.rounds_broken:
            return lines
        self.used_labels, self.round_kept = used, kept
        return self.quiet_copy(b, held=True, start=start)[0]

    def copy_entry(self, test, label):
        """The general block's way into one of its copies, when `test` finds the board that copy starts from.
        What an earlier quiet copy's tests found is no longer known after the general copy."""
        if not self.use_known:
            return "    if (%s) goto %s;" % (test, label)
        return "    if (%s) { known = 0; goto %s; }" % (test, label)

    def copies_entry(self, source, start):
        """The way into a block's quiet copy or its copy from a return's board (psx_board_quiet_or_but), in
        one test that reads the countdowns once; the quiet copy where both boards are found, as its own test
        in front would take it."""
        forget = "known = 0; " if self.use_known else ""
        return "    if (const u32 copy = psx_board_quiet_or_but(cpu, %d)) { %sif (copy == 1) goto %s; goto %s; }" % (
            source, forget, self.label(start, "Q"), self.label(start, "R"))

    def entry_gates(self, b, quiet=False):
        """The lines every entry of a block runs first: the leader hook and the precise-slice gate. The gate of
        a quiet copy that another one goes on in forgets what their tests found when it calls."""
        out = []
        if self.p.lockstep_hooks:
            out.append("    ls_at_leader(%s, cpu);" % hexu(b.start))
        if self.game:
            call = "psx_slice_block_impl(cpu, %s, %d, %d)" % (hexu(b.start), b.count, 1 if b.force else 0)
            if quiet and self.use_known:
                out.append("    if (g_psx_precise_slice) [[unlikely]] {")
                out.append("        known = 0;")
                out.append("        if (%s) %s" % (call, self.exit))
                out.append("    }")
            else:
                out.append("    if (g_psx_precise_slice && %s) [[unlikely]] %s" % (call, self.exit))
        return out

    def return_sources(self):
        """The blocks where a call returns whose callee's returns leave a load counting down, each with the
        register of that load, when their copy from that board follows enough words: a call's return most
        often finds the board so, and then goes on in that copy."""
        by_start = {b.start: b for b in self.fn.blocks}
        out = {}
        for b in self.fn.blocks:
            ins = self.p.instr(b.last - 4)
            ret = ins.addr + 8
            if b.end_kind != "control" or ins.kind != D.JUMP or not ins.link or ret not in by_start:
                continue
            if ret in self.p.patch_words:
                continue
            source = self.p.return_source(ins.target)
            if source is not None and self.quiet_copy(by_start[ret], source)[1] >= QUIET_MIN_WORDS:
                out[ret] = source
        return out

    def quiet_copy(self, b, source=None, held=False, start=None, entered=None, rounds=False):
        """The quiet copy of a block and the number of words it follows. Where every block leader is
        recorded, a quiet copy is entered only through its block's test, which records it. With `source`,
        the copy from the board a call's return leaves (psx_board_quiet_but), which only the block's test
        enters, past the block's gates. With `held`, the block's held copy (held_copy), which only its own
        rounds enter, past the gates as well; with `start`, from what a round leaves there (round_end). With
        `entered`, the copy that the answered checks of a loop's copies go on in (enters_known), from the
        board they hand over, past the gates too: its fetches are made, and a miss leaves it for the general
        copy as the quiet copy's later fetches do."""
        if held:
            lines = [("Z", b.start)]
        elif entered is not None:
            lines = [("Y", b.start)]
        elif source is None:
            lines = [] if self.p.lockstep_hooks else [("C", b.start)] + self.entry_gates(b, quiet=True)
            lines.append(("Q", b.start))
        else:
            lines = [("R", b.start)]
        self.copy_of, self.copy_span = b.start, (b.start, b.last)
        self.copy_kind = "Z" if held else "Y" if entered is not None else "Q" if source is None else "R"
        self.copy_start = start
        self.board, self.owing, self.in_run, self.settled = Board(), False, False, False
        self.prepaid_steps, self.fetched_ahead = [], set()
        if source is not None:
            self.board.credit_left(source)
        self.copy_last = b.last - 4 if b.end_kind == "control" else b.last
        self.consts = {}
        self.gte_free = False
        self.gte_since = None
        self.changed = set()
        self.check_lost = False  # the copy called, paid or wrote SR: the last check's answer no longer holds
        self.board.holding = not self.overlay
        self.round_stores, self.rounds_counted, self.rounds_broken = None, False, False
        # Entered from the general copy's test, which clears `known`, or from another copy's interrupt check.
        inherit = None if self.use_known else False
        self.fold_known = self.store_known = inherit
        if start is not None:
            self.board = start[0].copy()
            self.board.holding = not self.overlay
            self.board.loaded = False  # a copy loads its own locals
            self.fold_known, self.store_known = start[1], start[2]
            if start[3]:
                # The GTE was free where the round went on in this copy, which only the answered checks of its
                # rounds enter (psx_gen_check_again), running no guest code: it is free still, and, the answer
                # standing, a charge only grows the batch and time runs, as after a command the copy started
                # that has ended (gte_since).
                self.gte_free, self.gte_since = True, (0, 0)
        if entered is not None:
            self.board = entered.copy()
            self.board.holding = not self.overlay
            self.board.loaded = False
        self.board.rounds = rounds
        if start is None and entered is None:
            self.board.unit = self.unit_in.get((self.copy_kind, b.start))
        self.board.since = None  # the copy's own start of the unit is still to come
        # The registers copies that go on in this one may hand over in their locals: it writes them back as
        # its own changes. Its ways in from anything but such a copy load them in front of its first fetch; a
        # held copy has no other.
        carried = set(self.carried.get((self.copy_kind, b.start), ())) if source is None else set()
        self.copy_carried = carried
        self.board.regs |= carried
        if carried and not held and entered is None:
            lines.append("    " + " ".join("%s = cpu->gpr[%d];" % (register_local(n), n) for n in sorted(carried)))
            lines.append(("K", b.start))
        words, at = 0, b.start
        try:
            plain_end = b.last - 4 if b.end_kind == "control" else b.last + 4
            for at in range(b.start, plain_end, 4):
                lines += self.quiet_word(lambda part: self.word(self.p.instr(at), part, "    ",
                                                                block_first=(at == b.start)))
                words += 1
            if b.end_kind == "control":
                at = b.last - 4
                lines += self.quiet_word(lambda part: self.control(self.p.instr(at), part, "    ", None))
                words += 2
            elif b.end_kind == "end":
                self.fall_off_end(lines)
            elif b.end_kind == "into":
                self.write_out(lines, "    ")
                self.pay(lines, "    ")
                kind = "C" if self.chains_to(b.last + 4) else "L"
                if kind == "C" and self.use_known:
                    lines.append("    known = 0;  // the payment may have called out")
                lines.append("    goto %s;" % self.label(b.last + 4, kind))
        except Unknown:
            self.write_out(lines, "    ")
            lines.append("    goto %s;  // the general copy goes on from here" % self.label(at, "G"))
        finally:
            self.board = None
            self.prepaid_steps, self.fetched_ahead = [], set()
            self.copy_of, self.copy_span, self.copy_kind, self.copy_start = None, None, None, None
        if rounds:
            lines = _rounds_resolved(lines, self.round_stores)
        self.round_stores = None
        if self.register_locals:
            lines = self.localised(lines, b.start, carried)
        return lines, words

    def localised(self, lines, start, carried=()):
        """A quiet copy's lines with its guest registers in host locals. A register is loaded into its local
        in front of the first line that uses it, or, where that line lies in a conditional block, in front of
        the outermost such block, so that the load comes before every use on every path; a register whose
        first use writes it is not loaded. Nothing in the copy writes the register file between its first
        fetch, where every way in has come, and a way out, except the write-backs of changed locals
        (Board.regs), so a load anywhere in between reads what it would at the copy's entry. The `carried`
        registers are in their locals on every way in (carry)."""
        text = [line for line in lines if isinstance(line, str)]
        written = {int(n) for line in text for n in _WRITTEN.findall(line)}
        if not written <= self.changed:
            raise AssertionError("the quiet copy of %08X writes r%s with no write-back" %
                                 (start, sorted(written - self.changed)))
        out, entered = [], False
        defined = set(carried)
        opens = []  # per open brace: the index in `out` of the line of an outermost conditional block, or None
        for line in lines:
            if isinstance(line, tuple) and line[0] == "carry":
                # A jump that hands its changed registers over: those the next copy takes and this one has not
                # used are the register file's, which is up to date for them.
                _, prefix, key, label, spill = line
                loads = ["%s = cpu->gpr[%d];" % (register_local(n), n) for n in sorted(self.carried[key] - defined)]
                jump = spill + loads
                out.append(prefix + ("{ %s goto %s; }" % (" ".join(jump), label) if jump else "goto %s;" % label))
                continue
            if not isinstance(line, str):
                entered |= line[0] == _LOAD_MARK
                if line[0] != _LOAD_MARK:
                    out.append(line)
                continue
            conditional = next((at for at in opens if at is not None), None)
            loads = []
            for statement in line.split(";"):
                written_here = {int(n) for n in _WRITTEN.findall(statement)}
                read_here = [int(m.group(1)) for m in _REGISTER.finditer(statement)
                             if not statement[m.end():].startswith(" = ")]
                for n in read_here + sorted(written_here):
                    if n in defined or n == 0:
                        continue
                    defined.add(n)
                    # Only a plain write that nothing in its statement reads needs no load.
                    if conditional is not None or n in read_here:
                        loads.append(n)
            if loads:
                if not entered:
                    raise AssertionError("the quiet copy of %08X uses registers before its first fetch" % start)
                before = line if conditional is None else out[conditional]
                load = before[:len(before) - len(before.lstrip())] + " ".join(
                    "%s = r[%d];" % (register_local(n), n) for n in loads)
                out.insert(len(out) if conditional is None else conditional, load)
                if conditional is not None:
                    opens = [at + 1 if at is not None else None for at in opens]
            here = len(out)
            unconditional = line.lstrip().startswith("{")
            popped = None  # an else goes on in the block of its if
            for c in line:
                if c == "{":
                    outer = unconditional or any(at is not None for at in opens)
                    opens.append(None if outer else popped if popped is not None else here)
                    popped = None
                elif c == "}":
                    popped = opens.pop()
            out.append(_REGISTER.sub(_local, line))
        return out

    def quiet_word(self, emit):
        """The lines of one word (or block end) of a quiet copy; none, and no label named, when the board
        cannot follow it."""
        used = set(self.used_labels)
        before = self.board.copy()
        part = []
        try:
            emit(part)
        except Unknown:
            self.used_labels = used
            self.board = before  # the way out to the general copy writes out the board of the word before
            raise
        return part

    def entry_lines(self):
        fn, p = self.fn, self.p
        out = []
        if self.body:
            out.append("void %s(CPUState* cpu, u32 entry_pc)" % fn.name)
        else:
            out.append("void %s(CPUState* cpu)" % fn.name)
        out.append("{")
        out.append("    u32 owed = 0;  // one-cycle charges of the steps, paid before the clock is looked at")
        if self.overlay:
            out.append("    psx_ovl_fn_enter();")
        elif not self.body or self.nests:
            out.append("    g_psx_cyc_bb_defer++;")
            if not self.game:
                out.append("    g_psx_last_fn_entry = %s;" % hexu(p.key(fn.entry)))
        if fn.resumes or fn.guarded_resumes or self.overlay:
            out.append("    if (cpu->next_pc) {")
            out.append("        const u32 token = cpu->next_pc;")
            out.append("        cpu->next_pc = 0;")
            out.append("        switch (token) {")
            for r in sorted(fn.resumes + fn.guarded_resumes):
                out.append("        case %s: goto %s;" % (hexu(p.token(r)), self.label(r)))
            if self.overlay:
                out.append("        default: psx_ovl_bad_entry(cpu, %s, token); goto L_exit;" % hexu(fn.entry))
            else:
                out.append("        default: break;")
            out.append("        }")
            out.append("    }")
        if self.body:
            out.append("    switch (entry_pc) {")
            for label in fn.labels:
                out.append("    case %s: goto %s;" % (hexu(label), self.label(label)))
            # The forwarders pass only labels: any other entry is a fault of the generated code, which
            # ends the run with a report before anything of the guest's changes.
            out.append("    default: psx_alias_body_bad_entry(cpu, %s, entry_pc); %s" % (
                hexu(fn.alias.start), "goto L_exit;" if self.nests else "return;"))
            out.append("    }")
        elif self.game:
            out.append("    g_psx_last_fn_entry = %s;" % hexu(fn.entry))
        return out

    def emit(self):
        self.head_lines = self.entry_lines()
        used = set(self.used_labels)
        while True:
            # What a copy carries depends on what the copies that go on in it carry: the blocks are emitted
            # again until every register a round hands over is one its target takes.
            self.used_labels, self.round_end, self.held_from_end = set(used), {}, set()
            self.quiet_blocks, self.held_blocks = set(), set()
            self.carried_out, self.entered_out, self.unit_out = {}, {}, {}
            self.body_lines = self.blocks()
            entered = {a: b if a not in self.entered else self.entered[a].merged(b)
                       for a, b in self.entered_out.items()}
            units = dict(self.unit_in)
            for key, counts in self.unit_out.items():
                for count in sorted(counts):
                    units[key] = count if units.get(key, count) == count else None
            if all(regs <= self.carried.get(key, set()) for key, regs in self.carried_out.items()) and \
                    all(a in self.entered and self.entered[a].same(b) for a, b in entered.items()) and \
                    units == self.unit_in:
                break
            self.unit_in = units
            for key, regs in self.carried_out.items():
                self.carried[key] = self.carried.get(key, set()) | regs
            self.entered.update(entered)
        # A label is written where a line names it: a jump that carries names another label than the one
        # its block end first named.
        lines = self.head_lines + self.body_lines
        named = {m.group(0) for line in lines if isinstance(line, str) for m in _LABEL_NAME.finditer(line)}
        return self.finish(render(lines, named & self.used_labels))

    def finish(self, out):
        """The function's text from its rendered lines: its exit, and the locals its lines use."""
        if not self.body or self.nests:
            if any("goto L_exit;" in line for line in out):  # a loop with no way out names no exit
                out.append("L_exit:")
            out.append("    psx_gen_pay(owed);")
            out.append("    psx_gen_fn_exit();")
            if any("goto L_paid;" in line for line in out):
                out.append("    return;")
                out.append("L_paid:")
                out.append("    psx_gen_fn_exit_paid();")
        out.append("}")
        return declare_locals(out)


def _rounds_resolved(lines, stores):
    """A held copy's lines with the stores of its rounds in their counts (ROUND_STORES), once its block end
    has found them; none where it did not."""
    text = "%d" % (stores or 0)

    def resolved(line):
        if isinstance(line, str):
            return line.replace(ROUND_STORES, text)
        if line[0] == "carry":
            return line[:4] + ([resolved(t) for t in line[4]],)
        return line
    return [resolved(line) for line in lines]


def render(lines, used):
    """Lines of C++ from an emitter's lines: a label where its name is in `used`, empty steps left out."""
    out = []
    for line in lines:
        if isinstance(line, tuple):
            if "%s_%08X" % line in used:
                out.append("%s_%08X:" % line)
            continue
        if not line.strip():
            continue  # a quiet step that changes nothing
        text = line.lstrip()
        out.append(" " * ((len(line) - len(text)) // 4 * 4) + text)  # less the space of an empty step
    return out


def declare_locals(out, params=()):
    """The text of a function whose lines are `out` (its head and opening brace first): the locals its
    lines use and `params` does not name are declared at its top."""
    if "plain_page" not in params and any("plain_page" in line for line in out[2:]):
        out.insert(2, "    u32 plain_page = kPsxGenNoPlainPage;  // the page of the last quiet store that passed its test")
    if any("unit_latency" in line for line in out[2:]):
        out.insert(2, "    u32 unit_latency = 0;  // the multiply unit's latency at a quiet copy's last start of it")
    if "known" not in params and any("known" in line for line in out[2:]):
        out.insert(2, "    u32 known = 0;  // the tests a quiet copy passes on to the next (psx_gen_load_folds_if)")
    locals_used = sorted({int(n) for line in out[2:] for n in re.findall(r"\bgr(\d+)\b", line)})
    if locals_used:
        out.insert(2, "    u32 %s;  // guest registers the quiet copies hold in host locals" %
                   ", ".join("%s = 0" % register_local(n) for n in locals_used))
    if any("r[" in line for line in out):
        out.insert(2, "    u32* const r = cpu->gpr;")
    return "\n".join(out) + "\n"


# --- per-kind word sequences ----------------------------------------------------------------------
# Each runs after the word's fetch. A word that calls the runtime or touches memory pays what is owed
# first.

# The GTE's command latencies by command number (the runtime's kPsxGteLatency, which every command that a
# quiet copy starts itself asserts as it is compiled); 0 for an undefined number.
_GTE_LATENCY = (
    14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
)

# What a statement of a quiet copy adds to `owed` on the copy's way on (_owed_on_way), and the end of a way
# out, which leaves the copy.
_OWED_ADD = re.compile(r"^owed \+= (\d+)u?$")
_LEAVES = re.compile(r"goto [A-Z]_[0-9A-F]{8};( \})?$")


def _condition(text):
    """The condition of the if statement that begins `text`."""
    depth = 0
    for i, c in enumerate(text):
        depth += (c == "(") - (c == ")")
        if c == ")" and depth == 0:
            return text[:i + 1]
    return text


def _owed_on_way(lines, owed):
    """`owed` plus what `lines` of a quiet copy owe on its way on, where that is known here: only additions of
    constants, with the ways out apart (a test that reads no `owed` but a command's start, which reads it,
    and whose block leaves the copy or touches no `owed`); None where anything else touches it or a label
    joins the way on."""
    block, depth = [], 0
    for line in lines:
        if not isinstance(line, str):
            if line[0] != _LOAD_MARK:
                return None
            continue
        text = line.strip()
        if depth or text.startswith("if ("):
            condition = _condition(text) if not depth else ""
            if "owed" in condition and not condition.startswith("if (psx_gen_gte_started"):
                return None
            block.append(text)
            depth += text.count("{") - text.count("}")
            if depth == 0:
                last = block[-1] if len(block) == 1 else block[-2]  # a block of lines ends with its brace
                if any("owed" in b for b in block) and not _LEAVES.search(last):
                    return None
                block = []
            continue
        for statement in text.split(";"):
            statement = statement.strip("{} ")
            if "owed" not in statement:
                continue
            m = _OWED_ADD.match(statement)
            if m is None:
                return None
            owed += int(m.group(1))
    return None if depth else owed


def _step(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask))


_ALU_EXPR = {
    "addu": "r[{s}] + r[{t}]", "subu": "r[{s}] - r[{t}]", "and": "r[{s}] & r[{t}]", "or": "r[{s}] | r[{t}]",
    "xor": "r[{s}] ^ r[{t}]", "nor": "~(r[{s}] | r[{t}])",
    "slt": "static_cast<u32>(static_cast<s32>(r[{s}]) < static_cast<s32>(r[{t}]))",
    "sltu": "static_cast<u32>(r[{s}] < r[{t}])",
}


def _alu(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask) + " r[%d] = %s;" % (ins.rd, _ALU_EXPR[ins.name].format(s=ins.rs, t=ins.rt)))


def _alu_trap(e, ins, lines, indent):
    sign = "+" if ins.name == "add" else "-"
    lines.append(indent + "{")
    if not e.overlay:
        lines.append(indent + "    " + e.step(ins.mask))
    lines.append(indent + "    const s64 v = static_cast<s64>(static_cast<s32>(r[%d])) %s static_cast<s32>(r[%d]);"
                 % (ins.rs, sign, ins.rt))
    _overflow_exit(e, ins, "v != static_cast<s32>(v)", lines, indent + "    ")
    if e.overlay:
        lines.append(indent + "    " + e.step(ins.mask))
    if ins.rd:
        lines.append(indent + "    r[%d] = static_cast<u32>(v);" % ins.rd)
    lines.append(indent + "}")


def _overflow_exit(e, ins, cond, lines, indent):
    lines.append(indent + "if (%s) {" % cond)
    if e.overlay:
        e.interpret_at(ins.addr, lines, indent + "    ")
        lines.append(indent + "}")
        return
    if e.board is not None:
        lines += [indent + "    " + text for text in e.board.held()]
    lines.append(indent + "    psx_gen_pay(owed);")
    lines.append(indent + "    cpu->next_pc = %s;" % hexu(ins.addr))
    lines.append(indent + "    psx_arith_overflow(cpu);")
    lines.append(indent + "    " + e.exit)
    lines.append(indent + "}")


def _addi(e, ins, lines, indent):
    lines.append(indent + "{")
    if not e.overlay:
        lines.append(indent + "    " + e.step(ins.mask))
    imm = ins.simm
    if imm > 0:
        _overflow_exit(e, ins, "static_cast<s32>(r[%d]) > %d" % (ins.rs, 0x7FFFFFFF - imm), lines, indent + "    ")
    elif imm < 0:
        _overflow_exit(e, ins, "static_cast<s32>(r[%d]) < %d" % (ins.rs, -0x80000000 - imm), lines,
                       indent + "    ")
    if e.overlay:
        lines.append(indent + "    " + e.step(ins.mask))
    if ins.rt:
        lines.append(indent + "    r[%d] = r[%d] + %s;" % (ins.rt, ins.rs, hexu(imm)))
    lines.append(indent + "}")


def _alui(e, ins, lines, indent):
    s, n = ins.rs, ins.name
    if n == "addiu":
        expr = "r[%d] + %s" % (s, hexu(ins.simm)) if ins.simm else "r[%d]" % s
    elif n == "slti":
        expr = "static_cast<u32>(static_cast<s32>(r[%d]) < %d)" % (s, ins.simm)
    elif n == "sltiu":
        expr = "static_cast<u32>(r[%d] < %s)" % (s, hexu(ins.simm))
    else:
        expr = "r[%d] %s %s" % (s, {"andi": "&", "ori": "|", "xori": "^"}[n], hexu(ins.imm))
    lines.append(indent + e.step(ins.mask) + " r[%d] = %s;" % (ins.rt, expr))


def _lui(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask) + " r[%d] = %s;" % (ins.rt, hexu(ins.imm << 16)))


def _shift(e, ins, lines, indent):
    t, sa = ins.rt, ins.sa
    if sa == 0:
        expr = "r[%d]" % t
    elif ins.name == "sll":
        expr = "r[%d] << %d" % (t, sa)
    elif ins.name == "srl":
        expr = "r[%d] >> %d" % (t, sa)
    else:
        expr = "static_cast<u32>(static_cast<s32>(r[%d]) >> %d)" % (t, sa)
    lines.append(indent + e.step(ins.mask) + " r[%d] = %s;" % (ins.rd, expr))


def _shiftv(e, ins, lines, indent):
    t, s = ins.rt, ins.rs
    expr = {"sllv": "r[{t}] << (r[{s}] & 31)", "srlv": "r[{t}] >> (r[{s}] & 31)",
            "srav": "static_cast<u32>(static_cast<s32>(r[{t}]) >> (r[{s}] & 31))"}[ins.name].format(t=t, s=s)
    lines.append(indent + e.step(ins.mask) + " r[%d] = %s;" % (ins.rd, expr))


def _muldiv(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask))
    a, b = e.operand(ins.rs), e.operand(ins.rt)
    if e.keeps_known():
        # The latency stays in the function's local for a read of the result that this copy counts the
        # cycles to (Board.since); a multiply's depends on its operand's value, a divide's is known here.
        lines.append(indent + "unit_latency = psx_gen_%s_hilo(cpu, %s, %s);" % (ins.name, a, b))
        test = "psx_gen_muldiv_started(cpu, unit_latency, owed, known)"
        call = "psx_gen_muldiv_start_called(cpu, unit_latency, owed, known);"
        if e.start_leaves:
            lines.append(indent + "if (!%s) [[unlikely]] { %s }" % (test, " ".join(e.leave_after(ins, call))))
        else:
            e.owe_known(test, call, lines, indent)
        e.board.unit_started(DIVIDE_LATENCY if ins.name in ("div", "divu") else None)
        return
    if e.board is not None:
        e.board.unit_lost()
    e.pay(lines, indent)
    lines.append(indent + "psx_gen_%s(cpu, %s, %s);" % (ins.name, a, b))


def _mfhilo(e, ins, lines, indent):
    src = "cpu->hi" if ins.name == "mfhi" else "cpu->lo"
    lines.append(indent + e.step(ins.mask) + (" r[%d] = %s;" % (ins.rd, src) if ins.rd else ""))
    if e.overlay:
        e.pay(lines, indent)
        lines.append(indent + "psx_muldiv_stall(cpu);")
    elif e.due is not None:
        _mfhilo_due(e, ins, lines, indent)
        return
    elif e.keeps_known():
        # The board was written out in front of the word: where it knows the credit's countdown 0, so does the
        # context, and the wait pays nothing from it.
        credit = "<false>" if e.board.credit_zero() else ""
        e.owe_known("psx_gen_muldiv_waited%s(cpu, owed, known)" % credit,
                    "psx_gen_muldiv_wait_called(cpu, owed, known);", lines, indent)
    else:
        lines.append(indent + "psx_gen_muldiv_wait(cpu, owed);")
    e.wrote(ins.rd)  # the way out below goes on after the word
    if e.board is not None:
        e.board.muldiv_wait()
        if e.board.credit_unknown() and e.delay_of is None and ins.addr < e.copy_last:
            # The wait paid from the credit's countdown by an amount known only now, most often all of it: a
            # countdown run out leaves the board known again, and anything else goes on in the general copy.
            lines.append(indent + "if (cpu->load_countdown[%d] != 0) %s"
                         % (e.board.src, e.leave_for(e.label(ins.addr + 4, "G"), indent)))
            e.board.credit_run_out()


def _mfhilo_due(e, ins, lines, indent):
    """The read of the unit's result where the copy counts its wait (unit_read): from a start of its own, the
    start's latency less the cycles since (psx_gen_muldiv_waited_since); else the wait the count says, which
    one compare confirms (psx_gen_muldiv_due), and the board pays it from the credit as the context would.
    Either way the copy goes on holding all it holds. Anything else writes out, makes the wait as it comes
    and leaves for the general copy after the word."""
    b = e.board
    e.wrote(ins.rd)
    kind, n = e.due
    if kind == "since":
        slow = e.leave_after(ins, "psx_gen_muldiv_wait_called(cpu, owed, known);")
        test = "psx_gen_muldiv_waited_since<%d>(cpu, unit_latency, owed, known)" % n
    else:
        credit = "<false>" if b.credit_zero() else ""
        wait = "if (!psx_gen_muldiv_waited%s(cpu, owed, known)) psx_gen_muldiv_wait_called(cpu, owed, known);" % credit
        slow = e.leave_after(ins, wait)
        test = "psx_gen_muldiv_due<%d>(cpu, owed, known)" % n
    lines.append(indent + "if (!%s) [[unlikely]] { %s }" % (test, " ".join(slow)))
    if kind == "due" and n and not b.credit_zero():
        b.set_cd(b.src, max(b.cd[b.src] - n, 0))
    if kind == "since" or n:
        b.unit_ready()


def _mthilo(e, ins, lines, indent):
    dst = "cpu->hi" if ins.name == "mthi" else "cpu->lo"
    lines.append(indent + e.step(ins.mask) + " %s = r[%d];" % (dst, ins.rs))


_LOAD = {"lb": ("byte", "static_cast<u32>(static_cast<s32>(static_cast<s8>({v})))", 0),
         "lbu": ("byte", "{v}", 0),
         "lh": ("half", "static_cast<u32>(static_cast<s32>(static_cast<s16>({v})))", 1),
         "lhu": ("half", "{v}", 1),
         "lw": ("word", "{v}", 3)}


def _address_error_exit(e, code, address, epc, delay, lines, indent):
    """The address error raised in place (code 4 or 5, `address` into BadVaddr), with what a quiet copy
    holds written out first, since the exception's handler reads the registers."""
    if e.board is not None:
        lines += [indent + text for text in e.board.held()]
    if e.owing:
        lines.append(indent + "psx_gen_pay(owed);")
    lines.append(indent + "psx_gen_address_error(cpu, %d, %s, %s, %d);" % (code, address, hexu(epc), delay))
    lines.append(indent + e.exit)


def _unaligned_exit(e, ins, check, lines, indent):
    lines.append(indent + "if (a & %d) {" % check)
    if e.overlay:
        e.interpret_at(ins.addr, lines, indent + "    ")
        lines.append(indent + "}")
        return
    if e.p.form == "game":
        # The game text raises the address error as the interpreter does (code 4 for a load, 5 for a
        # store), so that a word reached compiled or interpreted has one meaning; what a quiet copy holds
        # is written out first, since the exception's handler reads the registers.
        epc, delay = (e.delay_of, 1) if e.delay_of is not None else (ins.addr, 0)
        code = 5 if ins.kind in (D.STORE, D.STORE_LR) else 4
        _address_error_exit(e, code, "a", epc, delay, lines, indent + "    ")
        lines.append(indent + "}")
        return
    if e.owing:
        lines.append(indent + "    psx_gen_pay(owed);")
    lines.append(indent + "    psx_unaligned_access(cpu, a, %s);" % hexu(ins.addr))
    lines.append(indent + "    " + e.exit)
    lines.append(indent + "}")


def _load(e, ins, lines, indent):
    size, extend, check = _LOAD[ins.name]
    if e.overlay:
        e.pay(lines, indent)
    lines.append(indent + "{")
    lines.append(indent + "    const u32 a = %s;" % addr_expr(ins))
    # The alignment test, where the load makes one: in front of the load, or on the rare side of a hot
    # general copy's test in place, which tests the alignment too.
    slow = []
    if check and not e.alignment_tested:  # else the quiet copy's test in front of the word made it
        inlined = e.board is None and e.inline_access and size != "byte"
        _unaligned_exit(e, ins, check, slow, indent + ("        " if inlined else "    "))
        if not inlined:
            lines += slow
            slow = []
    if e.overlay:
        call = "psx_cyc_load_%s(cpu, a, %d, 0x%Xu)" % (size, ins.rt, 1 << ins.rs)
    else:
        # Code linked into the program owes a RAM load's cycles with its steps' (psx_gen_load_word).
        call = "psx_gen_load_%s(cpu, a, %d, 0x%Xu, owed)" % (size, ins.rt, 1 << ins.rs)
        e.owing = True

    def assign(value):
        return "r[%d] = %s;" % (ins.rt, extend.format(v=value)) if ins.rt else "(void)%s;" % value

    if e.board is not None and size != "byte":
        # A quiet copy's load on the main-RAM fast path: its scoreboard work is known. A load in a delay
        # slot makes its test here and otherwise takes the general load, after which nothing is known.
        owed = e.board.ram_load(ins.rt, 1 << ins.rs)
        known = " ".join(["owed += %d;" % owed] + e.board.take())
        quick = assign("psx_ram_%s(a)" % size)
        if e.delay_of is None:
            lines.append(indent + "    " + known)
            lines.append(indent + "    " + quick)
        else:
            lines.append(indent + "    if (psx_gen_load_folds(a, %d)) {" % check)
            lines.append(indent + "        " + known)
            lines.append(indent + "        " + quick)
            lines.append(indent + "    } else {")
            lines.append(indent + "        " + assign(call))
            lines.append(indent + "    }")
            e.board.blur()
        lines.append(indent + "}")
        return
    if e.board is not None:
        if e.delay_of is None:
            e.board.timed_ram_load(ins.rt, 1 << ins.rs)
        else:
            e.board.blur()
    if e.board is None and e.inline_access and size != "byte":
        # A hot function's general copy makes the main-RAM load in place after one test, which asks for the
        # alignment too; the address error and every other load are left to the test's other side.
        lines.append(indent + "    if (psx_gen_load_plain(a, %d)) [[likely]] %s" % (
            check, assign("psx_gen_load_%s_ram(cpu, a, %d, 0x%Xu, owed)" % (size, ins.rt, 1 << ins.rs))))
        lines.append(indent + "    else {")
        lines += slow
        lines.append(indent + "        " + assign(call))
        lines.append(indent + "    }")
        lines.append(indent + "}")
        return
    lines += slow
    lines.append(indent + "    " + assign(call))
    lines.append(indent + "}")


def _load_lr(e, ins, lines, indent):
    e.pay(lines, indent)
    call = "psx_%s(cpu, %s, r[%d], %d, 0x%Xu)" % (ins.name, addr_expr(ins), ins.rt, ins.rt, 1 << ins.rs)
    if ins.rt:
        lines.append(indent + "r[%d] = %s;" % (ins.rt, call))
    else:
        lines.append(indent + "(void)%s;" % call)


_STORE = {"sb": ("write8", "static_cast<u8>(r[%d])", 0), "sh": ("write16", "static_cast<u16>(r[%d])", 1),
          "sw": ("write32", "r[%d]", 3)}


# Code linked into the program stores through the RAM fast path (psx_ram_store.h), which takes the
# callback, paying what is owed first, whenever a hook of the bus would act.
_STORE_FAST = {"sb": "psx_gen_store_byte", "sh": "psx_gen_store_half", "sw": "psx_gen_store_word"}


# The bus refuses a word store of 0x2000 that would re-arm a delivered card event only where the store's
# PC, which generated code writes as the constant it was translated at, is the kernel's 0x00001CE4. A
# word store anywhere else leaves the fast path's test of that value out; one at any RAM alias of that
# PC keeps it.
_CARD_GUARD_RAM_OFFSET = 0x1CE4


def _card_guard(ins):
    """The template argument of a store's fast-path helper: "<false>" where the store cannot be the one
    the card-event guard watches, else none (the helper's default keeps the test)."""
    if _STORE_SIZE[ins.name] != 4 or (ins.addr & 0x1FFFFF) == _CARD_GUARD_RAM_OFFSET:
        return ""
    return "<false>"


def _store(e, ins, lines, indent):
    callback, value, check = _STORE[ins.name]
    lines.append(indent + "{")
    if e.overlay:
        lines.append(indent + "    const u32 a = %s;" % addr_expr(ins))
        if check:
            _unaligned_exit(e, ins, check, lines, indent + "    ")
        lines.append(indent + "    " + e.step(ins.mask))
        e.pay(lines, indent + "    ")
    else:
        lines.append(indent + "    " + e.step(ins.mask))
        lines.append(indent + "    const u32 a = %s;" % addr_expr(ins))
        if check and not e.alignment_tested:  # else the quiet copy's test in front of the word made it
            _unaligned_exit(e, ins, check, lines, indent + "    ")
    folded = e.board is not None and not e.overlay and (
        (e.delay_of is None and not e.bus_store) or (e.delay_of is not None and ins.addr == e.hoisted))
    if folded:
        # The quiet copy made the fast path's test in front of the word. Nothing looks at the store's PC
        # or count before the board is written out next (quiet_store).
        e.board.quiet_store(ins.addr)
        lines.append(indent + "    psx_gen_store_folded(a, r[%d], %d);" % (ins.rt, _STORE_SIZE[ins.name]))
        lines.append(indent + "}")
        return
    lines.append(indent + "    " + e.store_pc(ins.addr))
    if e.board is not None:
        e.board.store_noted(ins.addr)
    if e.overlay:
        lines.append(indent + "    cpu->%s(a, %s);" % (callback, value % ins.rt))
    elif e.board is not None and e.delay_of is None and e.bus_store:
        # A device register: the bus store the general copy's fast path would fall back to.
        e.pay(lines, indent + "    ")
        lines.append(indent + "    cpu->%s(a, %s);" % (callback, value % ins.rt))
    elif e.board is not None and e.use_known:
        # A quiet copy's store in a delay slot: its test in place, as its block's end has noted what the
        # copy's tests found; the store that takes the bus calls, and what was noted no longer holds.
        size, guard = _STORE_SIZE[ins.name], _card_guard(ins)
        if e.store_known:
            test = "psx_gen_store_folds_again%s(a, r[%d], %d, plain_page)" % (guard, ins.rt, size)
        elif e.store_known is None:
            test = "psx_gen_store_folds_if%s(known, cpu, a, r[%d], %d, plain_page)" % (guard, ins.rt, size)
        else:
            test = "psx_gen_store_folds%s(cpu, a, r[%d], %d, plain_page)" % (guard, ins.rt, size)
        lines.append(indent + "    if (%s) {" % test)
        lines.append(indent + "        psx_gen_store_folded(a, r[%d], %d);" % (ins.rt, size))
        lines.append(indent + "        g_guest_store_count++;")
        lines.append(indent + "    } else {")
        lines.append(indent + "        psx_gen_pay(owed);")
        lines.append(indent + "        cpu->%s(a, %s);" % (callback, value % ins.rt))
        lines.append(indent + "        known = 0;")
        lines.append(indent + "    }")
    else:
        inline = "_inline" + _card_guard(ins) if e.inline_access else ""
        lines.append(indent + "    %s%s(cpu, a, %s, owed);" % (_STORE_FAST[ins.name], inline, value % ins.rt))
    lines.append(indent + "}")


def _store_lr(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask))
    e.pay(lines, indent)
    lines.append(indent + e.store_pc(ins.addr))
    lines.append(indent + "psx_%s(cpu, %s, r[%d]);" % (ins.name, addr_expr(ins), ins.rt))


def _syscall(e, ins, lines, indent):
    # The runtime reads the next-PC word as the call's own address (the exception's EPC) and leaves it
    # where control goes when it delivers the exception or switches threads.
    lines.append(indent + e.step(ins.mask))
    e.pay(lines, indent)
    lines.append(indent + "cpu->next_pc = %s;" % hexu(ins.addr))
    code = hexu(ins.code) if e.game else "r[2]"
    lines.append(indent + "if (psx_syscall(cpu, %s)) " % code + e.exit)


def _break(e, ins, lines, indent):
    if e.overlay:
        e.interpret_at(ins.addr, lines, indent)
        return
    lines.append(indent + e.step(ins.mask))
    e.pay(lines, indent)
    lines.append(indent + "psx_break(cpu, %s, %s);" % (hexu(ins.code), hexu(ins.addr)))
    lines.append(indent + e.exit)


def _mfc0(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask) + " r[%d] = cpu->cop0[%d]; psx_cyc_cop0_move_pending(cpu, %d);"
                 % (ins.rt, ins.rd, ins.rt))
    if e.board is not None:
        e.board.cop0_move(ins.rt)


def _mtc0(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask) + " cpu->cop0[%d] = r[%d];" % (ins.rd, ins.rt))


def _rfe(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask))
    e.pay(lines, indent)
    lines.append(indent + "psx_gen_rfe(cpu);")


def _gte_wait(e, lines, indent, dest=None):
    """The GTE's wait before a coprocessor-2 transfer (for a read, its destination left pending), with
    what is owed paid after it. Code linked into the program owes the wait (psx_gen_gte_stall,
    psx_gen_gte_read); an overlay module pays first and makes the call."""
    if e.overlay:
        e.pay(lines, indent)
        call = "psx_gte_stall(cpu);" if dest is None else "psx_gte_read(cpu, %d);" % dest
    else:
        call = "psx_gen_gte_stall(cpu, owed);" if dest is None else "psx_gen_gte_read(cpu, %d, owed);" % dest
    lines.append(indent + call)
    e.pay(lines, indent)


def _cop2_move(e, ins, lines, indent):
    n, t, d = ins.name, ins.rt, ins.rd
    lines.append(indent + e.step(ins.mask))
    reads = n in ("mfc2", "cfc2")
    if e.keeps_known():
        _cop2_wait_known(e, ins, lines, indent)
    else:
        _gte_wait(e, lines, indent, dest=t if reads else None)
        if reads and e.board is not None:
            e.board.coprocessor_read(t)
    if reads:
        read = "gte_read_data" if n == "mfc2" else "gte_read_ctrl"
        if t:
            lines.append(indent + "r[%d] = %s(cpu, %d);" % (t, read, d))
        else:
            lines.append(indent + "(void)%s(cpu, %d);" % (read, d))
    else:
        write = "gte_write_data" if n == "mtc2" else "gte_write_ctrl"
        lines.append(indent + "%s(cpu, %d, r[%d]);" % (write, d, t))


def _cop2_wait_known(e, ins, lines, indent):
    """The wait of a move in a quiet copy that passes `known` on: it is owed and nothing is paid, since the
    move reads no clock (psx_gen_gte_waited); after it the copy knows the GTE free, so a later move until the
    next command waits for nothing, and a read leaves its destination pending with no count, which the board
    follows as its own. After a command the copy started, the wait is known here (gte_move_known)."""
    t = ins.rt
    reads = ins.name in ("mfc2", "cfc2")
    if e.gte_known:
        # After a command the copy started: the wait is the latency less the cycles owed since, all known.
        latency, since = e.gte_since
        since = _owed_on_way(lines[e.gte_mark:], since)
        if since is None:
            raise AssertionError("a GTE move of %08X owed cycles not known here" % ins.addr)
        wait = max(latency - since, 0)
        if wait:
            lines.append(indent + "owed += %d;" % wait)
        if reads:
            e.board.coprocessor_read_free(t, wait)
            lines += [indent + text for text in e.board.take()]
        e.gte_free = True
        e.gte_since, e.gte_mark = (latency, since + wait), len(lines)
        return
    if reads:
        called = "psx_gen_gte_wait_called(cpu, %d, owed, known);" % t
        if e.gte_free:
            e.owe_known("psx_gen_gte_waited<true>(cpu, owed, known)", called, lines, indent)
            e.board.coprocessor_read_free(t)
            lines += [indent + text for text in e.board.take()]
        else:
            e.owe_known("psx_gen_gte_read_waited(cpu, %d, owed, known)" % t, called, lines, indent)
            e.board.coprocessor_read(t)
    else:
        e.owe_known("psx_gen_gte_waited%s(cpu, owed, known)" % ("<true>" if e.gte_free else ""),
                    "psx_gen_gte_wait_called(cpu, 32, owed, known);", lines, indent)
    e.gte_free = True
    e.gte_since = None


def _cop2_cmd(e, ins, lines, indent):
    """An MVMVA in code linked into the program calls the function of its form straight
    (gte_execute_mvmva); an overlay module reaches every command through its callback table. A quiet copy
    that passes `known` on charges the command's latency itself where it calls nothing, and then runs it
    without its charge (psx_gen_gte_started)."""
    lines.append(indent + e.step(ins.mask))
    command = ins.word & 0x1FFFFFF
    mvmva = command & 0x3F == 0x12 and not e.overlay
    execute = "%s(cpu, %s);" % ("gte_execute_mvmva" if mvmva else "gte_execute", hexu(command))
    if e.keeps_known():
        # The command's other way pays and makes the whole command, which may stall: where the general copy
        # can go on after it, it leaves the copy, so that on the way on the copy knows when the command ends.
        run = "%s(cpu, %s);" % ("gte_execute_mvmva_uncharged" if mvmva else "psx_hle_gte_execute", hexu(command))
        test = "psx_gen_gte_started%s(cpu, kPsxGteLatency[%d], owed, known)" % ("<true>" if e.gte_free else "",
                                                                              command & 0x3F)
        slow = "psx_gen_pay(owed); known = 0; " + execute
        latency = _GTE_LATENCY[command & 0x3F]
        leaves = e.delay_of is None and ins.addr < e.copy_last and latency > 0
        if leaves:
            lines.append(indent + 'static_assert(kPsxGteLatency[%d] == %d, "the latency the generator counts");'
                         % (command & 0x3F, latency))
            e.owe_known(test, None, lines, indent, fast=run, way_out=e.leave_after(ins, slow))
        else:
            e.owe_known(test, slow, lines, indent, fast=run)
        e.gte_free = False
        e.gte_since = (latency, 0) if leaves else None
        e.gte_mark = len(lines)
        return
    e.pay(lines, indent)
    lines.append(indent + execute)


def _lwc2(e, ins, lines, indent):
    lines.append(indent + e.step(ins.mask))
    _gte_wait(e, lines, indent)
    lines.append(indent + "gte_write_data(cpu, %d, psx_cyc_lwc2_read(cpu, %s));" % (ins.rt, addr_expr(ins)))


def _swc2(e, ins, lines, indent):
    lines.append(indent + "{")
    lines.append(indent + "    " + e.step(ins.mask))
    _gte_wait(e, lines, indent + "    ")
    lines.append(indent + "    const u32 a = %s;" % addr_expr(ins))
    lines.append(indent + "    " + e.store_pc(ins.addr))
    if e.overlay:
        lines.append(indent + "    cpu->write32(a, gte_read_data(cpu, %d));" % ins.rt)
    else:
        lines.append(indent + "    psx_store_word(cpu, a, gte_read_data(cpu, %d));" % ins.rt)
    lines.append(indent + "    gte_precision_store_word(a, %d);" % ins.rt)
    lines.append(indent + "}")


_WORD = {
    D.STEP: _step, D.ALU: _alu, D.ALU_TRAP: _alu_trap, D.ALUI: _alui, D.ADDI: _addi, D.LUI: _lui,
    D.SHIFT: _shift, D.SHIFTV: _shiftv, D.MULDIV: _muldiv, D.MFHILO: _mfhilo, D.MTHILO: _mthilo,
    D.LOAD: _load, D.LOAD_LR: _load_lr, D.STORE: _store, D.STORE_LR: _store_lr, D.SYSCALL: _syscall,
    D.BREAK: _break, D.MFC0: _mfc0, D.MTC0: _mtc0, D.RFE: _rfe, D.COP2_MOVE: _cop2_move,
    D.COP2_CMD: _cop2_cmd, D.LWC2: _lwc2, D.SWC2: _swc2,
}


# A test that what an earlier quiet copy found can spare (psx_gen_load_folds_if and the others).
_KNOWN_TEST = re.compile(r"_if(<false>)?\(known")


def emitted_function(program, fn, callable_entries, quiet=True):
    """The emitter of a function after its emission, its text in `text`; with `quiet` false, without
    quiet copies."""
    e = FunctionEmitter(program, fn, callable_entries, quiet=quiet)
    e.text = e.emit()
    if not _KNOWN_TEST.search(e.text) and "psx_gen_check_again(" not in e.text and "known" in e.text:
        # No quiet copy begins with a test that what an earlier one found could spare: no `known` at all.
        e = FunctionEmitter(program, fn, callable_entries, use_known=False, quiet=quiet)
        e.text = e.emit()
    return e


def emit_function(program, fn, callable_entries, quiet=True):
    return emitted_function(program, fn, callable_entries, quiet).text


def emit_forwarder(group, label):
    return ("void func_%08X(CPUState* cpu)\n{\n    g_psx_last_fn_entry = 0x%08Xu;\n    %s(cpu, 0x%08Xu);\n}\n"
            % (label, label, group.body.name, label))


def emit_stub(program, address):
    return ("void %s(CPUState* cpu) { psx_unknown_dispatch(cpu, %s, %s); }\n"
            % (program.function_name(address), hexu(program.stub_pc(address)), hexu(program.key(address))))


def emit_continuation(program, fn, point):
    return ("void %s(CPUState* cpu)\n{\n    cpu->next_pc = %s;\n    %s(cpu);\n}\n"
            % (program.cont_name(fn, point), hexu(program.token(point)), fn.name))
