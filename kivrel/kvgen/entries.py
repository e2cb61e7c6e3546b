"""The list of function entries and the other facts the code cannot tell by itself.

An entry list is a text file, one directive a line, '#' to the end of a line is a comment, numbers are
hexadecimal with 0x or decimal:

    function ADDR [end ADDR]     a function entry; it runs to the next entry unless an end is given
    resume ADDR                  a further resume point inside a function (an entry known from outside)
    alias START LENGTH [from CODE] [run-on] LABEL...
                                 a routine entered at several case labels: one shared body, a forwarder each;
                                 the body compiles the words from CODE on (START unless given), so that a
                                 prologue no label reaches stays out of it, while every label still checks
                                 the whole routine. An ordinary function inside the routine resumes at the
                                 labels in its range, each starting a block; with run-on, only at those
                                 where a block starts anyway, and runs on across the others
    alias-rule START RULE...     how the shared body of the group at START is kept, where it is not as the
                                 others: inner-rows, it takes the resume rows of the functions that begin
                                 inside the routine before its first label too; nests, it counts as a
                                 running function and flushes at its exits, as an ordinary function does
    stub ADDR                    an entry without code: it hands the address to the unknown-dispatch path
    restore ADDR                 the function at ADDR restores a saved context: its returns end in the escape
    patch START END              words in [START, END) that the guest may overwrite: re-checked before use
    copy RUN SOURCE LENGTH [key run|rom]
                                 code that runs at RUN from image bytes at SOURCE; rows are found by the run
                                 address or by the image address (key)
    force ADDR                   the block at ADDR is sliced whenever precise slicing is on
    unreached ADDR               a word inside a function that no path runs (after a return's delay slot):
                                 no resume point, no code; the block before it counts it
    later ADDR                   game form: the entry of a routine no listing holds yet, inside the stretch
                                 of functions that run over it: an entry to them (a branch there leaves for
                                 it, no block starts there), and the resume points above it that it will
                                 hold get no row until it is written (a function at ADDR makes the line moot)
    switch-tables on|off         find the case labels of table jumps (on unless turned off)
    window LOW SPAN INDEX        game form: the index covers the text from LOW (its first word) to LOW + SPAN
                                 in INDEX entries, however few rows the code gives yet; without it, the
                                 window runs from the first row to the last

Symbols (the output of nm -n) add a function for every text symbol; __image_start gives the base of a
flat image and __text_end the end of its code.
"""

from .errors import KivrelError

ALIAS_RULES = ("inner-rows", "nests")


class Copy:
    __slots__ = ("run", "source", "length", "key")

    def __init__(self, run, source, length, key):
        self.run, self.source, self.length, self.key = run, source, length, key

    def contains(self, address):
        return self.run <= address < self.run + self.length

    def source_of(self, address):
        return self.source + (address - self.run)


class EntryList:
    def __init__(self):
        self.functions = {}   # entry -> explicit end or None
        self.resumes = set()
        self.aliases = []     # (start, length, [labels], code, run_on)
        self.alias_rules = {}  # start -> the rules of its group's body (alias-rule)
        self.stubs = set()
        self.restores = set()
        self.patches = []     # (start, end)
        self.copies = []
        self.forces = set()
        self.unreached = set()
        self.later = set()
        self.switch_tables = True
        self.window = None    # (low, span, index entries) of the game form's index
        self.base = None      # from __image_start
        self.text_end = None  # from __text_end

    def all_entries(self):
        return set(self.functions) | self.stubs


def _number(text, where):
    try:
        value = int(text, 0)
    except ValueError:
        raise KivrelError("%s: %r is not a number" % (where, text))
    if not 0 <= value <= 0xFFFFFFFF:
        raise KivrelError("%s: %s does not fit in 32 bits" % (where, text))
    return value


def _word_address(text, where):
    value = _number(text, where)
    if value & 3:
        raise KivrelError("%s: 0x%08X is not a word address" % (where, value))
    return value


