"""R3000A decoding: every word is decoded once into an Instr that names its kind, its fields, its
register mask and, for control transfers, its target. Nothing is decoded again when code is emitted."""

# Register roles, as the runtime's scoreboard sees them: 1 = rs, 2 = rt, 4 = rd, 8 = ra (r31).
ROLE_RS, ROLE_RT, ROLE_RD, ROLE_RA = 1, 2, 4, 8

OP_ROLES = [0] * 64
OP_ROLES[1] = ROLE_RS                      # REGIMM; the linking forms add ra
OP_ROLES[3] = ROLE_RA                      # JAL
for _op in (4, 5):
    OP_ROLES[_op] = ROLE_RS | ROLE_RT      # BEQ, BNE
for _op in (6, 7):
    OP_ROLES[_op] = ROLE_RS                # BLEZ, BGTZ
for _op in range(8, 15):
    OP_ROLES[_op] = ROLE_RS | ROLE_RT      # ADDI .. XORI
OP_ROLES[15] = ROLE_RT                     # LUI
for _op in range(32, 39):
    OP_ROLES[_op] = ROLE_RS                # LB .. LWR
for _op in (40, 41, 42, 43, 46):
    OP_ROLES[_op] = ROLE_RS | ROLE_RT      # SB, SH, SWL, SW, SWR

SPECIAL_ROLES = [0] * 64
for _f in (0, 2, 3):
    SPECIAL_ROLES[_f] = ROLE_RT | ROLE_RD              # SLL, SRL, SRA
for _f in (4, 6, 7):
    SPECIAL_ROLES[_f] = ROLE_RS | ROLE_RT | ROLE_RD    # SLLV, SRLV, SRAV
for _f in (8, 9):
    SPECIAL_ROLES[_f] = ROLE_RS | ROLE_RD              # JR, JALR
for _f in (16, 18):
    SPECIAL_ROLES[_f] = ROLE_RD                        # MFHI, MFLO
for _f in (17, 19):
    SPECIAL_ROLES[_f] = ROLE_RS                        # MTHI, MTLO
for _f in range(24, 28):
    SPECIAL_ROLES[_f] = ROLE_RS | ROLE_RT              # MULT .. DIVU
for _f in list(range(32, 40)) + [42, 43]:
    SPECIAL_ROLES[_f] = ROLE_RS | ROLE_RT | ROLE_RD    # ADD .. NOR, SLT, SLTU

# Primary opcodes that no R3000A instruction uses: they raise the reserved-instruction exception.
RESERVED_OPS = frozenset(list(range(0x14, 0x20)) + [0x27, 0x2C, 0x2D, 0x2F, 0x34, 0x35, 0x36, 0x37,
                                                     0x3C, 0x3D, 0x3E, 0x3F])

REG_NAMES = ("zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
             "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra")

# Kinds. A word of kind STEP is translated by its scoreboard step alone.
STEP = "step"
ALU = "alu"            # rd := rs op rt (ADDU SUBU AND OR XOR NOR SLT SLTU)
ALU_TRAP = "alu_trap"  # ADD, SUB: signed overflow traps
ALUI = "alui"          # rt := rs op imm (ADDIU SLTI SLTIU ANDI ORI XORI)
ADDI = "addi"          # ADDI: signed overflow traps
LUI = "lui"
SHIFT = "shift"        # SLL SRL SRA by sa
SHIFTV = "shiftv"      # SLLV SRLV SRAV by rs
MULDIV = "muldiv"      # MULT MULTU DIV DIVU
MFHILO = "mfhilo"      # MFHI MFLO
MTHILO = "mthilo"      # MTHI MTLO
LOAD = "load"          # LB LBU LH LHU LW
LOAD_LR = "load_lr"    # LWL LWR
STORE = "store"        # SB SH SW
STORE_LR = "store_lr"  # SWL SWR
BRANCH = "branch"      # BEQ BNE BLEZ BGTZ BLTZ BGEZ BLTZAL BGEZAL
JUMP = "jump"          # J JAL
JUMP_REG = "jump_reg"  # JR JALR
SYSCALL = "syscall"
BREAK = "break"
MFC0 = "mfc0"
MTC0 = "mtc0"
RFE = "rfe"
COP2_MOVE = "cop2_move"  # MFC2 CFC2 MTC2 CTC2
COP2_CMD = "cop2_cmd"
LWC2 = "lwc2"
SWC2 = "swc2"
RESERVED = "reserved"

