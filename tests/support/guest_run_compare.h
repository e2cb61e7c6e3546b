// Comparing two runs of one guest program on fresh consoles (the interpreter's and a compiled one's):
// where each ended (registers, HI/LO, RAM, the guest clock) and the interrupt checks on the way.
#pragma once

#include <vector>

#include "psx_cpu.h"
#include "support/check_recorder.h"

class CodegenMachine;

struct GuestRunEnd {
    CPUState cpu;
    std::vector<u8> ram;
    u64 cycles;
    std::vector<CheckRecord> checks;
};

// The machine's state now, with the checks recorded during the run.
GuestRunEnd guest_run_end(const CodegenMachine& m, std::vector<CheckRecord> checks = {});
// Registers, HI, LO, the cycle count and every byte of RAM agree (and next_pc, when `next_pc` is set).
void expect_same_end(const GuestRunEnd& interp, const GuestRunEnd& compiled, bool next_pc = true);
// The program's own checks agree in place, cycle and registers: not its handler's (a compiled handler
// checks at its return jump, where the interpreter has already escaped on the RFE), and not those at the
// caller once it has returned (the dispatcher and the interpreter each add their own there).
void expect_same_checks(const GuestRunEnd& interp, const GuestRunEnd& compiled);
// codegen_mix's op_add: its addu v0, a0, a1 written as addu v0, a1, a0, the same result from other words.
void rewrite_op_add(CodegenMachine& m);