def parse_entry_text(text, name, entries=None):
    """Adds the directives of an entry list to `entries` (a new EntryList when None) and returns it."""
    entries = entries or EntryList()
    for number, raw in enumerate(text.splitlines(), 1):
        where = "%s:%d" % (name, number)
        fields = raw.split("#", 1)[0].split()
        if not fields:
            continue
        directive, args = fields[0], fields[1:]
        if directive == "function":
            if len(args) not in (1, 3) or (len(args) == 3 and args[1] != "end"):
                raise KivrelError("%s: expected 'function ADDR [end ADDR]'" % where)
            entry = _word_address(args[0], where)
            end = _word_address(args[2], where) if len(args) == 3 else None
            if end is not None and end <= entry:
                raise KivrelError("%s: the end 0x%08X does not lie after the entry 0x%08X" % (where, end, entry))
            entries.functions[entry] = end
        elif directive in ("resume", "stub", "restore", "force", "unreached", "later"):
            if len(args) != 1:
                raise KivrelError("%s: expected '%s ADDR'" % (where, directive))
            address = _word_address(args[0], where)
            {"resume": entries.resumes, "stub": entries.stubs, "restore": entries.restores,
             "force": entries.forces, "unreached": entries.unreached,
             "later": entries.later}[directive].add(address)
        elif directive == "alias":
            code = None
            if len(args) >= 4 and args[2] == "from":
                code = _word_address(args[3], where)
                args = args[:2] + args[4:]
            run_on = len(args) >= 3 and args[2] == "run-on"
            if run_on:
                args = args[:2] + args[3:]
            if len(args) < 3:
                raise KivrelError("%s: expected 'alias START LENGTH [from CODE] [run-on] LABEL...'" % where)
            start = _word_address(args[0], where)
            length = _number(args[1], where)
            if length == 0 or length % 4 or start + length > 0x100000000:
                raise KivrelError("%s: the alias length %s is not a whole number of words" % (where, args[1]))
            code = start if code is None else code
            if not start <= code < start + length:
                raise KivrelError("%s: the body's first word 0x%08X lies outside the routine" % (where, code))
            labels = sorted({_word_address(a, where) for a in args[2:]})
            for label in labels:
                if not code <= label < start + length:
                    raise KivrelError("%s: the label 0x%08X lies outside the routine's body" % (where, label))
            entries.aliases.append((start, length, labels, code, run_on))
        elif directive == "alias-rule":
            if len(args) < 2:
                raise KivrelError("%s: expected 'alias-rule START RULE...'" % where)
            start = _word_address(args[0], where)
            for rule in args[1:]:
                if rule not in ALIAS_RULES:
                    raise KivrelError("%s: unknown alias rule %r (%s)" % (where, rule, ", ".join(ALIAS_RULES)))
            entries.alias_rules.setdefault(start, set()).update(args[1:])
        elif directive == "patch":
            if len(args) != 2:
                raise KivrelError("%s: expected 'patch START END'" % where)
            start, end = _word_address(args[0], where), _word_address(args[1], where)
            if end <= start:
                raise KivrelError("%s: the patch range is empty" % where)
            entries.patches.append((start, end))
        elif directive == "copy":
            if len(args) not in (3, 5) or (len(args) == 5 and (args[3] != "key" or args[4] not in ("run", "rom"))):
                raise KivrelError("%s: expected 'copy RUN SOURCE LENGTH [key run|rom]'" % where)
            run, source = _word_address(args[0], where), _word_address(args[1], where)
            length = _number(args[2], where)
            if length == 0 or length % 4:
                raise KivrelError("%s: the copy length is not a whole number of words" % where)
            entries.copies.append(Copy(run, source, length, args[4] if len(args) == 5 else "run"))
        elif directive == "window":
            if len(args) != 3:
                raise KivrelError("%s: expected 'window LOW SPAN INDEX'" % where)
            low, span, count = _word_address(args[0], where), _number(args[1], where), _number(args[2], where)
            if span % 4 or count < span // 4 + 1 or low + span > 0xFFFFFFFF:
                raise KivrelError("%s: an index of %d entries cannot cover %d bytes from 0x%08X"
                                  % (where, count, span, low))
            if entries.window is not None and entries.window != (low, span, count):
                raise KivrelError("%s: a second, different window" % where)
            entries.window = (low, span, count)
        elif directive == "switch-tables":
            if args not in (["on"], ["off"]):
                raise KivrelError("%s: expected 'switch-tables on' or 'switch-tables off'" % where)
            entries.switch_tables = args[0] == "on"
        else:
            raise KivrelError("%s: unknown directive %r" % (where, directive))
    return entries


def _read_text(path, what):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise KivrelError("cannot read the %s %s: %s" % (what, path, getattr(e, "strerror", None) or e))


def read_entry_file(path, entries=None):
    return parse_entry_text(_read_text(path, "entry list"), path, entries)


def parse_symbol_text(text, name, entries=None):
    """Text symbols of an nm -n listing become function entries (names beginning with __ are layout
    symbols, not functions)."""
    entries = entries or EntryList()
    text_symbols = []
    for number, raw in enumerate(text.splitlines(), 1):
        fields = raw.split()
        if len(fields) != 3:
            continue
        value, kind, symbol = fields
        try:
            address = int(value, 16) & 0xFFFFFFFF  # nm prints KSEG0 addresses sign-extended to 64 bits
        except ValueError:
            raise KivrelError("%s:%d: %r is not a symbol value" % (name, number, value))
        if symbol == "__image_start":
            entries.base = address
        elif symbol == "__text_end":
            entries.text_end = address
        elif kind in ("T", "t") and not symbol.startswith("__"):
            text_symbols.append(address)
    for address in text_symbols:
        if address & 3:
            continue  # a label inside a word is not an instruction entry
        if entries.text_end is None or address < entries.text_end:
            entries.functions.setdefault(address, None)
    return entries


def read_symbol_file(path, entries=None):
    return parse_symbol_text(_read_text(path, "symbol list"), path, entries)