CONTROL_KINDS = frozenset((BRANCH, JUMP, JUMP_REG))

_SPECIAL_ALU = {0x21: "addu", 0x23: "subu", 0x24: "and", 0x25: "or", 0x26: "xor", 0x27: "nor", 0x2A: "slt",
                0x2B: "sltu"}
_SPECIAL_SHIFT = {0x00: "sll", 0x02: "srl", 0x03: "sra"}
_SPECIAL_SHIFTV = {0x04: "sllv", 0x06: "srlv", 0x07: "srav"}
_SPECIAL_MULDIV = {0x18: "mult", 0x19: "multu", 0x1A: "div", 0x1B: "divu"}
_IMM_ALU = {0x09: "addiu", 0x0A: "slti", 0x0B: "sltiu", 0x0C: "andi", 0x0D: "ori", 0x0E: "xori"}
_LOADS = {0x20: "lb", 0x21: "lh", 0x23: "lw", 0x24: "lbu", 0x25: "lhu"}
_STORES = {0x28: "sb", 0x29: "sh", 0x2B: "sw"}
_BRANCH_OPS = {0x04: "beq", 0x05: "bne", 0x06: "blez", 0x07: "bgtz"}


class Instr:
    """One decoded word at one guest address (the address at which it runs)."""

    __slots__ = ("addr", "word", "op", "rs", "rt", "rd", "sa", "funct", "imm", "simm", "kind", "name", "mask",
                 "target", "link", "code")

    def __init__(self, addr, word):
        self.addr = addr
        self.word = word
        self.op = word >> 26
        self.rs = (word >> 21) & 31
        self.rt = (word >> 16) & 31
        self.rd = (word >> 11) & 31
        self.sa = (word >> 6) & 31
        self.funct = word & 63
        self.imm = word & 0xFFFF
        self.simm = self.imm - 0x10000 if self.imm & 0x8000 else self.imm
        self.kind = STEP
        self.name = "?"
        self.mask = 0
        self.target = None   # constant target of a branch or jump
        self.link = False    # writes ra (or rd for JALR) with addr + 8
        self.code = 0        # 20-bit code field of SYSCALL and BREAK
        _classify(self)

    @property
    def is_control(self):
        return self.kind in CONTROL_KINDS

    @property
    def is_conditional(self):
        return self.kind == BRANCH

    @property
    def always_taken(self):
        """A branch that cannot fall through: beq of a register with itself, bgez of r0, or a target that
        is its own fall-through. Only its target is ever passed to the interrupt check."""
        if self.kind != BRANCH:
            return False
        if self.target == self.addr + 8 or (self.op == 4 and self.rs == self.rt):
            return True
        return self.op == 1 and self.rs == 0 and self.rt & 1 == 1

    @property
    def never_taken(self):
        """A branch that cannot be taken: bne of a register with itself, or bltz of r0."""
        if self.kind != BRANCH or self.target == self.addr + 8:
            return False
        return (self.op == 5 and self.rs == self.rt) or (self.op == 1 and self.rs == 0 and self.rt & 1 == 0)

    def dest(self):
        """The general register the word writes, or None."""
        k = self.kind
        if k in (ALU, ALU_TRAP, SHIFT, SHIFTV, MFHILO):
            return self.rd
        if k in (ALUI, ADDI, LUI, LOAD, LOAD_LR, MFC0):
            return self.rt
        if k == COP2_MOVE and self.name in ("mfc2", "cfc2"):
            return self.rt
        return None

    def text(self):
        return disassemble(self)


