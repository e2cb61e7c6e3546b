// Precise slices: compiled game code checks interrupts only at block ends, so an interrupt raised inside
// a block would be taken late. With the precise mode on, a compiled block of the game text near a device
// event runs in the interpreter instead, with an interrupt check before each instruction until one has
// run; the dispatcher then resumes compiled code where the slice stopped.
#pragma once

#include "psx_cpu.h"
#include "psx_precise_slice.h"

// 1 while a slice runs; calls are interpreted then, and the load shortcuts stand back.
extern int g_precise_mode;

// Slices run, interrupt checks made inside them, and the last slice's record.
extern u64 g_slice_fired, g_slice_irq_taken;
extern u32 g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed,
    g_slice_last_istat, g_slice_last_imask, g_slice_last_sr, g_slice_entry_deliverable;
// Exit reasons: 1 the PC left plain game text, 2 an unsupported instruction, 3 a bail request, 4 200,000
// instructions. `want` is 1 when the dispatcher must dispatch the exit PC.
extern u32 g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty,
    g_slice_exit_in_text, g_slice_exit_want;
