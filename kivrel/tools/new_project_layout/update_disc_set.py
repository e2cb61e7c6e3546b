#!/usr/bin/env python3
"""Records a multi-disc set in a game's configuration:

    update_disc_set.py --game-toml C DISC...

rewrites the `discs` array of C's [game] table (the discs the runtime's game configuration reads) with the
given paths in order, and leaves every other byte of the file as it was: comments, other keys and tables.
A file without a [game] table gets one at its end. The new text is parsed again and compared with the old
before it replaces the file, atomically, so a file that would change in any other way is left alone.
Exit 0 on success, 1 with one message on standard error on a file it cannot read, parse or write, 2 on a
wrong command line."""

import os
import re
import sys
import tomllib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

from kvgen.writer import write_atomically  # noqa: E402

_HEADER = re.compile(r"[ \t]*\[[ \t]*(?:game|\"game\"|'game')[ \t]*\][ \t]*(?:#[^\n]*)?(?:\r?\n|\Z)")
_TABLE = re.compile(r"[ \t]*\[")
_DISCS_KEY = re.compile(r"[ \t]*(?:discs|\"discs\"|'discs')[ \t]*=[ \t]*")


class DiscSetError(Exception):
    pass


def toml_string(text):
    out = ['"']
    for c in text:
        if c == '"':
            out.append('\\"')
        elif c == "\\":
            out.append("\\\\")
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append("\\u%04X" % ord(c))
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def discs_line(discs):
    return "discs = [%s]" % ", ".join(toml_string(d) for d in discs)


def _value_end(text, at):
    """The end of the TOML value that starts at `at` (an array may span lines); comments and strings are
    skipped so that a bracket inside them does not count."""
    depth = 0
    i = at
    while i < len(text):
        c = text[i]
        if text.startswith('"""', i) or text.startswith("'''", i):
            close = text.find(text[i:i + 3], i + 3)
            if close < 0:
                raise DiscSetError("an unterminated string")
            i = close + 3
            continue
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
            i += 1
            continue
        if c == "'":
            close = text.find("'", i + 1)
            if close < 0:
                raise DiscSetError("an unterminated string")
            i = close + 1
            continue
        if c == "#":
            if depth == 0:
                return i
            i = text.find("\n", i)
            i = len(text) if i < 0 else i
            continue
        if c in "[{":
            depth += 1
        elif c in "]}":
            depth -= 1
            if depth == 0:
                return i + 1
        elif c == "\n" and depth == 0:
            return i
        i += 1
    return i


def _lines(text, start):
    """(offset, line) of every line from `start`."""
    at = start
    while at < len(text):
        end = text.find("\n", at)
        end = len(text) if end < 0 else end + 1
        yield at, text[at:end]
        at = end


def rewrite(text, discs):
    line = discs_line(discs)
    header = None
    for at, ln in _lines(text, 0):
        m = _HEADER.match(ln)
        if m:
            header = at + m.end()
            break
    if header is None:
        sep = "" if not text or text.endswith("\n") else "\n"
        return text + sep + "\n[game]\n" + line + "\n"
    for at, ln in _lines(text, header):
        if _TABLE.match(ln):
            break
        m = _DISCS_KEY.match(ln)
        if m:
            end = _value_end(text, at + m.end())
            value_start = at + len(ln) - len(ln.lstrip(" \t"))
            return text[:value_start] + line + text[end:]
    return text[:header] + line + "\n" + text[header:]


def update(path, discs):
    try:
        with open(path, "rb") as f:
            raw = f.read()
        mode = os.stat(path).st_mode & 0o7777
    except OSError as e:
        raise DiscSetError("cannot read %s: %s" % (path, e.strerror or e))
    try:
        text = raw.decode("utf-8")
        old = tomllib.loads(text)
    except (UnicodeDecodeError, tomllib.TOMLDecodeError) as e:
        raise DiscSetError("cannot parse %s: %s" % (path, e))
    if "game" in old and not isinstance(old["game"], dict):
        raise DiscSetError("cannot record the discs in %s: its game key is no table" % path)
    try:
        new_text = rewrite(text, discs)
        new = tomllib.loads(new_text)
    except (DiscSetError, tomllib.TOMLDecodeError) as e:
        raise DiscSetError("cannot record the discs in %s: %s" % (path, e))
    expected = dict(old)
    expected["game"] = dict(old.get("game", {}))
    expected["game"]["discs"] = list(discs)
    if new != expected:
        raise DiscSetError("cannot record the discs in %s: its [game] table is laid out in a way this tool "
                           "does not rewrite safely" % path)
    try:
        write_atomically(path, new_text.encode("utf-8"), mode)
    except OSError as e:
        raise DiscSetError("cannot write %s: %s" % (path, e.strerror or e))


def main(argv):
    if len(argv) < 3 or argv[0] != "--game-toml":
        sys.stderr.write("usage: update_disc_set.py --game-toml C DISC...\n")
        return 2
    try:
        update(argv[1], argv[2:])
    except DiscSetError as e:
        sys.stderr.write("update_disc_set: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