def roles_mask(ins):
    """The scoreboard mask of a word: bit r for every register that fills one of its roles."""
    if ins.op == 0:
        roles = SPECIAL_ROLES[ins.funct]
    else:
        roles = OP_ROLES[ins.op]
        if ins.op == 1 and ((ins.word >> 17) & 15) == 8:
            roles |= ROLE_RA
    mask = 0
    if roles & ROLE_RS:
        mask |= 1 << ins.rs
    if roles & ROLE_RT:
        mask |= 1 << ins.rt
    if roles & ROLE_RD:
        mask |= 1 << ins.rd
    if roles & ROLE_RA:
        mask |= 1 << 31
    return mask


def _classify(ins):
    op, f = ins.op, ins.funct
    ins.mask = roles_mask(ins)
    if op == 0:
        if f in _SPECIAL_ALU:
            ins.kind, ins.name = ALU, _SPECIAL_ALU[f]
        elif f in (0x20, 0x22):
            ins.kind, ins.name = ALU_TRAP, "add" if f == 0x20 else "sub"
        elif f in _SPECIAL_SHIFT:
            ins.kind, ins.name = SHIFT, _SPECIAL_SHIFT[f]
            if ins.word == 0:
                ins.name = "nop"
        elif f in _SPECIAL_SHIFTV:
            ins.kind, ins.name = SHIFTV, _SPECIAL_SHIFTV[f]
        elif f in _SPECIAL_MULDIV:
            ins.kind, ins.name = MULDIV, _SPECIAL_MULDIV[f]
        elif f in (0x10, 0x12):
            ins.kind, ins.name = MFHILO, "mfhi" if f == 0x10 else "mflo"
        elif f in (0x11, 0x13):
            ins.kind, ins.name = MTHILO, "mthi" if f == 0x11 else "mtlo"
        elif f == 0x08:
            ins.kind, ins.name = JUMP_REG, "jr"
        elif f == 0x09:
            ins.kind, ins.name, ins.link = JUMP_REG, "jalr", True
        elif f == 0x0C:
            ins.kind, ins.name, ins.code = SYSCALL, "syscall", (ins.word >> 6) & 0xFFFFF
        elif f == 0x0D:
            ins.kind, ins.name, ins.code = BREAK, "break", (ins.word >> 6) & 0xFFFFF
        else:
            ins.name = "special.%02x" % f  # no effect
        if ins.kind in (ALU, ALU_TRAP, SHIFT, SHIFTV) and ins.rd == 0 and ins.kind != ALU_TRAP:
            ins.kind = STEP  # destination r0: the step alone
    elif op == 1:
        link = ((ins.word >> 17) & 15) == 8
        ins.kind, ins.link = BRANCH, link
        ins.name = ("bgez" if ins.rt & 1 else "bltz") + ("al" if link else "")
        ins.target = (ins.addr + 4 + (ins.simm << 2)) & 0xFFFFFFFF
    elif op in (2, 3):
        ins.kind, ins.name, ins.link = JUMP, "j" if op == 2 else "jal", op == 3
        ins.target = ((ins.addr + 4) & 0xF0000000) | ((ins.word & 0x3FFFFFF) << 2)
    elif op in _BRANCH_OPS:
        ins.kind, ins.name = BRANCH, _BRANCH_OPS[op]
        ins.target = (ins.addr + 4 + (ins.simm << 2)) & 0xFFFFFFFF
    elif op == 0x08:
        ins.kind, ins.name = ADDI, "addi"
    elif op in _IMM_ALU:
        ins.kind, ins.name = ALUI, _IMM_ALU[op]
        if ins.rt == 0:
            ins.kind = STEP
    elif op == 0x0F:
        ins.kind, ins.name = LUI, "lui"
        if ins.rt == 0:
            ins.kind = STEP
    elif op == 0x10:
        _classify_cop0(ins)
    elif op == 0x12:
        _classify_cop2(ins)
    elif op in _LOADS:
        ins.kind, ins.name = LOAD, _LOADS[op]
    elif op in (0x22, 0x26):
        ins.kind, ins.name = LOAD_LR, "lwl" if op == 0x22 else "lwr"
    elif op in _STORES:
        ins.kind, ins.name = STORE, _STORES[op]
    elif op in (0x2A, 0x2E):
        ins.kind, ins.name = STORE_LR, "swl" if op == 0x2A else "swr"
    elif op == 0x32:
        ins.kind, ins.name = LWC2, "lwc2"
    elif op == 0x3A:
        ins.kind, ins.name = SWC2, "swc2"
    elif op in RESERVED_OPS:
        ins.kind, ins.name = RESERVED, "reserved.%02x" % op
    else:
        ins.name = "cop.%02x" % op  # COP1, COP3, LWCz, SWCz: no effect here


