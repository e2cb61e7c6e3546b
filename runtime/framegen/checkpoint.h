// The checkpoint a render pass runs under: everything guest code, the interpreter and the runtime's
// nesting bookkeeping can change, saved before the pass and put back after it, the hash that shows the
// restore was exact, the guest-cycle watchdog that stops a runaway pass, and the nesting check that finds
// what an aborted pass left behind. Emulation thread only.
#pragma once

#include "psx_types.h"

struct CPUState;

// 1 when saved. 0 with the failure text ("checkpoint_ram", "checkpoint_dma", "checkpoint_gpu") set;
// a failure leaves the previous copy in place. With `reuse` and unchanged sizes only the GPU and GTE
// checkpoints are taken and the previous copy of the rest stands.
int checkpoint_save(CPUState* cpu, int reuse);
// Puts back the last saved copy.
void checkpoint_restore(CPUState* cpu);
// Empty after a success.
const char* checkpoint_failure();
// The RAM bytes the last save copied (0 when it reused the previous copy).
u32 checkpoint_ram_copied();
// Frees the copy buffers (a test's tear-down, or the end of the program).
void checkpoint_free();

// A 64-bit hash of the checkpointed state as it is now; only compared within one run.
u64 state_hash(const CPUState* cpu);

// The guest-cycle limit of one pass: PSX_RENDER_PASS_WATCHDOG (read once) can only lower it.
u64 watchdog_cycles();
// Forgets the variable's reading, so that the next call reads it again (tests).
void watchdog_reread();
// The overrun callback handed to the guest-time freeze.
void watchdog_overrun(u64 limit);

// 1 when the nesting and mode words equal the checkpoint's.
int nesting_balanced();
// Writes what differs from the checkpoint into the abort detail; returns the number of items.
int nesting_describe(i32 saved_cycle_deferral);
