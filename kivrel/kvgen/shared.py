"""Blocks that several game functions hold alike, compiled once.

Functions whose stretches overlap and run to the same end (a long run of code entered at several places)
hold the same last blocks. Where two or more of them emit those blocks as the very same text (the blocks'
copies and general blocks, labels and all), and nothing in those blocks names a place before them or the
function itself, the blocks become one host function of their own, `psx_shared_blocks_<first address>`.
It takes the place a holder goes on at (a block's address, plus 1 for the block's quiet copy past its gate,
2 for the quiet copy with its gate and 3 for the quiet copy past its first fetch), what the holder's steps
owe and what its quiet copies found (`known`, `plain_page`); it runs the blocks as the holder's own text
would, and returns what is still owed where that text would have left through the holder's exit. The
holder then leaves through its exit, so it counts the nesting, flushes and names its entry as before: the
shared function does none of these.

A holder hands over wherever it named one of those blocks (its resume switch, a branch into them, a call's
return made in place) and where its last block before them runs into the first. A stretch whose last blocks
another function holds too is a holder in turn: it hands those over to a stretch of their own, so that a
function may run a chain of them. The search works on the emitted text, so the rest of the output is what it
would be without it."""

import collections
import re

from .board import register_local
from .emit import declare_locals, hexu, render

# A label named in a line (definitions are the emitter's tuples, never text).
LABEL = re.compile(r"\b([LGHCQPRZKN])_([0-9A-F]{8})\b")
# The labels another function's text can go on at in the shared blocks, and what is added to the address. A
# quiet copy entered with registers in its locals (K, N: emit.FunctionEmitter.carry) is entered as from its
# block's test, which loads them, once the holder has written them back.
HANDOVER = {"L": 0, "Q": 1, "C": 2, "P": 3, "K": 1, "N": 1}
HANDOVER_GOTO = re.compile(r"goto ([LQCPKN])_([0-9A-F]{8});")


class SharedBlocks:
    """One stretch of blocks compiled once: the blocks of the emitted function `e` from its i-th on, up to
    those of the stretch it hands over to in turn (`next`, with that stretch's first block's index in e)."""

    def __init__(self, start, name, e, i):
        self.start, self.name, self.e, self.i = start, name, e, i
        self.holders = []  # (function's emitter or stretch, index of this stretch's first block in its blocks)
        self.next = None
        self.places = {}   # place -> (label kind, block address)
        self.passed = ()   # what a holder passes on beside the owed charges (find_shared works it out)

    def blocks(self):
        """The lines of its own blocks: their copies, then their general blocks."""
        e, i = self.e, self.i
        j = self.next[1] if self.next else len(e.fn.blocks)
        end = e.copy_lines[j][0] if j < len(e.fn.blocks) else e.copy_lines[-1][1]
        general = e.general_lines[j][0] if j < len(e.fn.blocks) else len(e.body_lines)
        return e.body_lines[e.copy_lines[i][0]:end] + e.body_lines[e.general_lines[i][0]:general]

    def switch(self):
        return ["    switch (at) {"] + ["    case %s: goto %s_%08X;" % ((hexu(p),) + self.places[p])
                                       for p in sorted(self.places)]

    def call(self, target, kind="L"):
        args = "".join(", " + p for p in self.passed)
        back = ""
        if kind in ("K", "N"):
            back = "".join("cpu->gpr[%d] = %s; " % (n, register_local(n)) for n in sorted(self.e.carried[("Q", target - 1)]))
        return "{ %sowed = %s(cpu, %s, owed%s); goto L_exit; }" % (back, self.name, hexu(target), args)

    def declaration(self):
        params = "".join(", u32 %s" % p for p in self.passed)
        return "u32 %s(CPUState* cpu, u32 at, u32 owed%s)" % (self.name, params)


def raw(lines):
    return "\n".join(line if isinstance(line, str) else "%s_%08X:" % line for line in lines)


