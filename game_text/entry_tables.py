"""Writes the boot program's three entry-table files for a disc: the data table with the data items after
it, the stream table, and the file of the stream items that the stream table's offsets count from.

A table is a word the boot program never reads (written 0), the count N, then N entries of 8 bytes: the
item's length in 4-byte words (its last word padded with zeros), then the sector offset of its first
sector from the table's base file. The data table's base is its own file, whose first sectors it fills
(one more than N x 8 / 2048, as the loader reads it); each data item starts at a sector after it. The
stream table's base is the stream file, which holds the stream items, each at a sector of its own.

    python3 entry_tables.py --data-table OUT --stream-table OUT --stream-file OUT [--data ITEM]...
                            [--stream ITEM]... [--xa]

With --xa the stream items are XA audio, the raw sectors test_disc.py --xa puts on a disc (2,336 bytes
each), and the stream file is their sectors one after another; an entry then counts 2,048 bytes a
sector, as the disc's directory gives an XA file's size.

The same inputs always give the same bytes. Every output is written to a temporary name and renamed
(the generator's atomic writer), after every input was read. A message goes to standard error as one "entry_tables: ..." line; the exit
code is 1 after one.
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kivrel"))

from kvgen.writer import write_atomically  # noqa: E402

SECTOR = 2048
XA_SECTOR = 2336
MAX_LENGTH = (1 << 28) - 1  # the length field: the entry word's bits 0 to 27


class TableError(Exception):
    pass


def padded(data):
    return data + bytes(-len(data) % SECTOR)


def table(items, first_sector, sector_size=SECTOR):
    """The table block of `items` (their bytes in sectors of `sector_size`) placed from `first_sector` of
    the base file on; an entry's length counts 2,048 bytes a whole sector."""
    block = bytearray(struct.pack("<II", 0, len(items)))
    sector = first_sector
    for data in items:
        sectors = max(1, -(-len(data) // sector_size))
        words = (len(data) + 3) // 4 if sector_size == SECTOR else sectors * SECTOR // 4
        if words > MAX_LENGTH:
            raise TableError("an item of %d bytes is longer than an entry can give" % len(data))
        block += struct.pack("<II", words, sector)
        sector += sectors
    return bytes(block)


def table_sectors(count):
    """The sectors the loader reads for a table of `count` entries: its entries' bytes / 2048, plus one."""
    return ((count * 8) >> 11) + 1


def data_file(items):
    """The data table followed by its items, each at a sector of its own."""
    first = table_sectors(len(items))
    head = padded(table(items, first))
    head += bytes(first * SECTOR - len(head))
    return head + b"".join(padded(data) or bytes(SECTOR) for data in items)


def stream_files(items, xa=False):
    """(the stream table, the stream file)."""
    if xa:
        for data in items:
            if not data or len(data) % XA_SECTOR:
                raise TableError("an XA item of %d bytes is not a whole number of %d-byte sectors" % (len(data),
                                                                                                  XA_SECTOR))
        return table(items, 0, XA_SECTOR), b"".join(items)
    return table(items, 0), b"".join(padded(data) or bytes(SECTOR) for data in items)


def read_items(paths):
    items = []
    for path in paths:
        try:
            with open(path, "rb") as f:
                items.append(f.read())
        except OSError as error:
            raise TableError("cannot read %s: %s" % (path, error.strerror or error))
    return items


def write_all(outputs):
    """Writes each (path, bytes) through a temporary file beside it."""
    for path, data in outputs:
        try:
            write_atomically(path, data)
        except OSError as error:
            raise TableError("cannot write %s: %s" % (path, error.strerror or error))


def main(argv=None):
    parser = argparse.ArgumentParser(description="Write the boot program's entry-table files.")
    parser.add_argument("--data-table", required=True, help="the data table with the data items")
    parser.add_argument("--stream-table", required=True)
    parser.add_argument("--stream-file", required=True, help="the stream items")
    parser.add_argument("--data", action="append", default=[], help="a data item, in table order")
    parser.add_argument("--stream", action="append", default=[], help="a stream item, in table order")
    parser.add_argument("--xa", action="store_true", help="the stream items are raw XA sectors")
    args = parser.parse_args(argv)
    try:
        data_items = read_items(args.data)
        stream_items = read_items(args.stream)
        stream_table, stream_file = stream_files(stream_items, args.xa)
        write_all([(args.data_table, data_file(data_items)), (args.stream_table, stream_table),
                   (args.stream_file, stream_file)])
    except TableError as error:
        print("entry_tables: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
