#!/usr/bin/env python3
"""The boot shell's tune: a four-channel tracker module ("HIT4") with its samples as SPU ADPCM data,
written out as a listing of the shell's initialised data at 0x80033B6C.

Song positions follow the main sequence's cues: 0 is the intro and runs into 1, the waiting tune,
whose row 59 the player holds until a cue; 2 plays after the attention call, 3 when a disc is
accepted, 4 is the attention call itself. Every pattern after the intro ends its phrase by row 59,
where the player holds it.

Usage: shell_tune.py --output LISTING
"""
import argparse
import math
import os
import sys

MODULE_ADDRESS = 0x80033B6C
MODULE_LIMIT = 0x800434E8           # the CD-ROM driver's file names follow
CHANNELS = 4
ROWS = 64

# Periods of the finetune-0 row, notes C-1 to B-3, as the player's period table holds them.
NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
PERIODS = [round(856 * 2 ** (-n / 12)) for n in range(36)]


def period(note):
    """'A-2' -> its period."""
    octave = int(note[2])
    index = (octave - 1) * 12 + NOTE_NAMES.index(note[:2])
    return PERIODS[index]


# --- samples: SPU ADPCM, 16-byte blocks of 28 samples, filter 0 (each nibble stands alone) ---------

def encode_block(samples, flags):
    """28 signed 16-bit samples as one filter-0 block with the smallest shift that keeps them."""
    peak = max(abs(s) for s in samples)
    shift = 12
    while shift > 0 and peak > 7 * (1 << (12 - shift)):
        shift -= 1
    step = 1 << (12 - shift)
    nibbles = [max(-8, min(7, int(round(s / step)))) & 15 for s in samples]
    data = bytes(nibbles[i] | (nibbles[i + 1] << 4) for i in range(0, 28, 2))
    return bytes([shift, flags]) + data


def looped(cycle):
    """A waveform of whole blocks that repeats from its first block."""
    assert len(cycle) % 28 == 0
    blocks = [cycle[i:i + 28] for i in range(0, len(cycle), 28)]
    out = b""
    for i, block in enumerate(blocks):
        flags = 4 if i == 0 else 0              # loop start
        if i == len(blocks) - 1:
            flags |= 3                          # end, repeat from the loop start
        out += encode_block(block, flags)
    return out


def one_shot(samples):
    """A sound that plays once; its last block ends the voice."""
    samples = samples + [0] * (-len(samples) % 28)
    blocks = [samples[i:i + 28] for i in range(0, len(samples), 28)]
    return b"".join(encode_block(b, 1 if i == len(blocks) - 1 else 0) for i, b in enumerate(blocks))


def triangle(length, amplitude):
    return [int(amplitude * (1 - 4 * abs((i + 0.5) / length - 0.5))) for i in range(length)]


def pulse(length, amplitude, duty):
    high = int(length * duty)
    return [amplitude if i < high else -amplitude for i in range(length)]


def soft(length, amplitude):
    return [int(amplitude * (math.sin(2 * math.pi * i / length) + 0.3 * math.sin(6 * math.pi * i / length)))
            for i in range(length)]


def drum(length, start_hz, end_hz, amplitude, decay):
    out, phase = [], 0.0
    for i in range(length):
        hz = start_hz + (end_hz - start_hz) * i / length
        phase += 2 * math.pi * hz / 8287.0
        out.append(int(amplitude * math.exp(-decay * i / length) * math.sin(phase)))
    return out


def hat(length, amplitude):
    seed, out = 0x1D872B41, []
    for i in range(length):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(int(amplitude * math.exp(-6.0 * i / length) * (((seed >> 16) & 0xFF) - 128) / 128))
    return out


# (name, data, default volume)
SAMPLES = [
    ("bass", looped(triangle(56, 26000)), 48),
    ("lead", looped(pulse(28, 12000, 0.5)), 40),
    ("pad", looped(soft(56, 9000)), 36),
    ("kick", one_shot(drum(252, 180, 50, 30000, 4.0)), 64),
    ("hat", one_shot(hat(140, 14000)), 30),
]
BASS, LEAD, PAD, KICK, HAT = range(1, 6)


