"""The LZ packer of the boot program's pictures: packs data into the stream format the boot program's
decoders unpack, and unpacks it again.

A stream is the width N (0 to 16) of a back-reference's distance field, then flag bytes, each followed by
the items it announces. A flag byte's bits are taken from bit 0 upward, one an item: 1 a literal byte, 0
a back-reference; its highest set bit is a stop marker that announces nothing, and a flag byte of 0 ends
the stream. A back-reference is a big-endian 16-bit word W: its low N bits are the distance back into
the output (0 stands for 1 << N), W >> N the number of bytes copied (0 stands for 1 << (16 - N)), one
at a time, so that a distance shorter than the count repeats the last bytes.

    python3 lz_pack.py INPUT OUTPUT [--width N]

Without --width the packer tries the widths that suit most data and keeps the shortest stream.
"""

import argparse
import os
import sys
import tempfile

ITEMS_PER_FLAG = 7
MIN_MATCH = 3  # a back-reference takes two bytes: shorter matches go as literals
DEFAULT_WIDTHS = range(8, 15)
CHAIN_LIMIT = 64  # earlier positions tried for each match


def _limits(width):
    if not 0 <= width <= 16:
        raise ValueError(f"width {width}: the distance field has 0 to 16 bits")
    return 1 << width, 1 << (16 - width)


def _reference(width, distance, count):
    mask = (1 << width) - 1
    word = ((count % (1 << (16 - width))) << width) | (distance & mask)
    return bytes(((word >> 8) & 0xFF, word & 0xFF))


def pack(data, width=None):
    """The stream for data with the given width, or the shortest over DEFAULT_WIDTHS."""
    data = bytes(data)
    if width is None:
        return min((pack(data, w) for w in DEFAULT_WIDTHS), key=len)
    max_distance, max_count = _limits(width)
    out = bytearray((width,))
    flag_at, flag, items = None, 0, ITEMS_PER_FLAG
    chains = {}
    position = 0

    def add_item(literal, payload):
        nonlocal flag_at, flag, items
        if items == ITEMS_PER_FLAG:
            if flag_at is not None:
                out[flag_at] = flag | (1 << items)
            flag_at, flag, items = len(out), 0, 0
            out.append(0)
        flag |= literal << items
        items += 1
        out.extend(payload)

    def remember(at):
        if at + MIN_MATCH <= len(data):
            chains.setdefault(data[at:at + MIN_MATCH], []).append(at)

    while position < len(data):
        best_count, best_distance = 0, 0
        if position + MIN_MATCH <= len(data):
            limit = min(max_count, len(data) - position)
            for start in reversed(chains.get(data[position:position + MIN_MATCH], [])[-CHAIN_LIMIT:]):
                distance = position - start
                if distance > max_distance:
                    break
                count = 0
                while count < limit and data[start + count] == data[position + count]:
                    count += 1
                if count > best_count:
                    best_count, best_distance = count, distance
                    if count == limit:
                        break
        if best_count >= MIN_MATCH:
            add_item(0, _reference(width, best_distance, best_count))
            for at in range(position, position + best_count):
                remember(at)
            position += best_count
        else:
            add_item(1, data[position:position + 1])
            remember(position)
            position += 1
    if flag_at is not None:
        out[flag_at] = flag | (1 << items)
    out.append(0)
    return bytes(out)


def unpack(stream):
    """The data of a stream, as the boot program's decoders produce it; a stream cut short is refused."""
    stream = bytes(stream)
    if len(stream) < 2:
        raise ValueError("a stream holds at least its width and one flag byte")
    width = stream[0]
    max_distance, max_count = _limits(width)
    out = bytearray()
    at = 1
    try:
        while True:
            flag = stream[at]
            at += 1
            if flag == 0:
                return bytes(out)
            while flag > 1:
                if flag & 1:
                    out.append(stream[at])
                    at += 1
                else:
                    word = (stream[at] << 8) | stream[at + 1]
                    at += 2
                    distance = (word & (max_distance - 1)) or max_distance
                    count = (word >> width) or max_count
                    if distance > len(out):
                        raise ValueError(f"a back-reference at byte {at - 2} reaches before the output")
                    for _ in range(count):
                        out.append(out[-distance])
                flag >>= 1
    except IndexError:
        raise ValueError("the stream ends before its zero flag byte") from None


def main(argv=None):
    parser = argparse.ArgumentParser(description="Pack a file into the boot program's LZ stream format.")
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--width", type=int, help="the distance field's width in bits, 0 to 16")
    args = parser.parse_args(argv)
    try:
        with open(args.input, "rb") as f:
            stream = pack(f.read(), args.width)
    except (OSError, ValueError) as error:
        print(f"lz_pack: {error}", file=sys.stderr)
        return 1
    directory = os.path.dirname(os.path.abspath(args.output))
    handle, temporary = tempfile.mkstemp(dir=directory, prefix=".lz_pack.")
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(stream)
        os.replace(temporary, args.output)
    except OSError as error:
        os.unlink(temporary)
        print(f"lz_pack: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
