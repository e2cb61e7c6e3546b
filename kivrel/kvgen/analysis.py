"""Block analysis: the extent of every function, its resume points, its blocks, the case labels of table
jumps and the alias groups they form, and the names and dispatch keys of everything that gets a row.

Three forms share the analysis and differ where the runtime's two lookups differ:
- bios: functions are found by physical address in one sorted table; a resume point inside a function
  is a continuation entry of its own (a branch or jump continuation, a call's return, a jump into the
  middle from elsewhere, an entry known from outside).
- game: functions and resume points are rows of the game dispatch table; the word two after every
  control transfer is a resume point, every block starts with the precise-slice gate, and a routine
  entered at the case labels of a table jump becomes one shared alias body with a forwarder a label.
- overlay: game code the disc loaded into RAM, compiled into a module the runtime loads: the bios
  form's template and resume points, with the game text's names and tokens (KSEG0 addresses), and no
  copied code or alias groups.
"""

import bisect
import collections

from . import decode as D
from .errors import KivrelError

UNCACHED_LO, UNCACHED_HI = 0xA0000000, 0xC0000000
FORMS = ("bios", "game", "overlay")


def phys(address):
    return address & 0x1FFFFFFF


class Block:
    __slots__ = ("start", "last", "count", "end_kind", "force")

    def __init__(self, start, last, count, end_kind, force):
        self.start = start        # first word
        self.last = last          # last word that runs (a delay slot for a control transfer)
        self.count = count        # guest instructions in the block (a reserved word's successor counted)
        self.end_kind = end_kind  # "control", "reserved", "into" (the next block follows) or "end"
        self.force = force


class Function:
    """One compiled stretch of guest code: an ordinary function, or the shared body of an alias group."""

    def __init__(self, entry, end):
        self.entry = entry
        self.end = end            # words [entry, end) belong to it
        self.hi = end             # end of the translated words: one more when its last word has a delay slot
        self.name = ""
        self.alias = None         # the AliasGroup whose body this is
        self.labels = []          # alias body: the case labels it starts at
        self.resumes = []         # sorted resume points (cases of the resume switch, a row each)
        self.guarded_resumes = []  # bios: words of a patch range, cases of the switch without a row
        self.block_starts = []    # sorted
        self.blocks = []
        self.inside = set()       # constant targets that continue inside this function
        self.restore = False
        self.range_row = 0        # game: its row in k_psx_game_code_ranges

    def contains(self, address):
        return self.entry <= address < self.end


class AliasGroup:
    def __init__(self, start, length, labels, code=None, run_on=False, rules=()):
        self.start, self.length, self.labels = start, length, labels
        self.code = start if code is None else code  # the body's first word: its code runs from here
        self.run_on = run_on  # ordinary functions run on across the labels inside their blocks
        self.rules = frozenset(rules)  # the entry list's alias-rule words for its body
        self.body = None

    @property
    def end(self):
        return self.start + self.length


