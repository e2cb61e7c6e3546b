"""The LZ packer (game_text/lz_pack.py): the stream bytes it writes for small inputs, round trips over
every width, the width it chooses, and the refusals: a width out of range, a stream cut short or reaching
before its output, and a command line that cannot read its input (the output left as it was). That the
boot program's decoders unpack its streams is shown by lz_decode_test.cpp."""

import os
import random
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game_text", "lz_pack.py")
sys.path.insert(0, os.path.dirname(TOOL))
import lz_pack  # noqa: E402


def sample(size, seed=1):
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.5:
            out.extend(rng.randbytes(rng.randrange(1, 20)))
        elif out:
            start = rng.randrange(len(out))
            out.extend(out[start:start + rng.randrange(3, 300)])
    return bytes(out[:size])


class LzPackTest(unittest.TestCase):
    def test_the_stream_bytes_of_small_inputs(self):
        cases = [
            (b"", 12, bytes([12, 0])),
            (b"A", 12, bytes([12, 0x03, 0x41, 0])),
            (b"A" * 17, 12, bytes([12, 0x05, 0x41, 0x00, 0x01, 0])),  # count 16 written as 0
            (b"A" * 4, 0, bytes([0, 0x05, 0x41, 0x00, 0x03, 0])),
            (b"A" * 65537, 0, bytes([0, 0x05, 0x41, 0x00, 0x00, 0])),  # count 65,536 written as 0
            (b"AB" * 3, 1, bytes([1, 0x0B, 0x41, 0x42, 0x00, 0x08, 0])),  # distance 2 written as 0
            (b"ABA", 16, bytes([16, 0x0F, 0x41, 0x42, 0x41, 0])),  # N = 16: count 1, so no references
            (bytes(range(8)), 12, bytes([12, 0xFF, 0, 1, 2, 3, 4, 5, 6, 0x03, 7, 0])),
        ]
        for data, width, stream in cases:
            with self.subTest(data=data[:8], width=width):
                self.assertEqual(lz_pack.pack(data, width), stream)
                self.assertEqual(lz_pack.unpack(stream), data)

    def test_round_trips_over_every_width_and_long_matches(self):
        data = sample(20000)
        for width in range(17):
            with self.subTest(width=width):
                self.assertEqual(lz_pack.unpack(lz_pack.pack(data, width)), data)
        for data in (b"\x00" * 70000, sample(3000, 2) * 30):
            self.assertEqual(lz_pack.unpack(lz_pack.pack(data)), data)

    def test_without_a_width_the_shortest_stream_is_kept(self):
        data = sample(20000, 3)
        chosen = lz_pack.pack(data)
        self.assertEqual(len(chosen), min(len(lz_pack.pack(data, w)) for w in lz_pack.DEFAULT_WIDTHS))
        self.assertLess(len(chosen), len(data) // 2)

    def test_refusals(self):
        for width in (-1, 17, 44):
            with self.subTest(width=width), self.assertRaises(ValueError):
                lz_pack.pack(b"data", width)
        for stream in (b"", b"\x0c", b"\x0c\x03", b"\x0c\x05\x41\x00", b"\x0c\x03\x41"):
            with self.subTest(stream=stream), self.assertRaises(ValueError):
                lz_pack.unpack(stream)
        with self.assertRaisesRegex(ValueError, "before the output"):
            lz_pack.unpack(bytes([12, 0x05, 0x41, 0x00, 0x02, 0]))

    def test_the_command_line_writes_the_stream_or_leaves_the_output(self):
        with tempfile.TemporaryDirectory() as folder:
            source, target = os.path.join(folder, "in.bin"), os.path.join(folder, "out.lz")
            data = sample(5000, 4)
            with open(source, "wb") as f:
                f.write(data)
            run = lambda *args: subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True,
                                               env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
            p = run(source, target, "--width", "10")
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), lz_pack.pack(data, 10))
            for args in ([os.path.join(folder, "missing"), target], [source, target, "--width", "20"]):
                p = run(*args)
                self.assertEqual(p.returncode, 1)
                self.assertTrue(p.stderr.startswith("lz_pack: "), p.stderr)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), lz_pack.pack(data, 10), "the earlier output stays")
            self.assertEqual(sorted(os.listdir(folder)), ["in.bin", "out.lz"])


if __name__ == "__main__":
    unittest.main()