def head_lines(e, i):
    """The lines of an emitted function in front of its i-th block: its entry, the copies and general
    blocks before that block."""
    return (e.head_lines + e.body_lines[:e.copy_lines[i][0]] +
            e.body_lines[e.copy_lines[-1][1]:e.general_lines[i][0]])


def own_lines(holder, j):
    """What a holder runs itself in front of the stretch whose first block is its j-th: a function's entry
    and blocks before it, or a stretch's switch and blocks before it."""
    if isinstance(holder, SharedBlocks):
        return holder.switch() + holder.blocks()
    return head_lines(holder, j)


def names(lines):
    return [(m.group(1), int(m.group(2), 16)) for line in lines if isinstance(line, str)
            for m in LABEL.finditer(line)]


class Refs:
    """Where the lines of an emitted function name places, worked out once: per block, the lowest address
    its copies and general block name and whether they name the function; in front of each block, the
    highest address named other than by a jump that a hand-over can take the place of."""

    def __init__(self, e):
        n = len(e.fn.blocks)
        self.lowest, self.named, self.other = [], [], []
        other = self._other(e.head_lines + e.body_lines[:e.copy_lines[0][0]])
        for i in range(n):
            lines = e.body_lines[e.copy_lines[i][0]:e.copy_lines[i][1]] + \
                e.body_lines[e.general_lines[i][0]:e.general_lines[i][1]]
            self.other.append(other)
            other = max(other, self._other(lines))
            self.lowest.append(min((address for _, address in names(lines)), default=1 << 32))
            self.named.append(any(isinstance(line, str) and e.fn.name in line for line in lines))
        for i in range(n - 2, -1, -1):
            self.lowest[i] = min(self.lowest[i], self.lowest[i + 1])
            self.named[i] = self.named[i] or self.named[i + 1]

    @staticmethod
    def _other(lines):
        gotos = collections.Counter(int(m.group(2), 16) for line in lines if isinstance(line, str)
                                    for m in HANDOVER_GOTO.finditer(line))
        named = collections.Counter(address for _, address in names(lines))
        return max((address for address, count in named.items() if count > gotos[address]), default=-1)

    def holds(self, i, start):
        """The function can hand its blocks from the i-th on to a shared copy: they name no place before
        them nor the function, and the rest of it goes on in them only at their blocks' labels."""
        return self.lowest[i] >= start and not self.named[i] and self.other[i] < start


def index_of(e, start):
    return [b.start for b in e.fn.blocks].index(start)