class Program:
    """The image, the entry list and everything derived from them."""

    def __init__(self, image, entries, form, log=lambda text: None, lockstep_hooks=False):
        if form not in FORMS:
            raise KivrelError("unknown form %r (bios, game or overlay)" % form)
        self.image = image
        self.lockstep_hooks = lockstep_hooks  # every block leader calls ls_at_leader (lockstep tests only)
        self.entries = entries
        self.form = form
        self.log = log
        self._decoded = {}
        self.functions = []       # ordinary functions, by entry
        self.by_entry = {}
        self._return_sources = {}  # function entry -> return_source, worked out once per function
        self.stubs = sorted(entries.stubs)
        self.aliases = []
        self.patch_words = {}     # run address -> (range start, range words)
        if form != "bios" and entries.copies:
            raise KivrelError("the %s form has no copied code: 'copy' belongs to the bios form" % form)
        if form != "game" and entries.later:
            raise KivrelError("the %s form has no rows to leave to a later routine: 'later' belongs to the "
                              "game form" % form)

    # --- words ---------------------------------------------------------------------------------

    def copy_of(self, address):
        for c in self.entries.copies:
            if c.contains(address):
                return c
        return None

    def word(self, address):
        """The word that runs at `address`, or None when the image holds none there."""
        c = self.copy_of(address)
        if c is not None:
            address = c.source_of(address)
        if self.image.contains(address):
            return self.image.word_at(address)
        return None

    def instr(self, address):
        ins = self._decoded.get(address)
        if ins is None:
            w = self.word(address)
            ins = D.Instr(address, 0 if w is None else w)
            self._decoded[address] = ins
        return ins

    def segment_end(self, address):
        """End of the stretch of code that contains `address`: its copy, the code part of the image."""
        c = self.copy_of(address)
        if c is not None:
            return c.run + c.length
        if self.image.contains(address):
            text_end = self.entries.text_end
            if text_end is not None and address < text_end <= self.image.end:
                return text_end
            return self.image.end
        return None

    # --- names, tokens and keys ------------------------------------------------------------------

    def token(self, address):
        """The value the resume switch compares: bios code that runs from a copy resumes by the address
        of its image word in uncached ROM form; everything else by its own address."""
        if self.form == "bios":
            c = self.copy_of(address)
            if c is not None:
                return phys(c.source_of(address)) | 0xA0000000
        return address

    def key(self, address):
        """The physical address by which the bios dispatcher finds a row for `address`."""
        c = self.copy_of(address)
        if c is not None and c.key == "rom":
            return phys(c.source_of(address))
        return phys(address)

    def function_name(self, entry):
        if self.form == "bios":
            return "VideDOZU_func_%08X" % self.key(entry)
        return "func_%08X" % entry

    def cont_name(self, fn, point):
        return "%s_cont_%08X" % (fn.name, self.token(point))

    def stub_pc(self, address):
        return self.token(address) if self.form == "bios" else address

    # --- the analysis ----------------------------------------------------------------------------

    def analyse(self):
        self._make_functions()
        self._make_patches()
        labels_by_fn = self._switch_labels() if self.entries.switch_tables else {}
        self._make_aliases(labels_by_fn)
        # A routine not written yet is an entry all the same: a branch there leaves for it, and it starts
        # no block of the functions that run over it, as once it is written.
        entries = set(self.by_entry) | set(self.stubs) | set(self.entries.later)
        label_set = {l for g in self.aliases for l in g.labels}
        split_at = {l for g in self.aliases if not g.run_on for l in g.labels}
        for fn in self.functions:
            self._scan_function(fn, entries, label_set, split_at, labels_by_fn.get(fn.entry, ()))
        self._cross_function_targets(entries, label_set)
        self._extra_resumes(entries)
        if self.form == "bios":
            self._one_continuation_each()
            self._guarded_resumes()
        for g in self.aliases:
            self._scan_alias_body(g)
        for fn in self.functions + [g.body for g in self.aliases]:
            self._make_blocks(fn)
        return self

    def _make_functions(self):
        e = self.entries
        if not e.functions and not e.aliases:
            raise KivrelError("the entry list names no function")
        for stub in self.stubs:
            if stub in e.functions:
                raise KivrelError("0x%08X is both a function and a stub" % stub)
        starts = sorted(set(e.functions) | set(self.stubs))
        for entry in sorted(e.functions):
            seg_end = self.segment_end(entry)
            if seg_end is None:
                raise KivrelError("the function entry 0x%08X lies outside the image (0x%08X-0x%08X)"
                                  % (entry, self.image.base, self.image.end))
            end = e.functions[entry]
            if end is None:
                i = bisect.bisect_right(starts, entry)
                end = starts[i] if i < len(starts) and starts[i] < seg_end else seg_end
            elif end > seg_end:
                raise KivrelError("the function 0x%08X ends at 0x%08X, past the end of its code at 0x%08X"
                                  % (entry, end, seg_end))
            fn = Function(entry, end)
            fn.name = self.function_name(entry)
            fn.restore = entry in e.restores
            last = self.instr(end - 4)
            if last.is_control:
                fn.hi = end + 4
            self.functions.append(fn)
            self.by_entry[entry] = fn
        for r in e.restores:
            if r not in self.by_entry:
                raise KivrelError("'restore 0x%08X' names no function" % r)
        self._entry_order = [fn.entry for fn in self.functions]
        self._all_entry_order = sorted(set(self._entry_order) | set(self.stubs))

    def _make_patches(self):
        for start, end in self.entries.patches:
            words = []
            for a in range(start, end, 4):
                w = self.word(a)
                if w is None:
                    raise KivrelError("the patch range 0x%08X-0x%08X lies outside the image" % (start, end))
                words.append(w)
            for a in range(start, end, 4):
                self.patch_words[a] = (start, tuple(words))

    def return_source(self, entry):
        """The register whose load the returns of the function at `entry` most often leave counting down,
        or None: the last load in front of a `jr ra` whose delay slot is no load. The words after a call of
        it then pay from that countdown (psx_board_quiet_but)."""
        if entry not in self._return_sources:
            self._return_sources[entry] = self._find_return_source(entry)
        return self._return_sources[entry]

    def _find_return_source(self, entry):
        fn = self.by_entry.get(entry)
        if fn is None:
            return None
        found = collections.Counter()
        for p in range(fn.entry, fn.end, 4):
            ins = self.instr(p)
            if ins.name != "jr" or ins.rs != 31 or self.instr(p + 4).kind == D.LOAD:
                continue
            for q in range(p - 4, max(fn.entry, p - 16) - 4, -4):
                before = self.instr(q)
                if before.is_control:
                    break
                if before.kind == D.LOAD:
                    if before.rt:
                        found[before.rt] += 1
                    break
        return found.most_common(1)[0][0] if found else None

    def containing(self, address):
        """The ordinary function with the nearest entry at or below `address` that contains it."""
        i = bisect.bisect_right(self._entry_order, address)
        for j in range(i - 1, max(i - 257, -1), -1):
            fn = self.functions[j]
            if fn.contains(address):
                return fn
        return None

    # Case labels of table jumps: jr through a word loaded from a constant table indexed by a scaled
    # value, the compiler's form of a dense switch.
    def _switch_labels(self):
        found = {}
        for fn in self.functions:
            for p in range(fn.entry, fn.end, 4):
                ins = self.instr(p)
                if ins.kind != D.JUMP_REG or ins.link or ins.rs == 31:
                    continue
                labels = self._table_targets(fn, p, ins.rs)
                if labels:
                    found.setdefault(fn.entry, set()).update(labels)
                    self.log("table jump at 0x%08X: %d case labels" % (p, len(labels)))
        return {k: sorted(v) for k, v in found.items()}

    def _writer(self, lo, pos, reg):
        a = pos - 4
        while a >= lo and pos - a <= 128:
            ins = self.instr(a)
            if ins.kind in (D.JUMP, D.JUMP_REG):
                return None
            if ins.dest() == reg:
                return ins
            a -= 4
        return None

    def _value(self, lo, pos, reg, depth=0):
        """('const', c), ('index', reg, at) for reg << 2 of an index, or None."""
        if depth > 8:
            return None
        if reg == 0:
            return ("const", 0)
        ins = self._writer(lo, pos, reg)
        if ins is None:
            return None
        if ins.name == "lui":
            return ("const", ins.imm << 16)
        if ins.name in ("addiu", "ori"):
            base = self._value(lo, ins.addr, ins.rs, depth + 1)
            if base and base[0] == "const":
                c = base[1] + ins.simm if ins.name == "addiu" else base[1] | ins.imm
                return ("const", c & 0xFFFFFFFF)
            return None
        if ins.name == "sll" and ins.sa == 2:
            return ("index", ins.rt, ins.addr)
        if ins.name == "addu":
            a = self._value(lo, ins.addr, ins.rs, depth + 1)
            b = self._value(lo, ins.addr, ins.rt, depth + 1)
            if a and b and {a[0], b[0]} == {"const", "index"}:
                c = a if a[0] == "const" else b
                i = b if c is a else a
                return ("table", c[1], i[1], i[2])
            return None
        return None

    def _table_targets(self, fn, jr_at, reg):
        load = self._writer(fn.entry, jr_at, reg)
        if load is None or load.name != "lw":
            return None
        base = self._value(fn.entry, load.addr, load.rs)
        if not base or base[0] != "table":
            return None
        table = (base[1] + load.simm) & 0xFFFFFFFF
        index_reg, index_at = base[2], base[3]
        bound = None
        a = index_at - 4
        while a >= fn.entry and index_at - a <= 128:
            ins = self.instr(a)
            if ins.name == "sltiu" and ins.rs == index_reg:
                bound = ins.imm
                break
            if ins.dest() == index_reg or ins.kind in (D.JUMP, D.JUMP_REG):
                break
            a -= 4
        limit = bound if bound is not None else 1024
        labels = []
        for i in range(limit):
            w = self.word(table + 4 * i)
            if w is None or w & 3 or not fn.contains(w):
                if bound is not None:
                    return None  # a bounded table must name only places inside its routine
                break
            labels.append(w)
        return labels or None

    def _make_aliases(self, labels_by_fn):
        if self.form != "game":
            if self.entries.aliases:
                raise KivrelError("alias groups belong to the game form; the bios form resumes case labels "
                                  "through continuation entries")
            return
        for start, length, labels, code, run_on in self.entries.aliases:
            seg_end = self.segment_end(start)
            if seg_end is None or start + length > seg_end:
                raise KivrelError("the alias routine 0x%08X-0x%08X lies outside the image" % (start, start + length))
            self.aliases.append(AliasGroup(start, length, labels, code, run_on,
                                           self.entries.alias_rules.get(start, ())))
        for start in sorted(set(self.entries.alias_rules) - {a[0] for a in self.entries.aliases}):
            raise KivrelError("the alias rule for 0x%08X names no alias group of the entry list" % start)
        for entry, labels in sorted(labels_by_fn.items()):
            fn = self.by_entry[entry]
            if any(g.start < fn.end and fn.entry < g.end for g in self.aliases):
                continue  # the entry list already groups this routine
            self.aliases.append(AliasGroup(fn.entry, fn.end - fn.entry, labels))
        seen = {}
        for g in self.aliases:
            for label in g.labels:
                if label in self.by_entry or label in self.entries.stubs:
                    raise KivrelError("the case label 0x%08X is also a function entry" % label)
                if label in seen:
                    raise KivrelError("the case label 0x%08X belongs to two alias groups" % label)
                seen[label] = g
            body = Function(g.code, g.end)
            body.alias = g
            body.labels = list(g.labels)
            body.name = "psx_alias_body_%08X" % g.start
            if self.instr(g.end - 4).is_control:
                body.hi = g.end + 4
            g.body = body

    def _excluded(self, address, fn, entries):
        if address == fn.entry or address in entries or address in self.patch_words:
            return True
        return self.form != "game" and self.instr(address).kind == D.SYSCALL

    def _scan_function(self, fn, entries, label_set, split_at, switch_labels):
        """Block starts, resume points and in-function targets of an ordinary function."""
        points = set()
        game = self.form == "game"
        # The game text leaves for another entry inside its range; the bios form runs on inside.
        exits = (entries | label_set) - {fn.entry} if game else set()
        for p in range(fn.entry, fn.end, 4):
            ins = self.instr(p)
            control = ins.is_control
            if game and (control or ins.kind == D.RESERVED) and fn.contains(p + 8):
                points.add(p + 8)
            if not control:
                continue
            if not game and (ins.is_conditional or ins.link) and fn.contains(p + 8):
                points.add(p + 8)  # fall-through of a branch, return of a call
            t = ins.target
            if t is None or ins.link or not fn.contains(t) or t in exits:
                continue
            fn.inside.add(t)
            points.add(t)
        if game:
            # A case label inside an ordinary function is a resume case of it, a block of its own; the
            # labels of a run-on group are so only where a block starts anyway, the others staying in
            # the middle of theirs (only the body, which every label enters, starts a block there).
            points.update(l for l in split_at if fn.contains(l))
            points -= entries - {fn.entry}
        points.update(switch_labels)
        points.discard(fn.entry)
        points -= self.entries.unreached
        fn.block_starts = sorted(points | {fn.entry})
        fn.resumes = sorted(r for r in points if not self._excluded(r, fn, entries))

    def _cross_function_targets(self, entries, label_set):
        """A branch or jump that leaves for the middle of a function (another one, or its own through a
        call) makes that place a resume point there, so that the dispatcher finds a row for it."""
        extra = {}
        for fn in self.functions:
            for p in range(fn.entry, fn.end, 4):
                ins = self.instr(p)
                t = ins.target
                if t is None or t in entries or t in label_set or (t in fn.inside and not ins.link):
                    continue
                owner = self.containing(t)
                if owner is None or (owner is fn and not ins.link) or self._excluded(t, owner, entries):
                    continue
                extra.setdefault(owner.entry, set()).add(t)
            if self.form != "game":
                self._delay_slot_body_point(fn, entries, extra)
        for entry, points in extra.items():
            self._add_resumes(self.by_entry[entry], points)

    def _delay_slot_body_point(self, fn, entries, extra):
        """A function that begins in the delay slot of the branch or call that ends the one before it runs
        straight on from there, so the branch's fall-through (or the call's return) is a place it resumes."""
        p = fn.end - 4
        if p < fn.entry or fn.end not in entries:
            return
        ins = self.instr(p)
        if not (ins.is_conditional or ins.link):
            return
        owner = self.containing(p + 8)
        if owner is None or owner is fn or self._excluded(p + 8, owner, entries):
            return
        extra.setdefault(owner.entry, set()).add(p + 8)

    def _extra_resumes(self, entries):
        for r in sorted(self.entries.resumes):
            owner = self.containing(r)
            if owner is None:
                raise KivrelError("the resume point 0x%08X lies in no function" % r)
            if r == owner.entry:
                continue
            self._add_resumes(owner, {r})

    def _one_continuation_each(self):
        """Where the stretches of several functions overlap, a resume point gets one continuation entry:
        that of the function with the nearest entry below it. The others still run over it inside."""
        owner = {}
        for fn in self.functions:
            for r in fn.resumes:
                if r not in owner or owner[r].entry < fn.entry:
                    owner[r] = fn
        for fn in self.functions:
            fn.resumes = [r for r in fn.resumes if owner[r] is fn]

    def _guarded_resumes(self):
        """A body that holds a patch range also resumes at the range's words (its guard runs there first),
        though no row leads to them: the dispatcher sends those addresses to the interpreter."""
        for fn in self.functions:
            inside = sorted(a for a in self.patch_words if fn.contains(a) and a != fn.entry)
            if inside:
                fn.guarded_resumes = inside
                fn.block_starts = sorted(set(fn.block_starts) | set(inside))

    def _add_resumes(self, fn, points):
        fn.resumes = sorted(set(fn.resumes) | points)
        fn.block_starts = sorted(set(fn.block_starts) | points)

    def _scan_alias_body(self, g):
        body = g.body
        resumes = set()
        for p in range(body.entry, body.end, 4):
            ins = self.instr(p)
            if (ins.is_control or ins.kind == D.RESERVED) and body.contains(p + 8):
                resumes.add(p + 8)
            if ins.is_control and ins.target is not None and not ins.link and body.contains(ins.target):
                body.inside.add(ins.target)
                resumes.add(ins.target)
        labels = set(g.labels)
        body.resumes = sorted(r for r in resumes if r not in labels and r not in self.patch_words)
        body.block_starts = sorted(labels | resumes)

    def _make_blocks(self, fn):
        starts = fn.block_starts
        start_set = set(starts)
        forces = self.entries.forces
        blocks = []
        for s in starts:
            a = s
            while True:
                ins = self.instr(a)
                if ins.is_control:
                    after = a + 8
                    while after in self.entries.unreached and after < fn.end and after not in start_set:
                        after += 4  # words no path runs, counted with the block they follow
                    blocks.append(Block(s, a + 4, (after - s) >> 2, "control", s in forces))
                    break
                if ins.kind == D.RESERVED:
                    counted = 1 if a + 4 < fn.hi else 0
                    blocks.append(Block(s, a, ((a + 4 - s) >> 2) + counted, "reserved", s in forces))
                    break
                if a + 4 >= fn.end:
                    blocks.append(Block(s, a, (a + 4 - s) >> 2, "end", s in forces))
                    break
                if a + 4 in start_set:
                    blocks.append(Block(s, a, (a + 4 - s) >> 2, "into", s in forces))
                    break
                a += 4
        fn.blocks = blocks

    # --- facts the emitter and the tables ask for ----------------------------------------------

    def entries_within(self, lo, hi):
        """Function and stub entries in [lo, hi)."""
        order = self._all_entry_order
        return set(order[bisect.bisect_left(order, lo):bisect.bisect_left(order, hi)])

    def uncached(self, address):
        return UNCACHED_LO <= address < UNCACHED_HI
