#!/usr/bin/env python3
"""Writes the test disc's XA file: a short stereo tone at 37,800 Hz as XA-ADPCM, in the raw sectors that
test_disc.py --xa takes (2,336 bytes each: the subheader twice, 18 sound groups, 20 zero bytes and the
EDC's place).

    xa_tone.py OUT [--sectors N] [--file F] [--channel C]

Every sector is a real-time Form 2 audio sector of file F (1, the file the boot program's streams play)
and channel C (0). The tone is a square wave: every sound unit uses filter 0 and shift 4, so a nibble
of 7 plays as 1,792 and one of 9 (-7) as -1,792, and the sign turns every 4 samples. The same inputs
always give the same bytes; the output is written to a temporary name and renamed. A message goes to
standard error as one "xa_tone: ..." line; the exit code is 1 after one."""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kivrel"))

from kvgen.writer import write_atomically  # noqa: E402

SUBMODE = 0x64      # real time, Form 2, audio
CODING = 0x01       # stereo, 37,800 Hz, 4-bit samples
GROUPS = 18
PARAMETER = 0x04    # filter 0, shift 4
HIGH, LOW = 7, 9    # the square wave's two nibbles


def sound_group():
    """128 bytes: the eight units' parameters (each of the four pairs given twice), then 28 rows of four
    bytes, each byte two units' nibbles of one sample."""
    head = bytes([PARAMETER] * 16)
    rows = bytearray()
    for row in range(28):
        nibble = HIGH if row // 4 % 2 == 0 else LOW
        rows += bytes([nibble | nibble << 4] * 4)
    return head + bytes(rows)


def tone(sectors, file_number, channel):
    subheader = bytes([file_number, channel, SUBMODE, CODING]) * 2
    body = subheader + sound_group() * GROUPS + bytes(20) + bytes(4)
    return body * sectors


def main(argv):
    parser = argparse.ArgumentParser(prog="xa_tone.py")
    parser.add_argument("out")
    parser.add_argument("--sectors", type=int, default=16)
    parser.add_argument("--file", type=int, default=1)
    parser.add_argument("--channel", type=int, default=0)
    args = parser.parse_args(argv)
    if not 1 <= args.sectors <= 4096 or not 0 <= args.file <= 255 or not 0 <= args.channel <= 31:
        sys.stderr.write("xa_tone: give 1 to 4096 sectors, a file of 0 to 255 and a channel of 0 to 31\n")
        return 1
    try:
        write_atomically(args.out, tone(args.sectors, args.file, args.channel))
    except OSError as e:
        sys.stderr.write("xa_tone: cannot write %s: %s\n" % (args.out, e.strerror or e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
