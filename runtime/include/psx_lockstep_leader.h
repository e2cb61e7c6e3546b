// The lockstep recorder's leader hook, which code generated with lockstep hooks calls at every block
// start, for the tests that check generated code against the interpreter.
#pragma once

#include "psx_cpu.h"

// The leader hook that code built with lockstep hooks calls at every block start.
void ls_at_leader(u32 block_pc, const CPUState* ctx);