# --- patterns -------------------------------------------------------------------------------------

class Pattern:
    def __init__(self):
        self.cells = [[(0, 0, 0, 0)] * CHANNELS for _ in range(ROWS)]

    def put(self, row, channel, note=None, sample=0, effect=0, parameter=0):
        self.cells[row][channel] = (sample, period(note) if note else 0, effect, parameter)

    def effect(self, row, channel, effect, parameter):
        sample, per, _, _ = self.cells[row][channel]
        self.cells[row][channel] = (sample, per, effect, parameter)

    def data(self):
        out = bytearray()
        for row in self.cells:
            for sample, per, effect, parameter in row:
                out += bytes([(sample & 0xF0) | (per >> 8), per & 0xFF, ((sample & 15) << 4) | effect,
                              parameter])
        return bytes(out)


def chord_arpeggio(kind):
    return 0x37 if kind == "m" else 0x47


def groove(p, rows, fill=True):
    """Kick on the beats, hats between; a short fill before the last beat."""
    for r in rows:
        if r % 8 == 0:
            p.put(r, 3, "C-2", KICK)
        elif r % 4 == 0:
            p.put(r, 3, "C-3", HAT)
        elif fill and r % 16 == 14:
            p.put(r, 3, "C-3", HAT, 0xC, 0x14)