def find_shared(program, emitters):
    """The stretches to compile once, in address order, each with its holders."""
    if program.form != "game":
        return []
    ids = {}    # (a block's copies, its general block, the id of the blocks after it) -> id
    found = {}  # id -> (first block's address, [(emitter, block index)])
    for e in emitters:
        if e.body:
            continue
        after = None
        for i in range(len(e.fn.blocks) - 1, -1, -1):
            copies, general = e.copy_lines[i], e.general_lines[i]
            key = (raw(e.body_lines[copies[0]:copies[1]]), raw(e.body_lines[general[0]:general[1]]), after)
            after = ids.setdefault(key, len(ids))
            start = e.fn.blocks[i].start
            if start > e.fn.entry:
                found.setdefault(after, (start, []))[1].append((e, i))
    # From the first block on: a function's chain then only ever grows at its end, so every run of blocks
    # that two functions or stretches end alike is written once.
    candidates = sorted((c for c in found.values() if len(c[1]) > 1), key=lambda c: c[0])
    holding = {}  # function entry -> the stretch it hands over to
    refs = {}
    used_names, out = set(), []
    for start, holders in candidates:
        members = {}
        for e, i in holders:
            # The end of the function's chain of stretches takes the new one, if it lies before it.
            holder, link = e, holding.get(e.fn.entry)
            while link is not None and link.start < start:
                holder, link = link, link.next[0] if link.next else None
            if link is not None or id(holder) in members:
                continue
            if e.fn.entry not in refs:
                refs[e.fn.entry] = Refs(e)
            if not refs[e.fn.entry].holds(i, start):
                continue
            if isinstance(holder, SharedBlocks):
                members.setdefault(id(holder), (holder, index_of(holder.e, start), holder.e))
            else:
                members.setdefault(id(holder), (holder, i, e))
        if len(members) < 2:
            continue
        name = "psx_shared_blocks_%08X" % start
        n = 1
        while name in used_names:
            n += 1
            name = "psx_shared_blocks_%08X_%d" % (start, n)
        used_names.add(name)
        first = next(iter(members.values()))
        shared = SharedBlocks(start, name, first[2], first[1])
        for holder, i, _ in members.values():
            shared.holders.append((holder, i))
            if isinstance(holder, SharedBlocks):
                holder.next = (shared, i)
            else:
                holding[holder.fn.entry] = shared
        out.append(shared)
    out.sort(key=lambda s: s.start)
    for shared in out:  # a stretch's holders lie before it, so their switches are known by now
        shared.places = {shared.start: ("L", shared.start)}
        for holder, i in shared.holders:
            shared.places.update((address + HANDOVER[kind], ("Q" if kind in "KN" else kind, address))
                                 for kind, address in names(own_lines(holder, i)) if address >= shared.start)
    for shared in reversed(out):  # a holder passes on what the blocks read, its own and those it hands on to
        text = "\n".join(line for line in shared.blocks() if isinstance(line, str))
        after = shared.next[0].passed if shared.next else ()
        shared.passed = tuple(p for p in ("known", "plain_page") if p in text or p in after)
    return out


def handed_over(lines, shared):
    """Lines with every jump into the stretch `shared` made a hand-over, and the run into its first block."""
    def hand_over(m):
        address = int(m.group(2), 16)
        kind = m.group(1)
        return shared.call(address + HANDOVER[kind], kind) if address >= shared.start else m.group(0)

    out = [HANDOVER_GOTO.sub(hand_over, line) if isinstance(line, str) else line for line in lines]
    return out + ["    " + shared.call(shared.start)]  # the block before them runs into the first


def holder_text(e, shared, i):
    """A holder's text: its own blocks, handing over to the shared ones wherever it went on in them."""
    lines = handed_over(head_lines(e, i), shared)
    return e.finish(render(lines, {"%s_%08X" % n for n in names(lines)}))


def shared_text(shared):
    """The shared blocks' own function: a switch over the places its holders go on at, then the blocks."""
    # The blocks leave through their holder's exit, the one after a paid commit too (psx_gen_fn_exit_paid):
    # with nothing owed, that exit does what the paid one would.
    lines = [line.replace("goto L_paid;", "goto L_exit;") if isinstance(line, str) else line
             for line in shared.switch() + shared.blocks()]
    if shared.next:
        lines = handed_over(lines, shared.next[0])
    out = ["// The blocks from 0x%08X on, which %d functions or stretches hold alike: each hands over here and"
           % (shared.start, len(shared.holders)),
           "// leaves through its own exit with what the blocks left owed.", shared.declaration(), "{"]
    # Only the holders call it, each with a place of the switch: any other is a fault of the generated code.
    at = lines.index("    switch (at) {") + 1 + len(shared.places)
    lines.insert(at, "    default: psx_shared_blocks_bad_entry(cpu, %s, at);" % hexu(shared.start))
    lines.insert(at + 1, "    }")
    out += render(lines, {"%s_%08X" % n for n in names(lines)})
    if any("goto L_exit;" in line for line in out):
        out.append("L_exit:")
    out.append("    return owed;")
    out.append("}")
    # The locals are declared after the brace, behind the two lines of comment.
    return "\n".join(out[:2]) + "\n" + declare_locals(out[2:], shared.passed)
