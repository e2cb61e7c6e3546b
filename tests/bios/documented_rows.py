"""Writes documented_rows.h, the resume points of documented_resume_points.py as test data for the tests
of the compiled back end's dispatch table: one record a function with the row keys of its points (the
physical form the table keeps: 0x1FCxxxxx for ROM and shell code, the RAM address for the kernel), as the
documents give them and as the image has them once a mend's points are in.

    python3 documented_rows.py --output documented_rows.h
"""

import argparse
import os
import sys

import documented_resume_points as D

KERNEL_TOKEN_TO_KEY = 0xBFC1DFD4  # a kernel token less this is its RAM address
STUBS = (0x1FC095F8, 0x000046A0, 0x00004800, 0x00004810)


def key(name, token):
    return token - KERNEL_TOKEN_TO_KEY if name < 0x1FC00000 else token & 0x1FFFFFFF


def documented(name):
    """(count, exact keys or None, lowest, highest) as the documents give them, or None."""
    if name in D.KERNEL_BODIES:
        keys = tuple(key(name, t) for t in D.KERNEL_BODIES[name][1])
        return len(keys), keys, 0, 0
    if name in D.TOKENS:
        keys = tuple(key(name, t) for t in D.TOKENS[name])
        return len(keys), keys, 0, 0
    if name in D.RANGES:
        count, lo, hi = D.RANGES[name]
        return count, None, key(name, lo) if lo else 0, key(name, hi) if hi else 0
    if name in D.COUNTS:
        return D.COUNTS[name], None, 0, 0
    if name in STUBS:
        return 0, (), 0, 0
    return None


def render():
    names = sorted(set(D.RANGES) | set(D.COUNTS) | set(D.TOKENS) | set(D.KERNEL_BODIES) | set(D.ADDED) | set(STUBS))
    keys, records = [], []
    for name in names:
        doc = documented(name)
        if name in D.ADDED:
            exact = tuple(key(name, t) for t in D.ADDED[name][0])
            built, lo, hi = len(exact), 0, 0
        else:
            built, exact, lo, hi = doc
        first = len(keys)
        if exact is not None:
            keys.extend(sorted(exact))
        records.append("    {0x%08Xu, %s, %du, 0x%08Xu, 0x%08Xu, %s, %du, %du, %s}," % (
            name, "%du" % doc[0] if doc else "kNotDocumented", built, lo, hi,
            "true" if exact is not None else "false", first, len(exact) if exact is not None else 0,
            "true" if name in STUBS else "false"))
    groups = ['    {"%s", 0x%08Xu, 0x%08Xu, %du, %du},' % g for g in D.GROUPS]
    key_lines = ["    " + ", ".join("0x%08Xu" % k for k in keys[i:i + 8]) + "," for i in range(0, len(keys), 8)]
    return "\n".join([
        "// Written by documented_rows.py from documented_resume_points.py; not edited by hand.",
        "#pragma once",
        "",
        '#include "psx_types.h"',
        "",
        "namespace documented {",
        "",
        "constexpr u32 kNotDocumented = 0xFFFFFFFFu;",
        "",
        "// A function of the recompiled BIOS by its row key, with the points the documents give it and the",
        "// points the image has (a mend's added in); lowest and highest are given where only they are known,",
        "// exact points as keys[first, first + count).",
        "struct Function {",
        "    u32 name;",
        "    u32 documented;  // kNotDocumented for a function beyond the documents' lists",
        "    u32 built;",
        "    u32 lowest, highest;",
        "    bool exact;",
        "    u32 first, count;",
        "    bool stub;  // an entry without code: its row hands the address to the unknown-dispatch path",
        "};",
        "",
        "// A group of routines with the documents' totals of its functions and points.",
        "struct Group {",
        "    const char* name;",
        "    u32 lo, hi;  // the row keys of its functions",
        "    u32 functions, points;",
        "};",
        "",
        "inline constexpr Group kGroups[] = {",
    ] + groups + [
        "};",
        "",
        "inline constexpr u32 kKeys[] = {",
    ] + key_lines + [
        "};",
        "",
        "inline constexpr Function kFunctions[] = {",
    ] + records + [
        "};",
        "",
        "}  // namespace documented",
        "",
    ])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    args = parser.parse_args(argv)
    text = render()
    tmp = args.output + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
