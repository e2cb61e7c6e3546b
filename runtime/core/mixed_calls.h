// Calls between interpreted and compiled code: at each JAL and JALR the interpreter executes, whether
// the callee runs natively as a nested host call or goes on in the interpreter; the check that a native
// callee kept the call contract; the host-stack guard that bounds the nesting.
#pragma once

#include "psx_cpu.h"

// The call policy, applied after the link register is written and the delay slot has run. 0: the
// callee ran and returned; go on at *out_next (pc + 8). 1: next_pc says where to go.
int interp_call_policy(CPUState* ctx, u32 pc, u32 target, u32 link_reg, int is_jalr, u32* out_next);
