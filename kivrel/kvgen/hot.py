"""The hot list: the generated functions that a profile of the module's code saw run hot.

A module given one compiles those functions at full strength and the rest, which run rarely or never
(start-up paths, error reports, the parts of a program a run does not reach), at a level that compiles in
about half the time. The list is a text file, one host function name a line, '#' to the end of a line is
a comment:

    func_801D6A08                  # a game function
    VideDOZU_func_1FC0A564         # a BIOS function (its resume entries compile with it)
    psx_shared_blocks_801DE7A0     # blocks that several functions share

A unit of the output is hot when the list names one of the functions it defines. The list is written from a
profile (scripts/hot_functions.sh), never by hand; a name the module does not define (a list older than the
code) leaves nothing out, it only marks nothing hot, and the generator's result names how many there were."""

import re

from .entries import _read_text
from .errors import KivrelError

NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


def parse_hot_text(text, name):
    names = set()
    for number, line in enumerate(text.splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        if len(fields) != 1 or not NAME.match(fields[0]):
            raise KivrelError("%s:%d: expected one function name a line, not %r" % (name, number, line.strip()))
        names.add(fields[0])
    return names


def read_hot_file(path):
    return parse_hot_text(_read_text(path, "hot list"), path)