def _classify_cop0(ins):
    if ins.rs == 0:
        ins.kind, ins.name = MFC0, "mfc0"
        if ins.rt == 0:
            ins.kind = STEP
    elif ins.rs == 4:
        ins.kind, ins.name = MTC0, "mtc0"
    elif ins.rs == 16 and ins.funct == 16:
        ins.kind, ins.name = RFE, "rfe"
    else:
        ins.name = "cop0.%02x" % ins.rs


def _classify_cop2(ins):
    if ins.rs & 0x10:
        ins.kind, ins.name = COP2_CMD, "cop2"
    elif ins.rs in (0, 2, 4, 6):
        ins.kind, ins.name = COP2_MOVE, {0: "mfc2", 2: "cfc2", 4: "mtc2", 6: "ctc2"}[ins.rs]
    else:
        ins.name = "cop2.%02x" % ins.rs


def disassemble(ins):
    """A short assembler-like text of the word, for the comment beside its translation."""
    r = REG_NAMES
    k, n = ins.kind, ins.name
    if ins.word == 0:
        return "nop"
    if k in (ALU, ALU_TRAP) or (k == STEP and ins.op == 0 and ins.funct in _SPECIAL_ALU):
        return "%s %s,%s,%s" % (n, r[ins.rd], r[ins.rs], r[ins.rt])
    if k == SHIFT or (k == STEP and ins.op == 0 and ins.funct in _SPECIAL_SHIFT):
        return "%s %s,%s,%d" % (n, r[ins.rd], r[ins.rt], ins.sa)
    if k == SHIFTV or (k == STEP and ins.op == 0 and ins.funct in _SPECIAL_SHIFTV):
        return "%s %s,%s,%s" % (n, r[ins.rd], r[ins.rt], r[ins.rs])
    if k in (ALUI, ADDI) or (k == STEP and ins.op in _IMM_ALU):
        imm = ins.simm if n in ("addi", "addiu", "slti", "sltiu") else ins.imm
        return "%s %s,%s,%s" % (n, r[ins.rt], r[ins.rs], imm if imm < 10 else "0x%x" % imm)
    if n == "lui":
        return "lui %s,0x%x" % (r[ins.rt], ins.imm)
    if k == MULDIV:
        return "%s %s,%s" % (n, r[ins.rs], r[ins.rt])
    if k == MFHILO:
        return "%s %s" % (n, r[ins.rd])
    if k == MTHILO:
        return "%s %s" % (n, r[ins.rs])
    if k in (LOAD, LOAD_LR, STORE, STORE_LR):
        return "%s %s,%d(%s)" % (n, r[ins.rt], ins.simm, r[ins.rs])
    if k in (LWC2, SWC2):
        return "%s $%d,%d(%s)" % (n, ins.rt, ins.simm, r[ins.rs])
    if k == BRANCH:
        if ins.op in (4, 5):
            return "%s %s,%s,0x%08x" % (n, r[ins.rs], r[ins.rt], ins.target)
        return "%s %s,0x%08x" % (n, r[ins.rs], ins.target)
    if k == JUMP:
        return "%s 0x%08x" % (n, ins.target)
    if n == "jr":
        return "jr %s" % r[ins.rs]
    if n == "jalr":
        return "jalr %s,%s" % (r[ins.rd], r[ins.rs])
    if k in (SYSCALL, BREAK):
        return "%s 0x%x" % (n, ins.code)
    if k in (MFC0, MTC0) or n in ("mfc0", "mtc0"):
        return "%s %s,$%d" % (n, r[ins.rt], ins.rd)
    if k == COP2_MOVE:
        return "%s %s,$%d" % (n, r[ins.rt], ins.rd)
    if k == COP2_CMD:
        return "cop2 0x%07x" % (ins.word & 0x1FFFFFF)
    return "%s (0x%08x)" % (n, ins.word)
