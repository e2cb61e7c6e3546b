"""R3000A encodings for the generator's unit tests: enough of an assembler to write small routines as
word lists, and a flat image of them in a temporary folder."""

import os
import struct
import tempfile

REG = {name: i for i, name in enumerate(
    ("zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
     "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"))}


def r(funct, rs=0, rt=0, rd=0, sa=0):
    return (REG.get(rs, rs) << 21) | (REG.get(rt, rt) << 16) | (REG.get(rd, rd) << 11) | (sa << 6) | funct


def i(op, rs, rt, imm):
    return (op << 26) | (REG.get(rs, rs) << 21) | (REG.get(rt, rt) << 16) | (imm & 0xFFFF)


def j(op, target):
    return (op << 26) | ((target >> 2) & 0x3FFFFFF)


def branch(op, rs, rt, at, target):
    return i(op, rs, rt, (target - at - 4) >> 2)


NOP = 0
def addiu(rt, rs, imm): return i(9, rs, rt, imm)
def addu(rd, rs, rt): return r(0x21, rs, rt, rd)
def lw(rt, off, rs): return i(0x23, rs, rt, off)
def sw(rt, off, rs): return i(0x2B, rs, rt, off)
def lui(rt, imm): return i(0x0F, 0, rt, imm)
def sll(rd, rt, sa): return r(0x00, 0, rt, rd, sa)
def sltiu(rt, rs, imm): return i(0x0B, rs, rt, imm)
def jr(rs): return r(0x08, rs)
def jalr(rd, rs): return r(0x09, rs, 0, rd)
def syscall(code=0): return (code << 6) | 0x0C
def beq(rs, rt, at, target): return branch(4, rs, rt, at, target)
def bne(rs, rt, at, target): return branch(5, rs, rt, at, target)
def jal(target): return j(3, target)
def jmp(target): return j(2, target)


def write_image(folder, words, name="image.bin"):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(struct.pack("<%dI" % len(words), *words))
    return path


class Workspace:
    """A temporary folder for one test's image, entry list and output."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="kivrel-test-")
        self.path = self._dir.name

    def file(self, name, data):
        p = os.path.join(self.path, name)
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(p, mode) as f:
            f.write(data)
        return p

    def close(self):
        self._dir.cleanup()