def harmony(p, start, bars, length=16, hold_last=False):
    """Bass and pad under the chords, a bar of `length` rows each."""
    for i, (root, kind) in enumerate(bars):
        row = start + i * length
        p.put(row, 0, root + "1", BASS)
        p.put(row + length // 2, 0, root + "2", BASS)
        p.put(row, 2, root + "2", PAD, 0, chord_arpeggio(kind))
        for r in range(row + 1, row + length):
            if hold_last and i == len(bars) - 1 and r > row + 3:
                break
            p.put(r, 2, None, 0, 0, chord_arpeggio(kind))


def melody(p, start, notes, channel=1, step=2):
    """Notes a step apart; '...' holds the one before with a touch of vibrato."""
    row = start
    for n in notes:
        if n == "...":
            p.effect(row, channel, 4, 0x34)
        elif n:
            p.put(row, channel, n, LEAD)
        row += step


def intro():
    p = Pattern()
    harmony(p, 0, [("A-", "m"), ("F-", "M"), ("C-", "M"), ("G-", "M")])
    groove(p, range(32, 64))
    melody(p, 16, ["E-3", "...", "D-3", "C-3", "D-3", "...", "E-3", "...",
                   "G-3", "...", "E-3", "D-3", "C-3", "...", "D-3", "..."])
    melody(p, 48, ["E-3", "G-3", "A-3", "...", "G-3", "E-3", "D-3", "..."])
    for r in range(56, 64):
        p.effect(r, 1, 0xA, 0x02)               # the lead fades into the waiting tune
    return p


def waiting():
    p = Pattern()
    harmony(p, 0, [("A-", "m"), ("D-", "m"), ("F-", "M")])
    harmony(p, 48, [("E-", "M")], hold_last=True)
    groove(p, range(0, 48), fill=False)
    melody(p, 0, ["A-2", "...", "C-3", "...", "E-3", "...", "D-3", "C-3",
                  "D-3", "...", "F-3", "...", "A-3", "...", "G-3", "F-3",
                  "E-3", "...", "...", "...", "C-3", "D-3", "E-3", "..."], step=2)
    p.put(48, 1, "G#2", LEAD, 0xC, 0x20)
    for r in range(49, 60):
        p.effect(r, 1, 4, 0x24)                 # row 59 is held: a soft, moving chord
    return p


def after_attention():
    p = Pattern()
    harmony(p, 0, [("F-", "M"), ("G-", "M"), ("A-", "m")])
    harmony(p, 48, [("A-", "m")], hold_last=True)
    groove(p, range(0, 48))
    melody(p, 0, ["C-3", "...", "A-2", "C-3", "F-3", "...", "E-3", "...",
                  "D-3", "...", "B-2", "D-3", "G-3", "...", "F-3", "E-3",
                  "E-3", "...", "C-3", "...", "A-2", "...", "...", "..."])
    p.put(48, 1, "A-2", LEAD, 0xC, 0x18)
    return p


def accepted():
    p = Pattern()
    for i, n in enumerate(["C-2", "E-2", "G-2", "C-3", "E-3", "G-3", "C-3", "E-3"]):
        p.put(i * 2, 1, n, LEAD)
    harmony(p, 0, [("C-", "M")], hold_last=True)
    p.put(16, 0, "C-1", BASS)
    p.put(16, 2, "C-3", PAD, 0, 0x47)
    p.put(16, 1, "C-3", LEAD, 4, 0x46)
    p.put(16, 3, "C-2", KICK)
    for r in range(17, 60):
        p.effect(r, 0, 0xA, 0x01)
        p.effect(r, 1, 0xA, 0x01)
        p.effect(r, 2, 0xA, 0x01)               # a chord that fades out before the hold
    return p


def attention():
    p = Pattern()
    for bar, (root, kind) in enumerate([("D-", "m"), ("D-", "m"), ("A#", "M"), ("A-", "M")]):
        row = bar * 12
        for r in range(row, row + 12, 3):
            p.put(r, 0, root + "1", BASS)
        p.put(row, 2, root + "2", PAD, 0, chord_arpeggio(kind))
        for r in range(row + 1, row + 12):
            p.put(r, 2, None, 0, 0, chord_arpeggio(kind))
    for r in range(0, 48, 6):
        p.put(r, 3, "C-2", KICK)
        p.put(r + 3, 3, "C-3", HAT)
    melody(p, 0, ["A-3", "A-3", "...", "F-3", "D-3", "...", "A-3", "A-3", "...", "G-3", "E-3", "...",
                  "F-3", "F-3", "...", "D-3", "A#2", "...", "E-3", "E-3", "...", "C#3", "A-2", "..."], step=2)
    p.put(48, 0, "D-1", BASS)
    p.put(48, 2, "D-2", PAD, 0, 0x37)
    p.put(48, 1, "D-3", LEAD, 0xC, 0x18)
    return p


def module():
    patterns = []
    for make, speed in ((intro, 6), (waiting, 6), (after_attention, 6), (accepted, 5), (attention, 4)):
        p = make()
        p.effect(0, 3, 0xF, speed)              # each position sets its own speed
        patterns.append(p)
    out = bytearray(b"shell tune".ljust(20, b"\0"))
    for i in range(31):
        if i < len(SAMPLES):
            name, data, volume = SAMPLES[i]
            record = name.encode().ljust(22, b"\0") + len(data).to_bytes(2, "big") + bytes([0, volume])
            record += b"\0\0\0\0"
        else:
            record = bytes(30)
        out += record
    order = list(range(len(patterns)))
    out += bytes([len(order), 0]) + bytes(order).ljust(128, b"\0") + b"HIT4"
    for p in patterns:
        out += p.data()
    for _, data, _ in SAMPLES:
        out += data
    if MODULE_ADDRESS + len(out) > MODULE_LIMIT:
        raise SystemExit("shell_tune: the module is %d bytes, more than its %d" %
                         (len(out), MODULE_LIMIT - MODULE_ADDRESS))
    return bytes(out)


def listing(data):
    lines = ["# Written by shell_tune.py: the boot shell's tracker module, %d bytes." % len(data),
             '        .include "bios.inc"',
             "        shell_data shell_module, 0x%08X, 0x%08X" % (MODULE_ADDRESS, MODULE_ADDRESS + len(data))]
    for i in range(0, len(data), 16):
        lines.append("        .byte   " + ", ".join("0x%02X" % b for b in data[i:i + 16]))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    text = listing(module())
    temporary = args.output + ".tmp"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
