#!/usr/bin/env python3
"""Writes the seeds of fuzz_resident_pack: a pack of one file, and one of three files where two share a
blob and one carries a derived blob. Run from anywhere; the seeds go to
tests/fixtures/fuzz/fuzz_resident_pack/."""
import hashlib
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "fuzz" / "fuzz_resident_pack"


def pack(files, derived, blobs):
    """files: (lba, size, blob index); derived: (file, kind, params, blob index); blobs: their bytes."""
    store = b""
    records = []
    for data in blobs:
        store += b"\0" * (-len(store) % 16)
        records.append((len(store), data))
        store += data
    key = hashlib.sha256(b"seed key").digest()
    head = b"PSXRES01" + struct.pack("<IIII", 1, len(files), len(derived), len(blobs)) + key
    head += struct.pack("<Q", len(store))
    for lba, size, blob in files:
        padded = len(blobs[blob])
        head += struct.pack("<IIIII", lba, size, padded, 1 if lba % 2 else 0, blob)
    for file, kind, params, blob in derived:
        head += struct.pack("<II4II", file, kind, *params, blob)
    for offset, data in records:
        head += struct.pack("<QII", offset, len(data), 0) + hashlib.sha256(data).digest()
    return head + hashlib.sha256(head).digest() + store


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    sector = bytes((i * 13 + 1) & 0xFF for i in range(4096))
    other = bytes((i * 7 + 3) & 0xFF for i in range(2048))
    (OUT / "one_file.pack").write_bytes(pack([(23, 3000, 0)], [], [sector]))
    (OUT / "shared_and_derived.pack").write_bytes(
        pack([(23, 3000, 0), (40, 4096, 0), (100, 2000, 1)], [(2, 7, (1, 2, 3, 4), 2)], [sector, other, b"abcd"]))


if __name__ == "__main__":
    main()
