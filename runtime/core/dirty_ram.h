// Dirty-RAM dispatch: guest code in RAM without a trustworthy host function runs in the interpreter
// and hands back to compiled code.
#pragma once

#include "core/interpreter.h"
#include "psx_cpu.h"

extern int g_dirty_interp_active;
extern u32 g_exec_phase;
extern u32 g_dirty_safe_resume_pc;
extern u32 g_cosim_dirty_pump_site;
extern u64 g_dirty_ram_insns_run;  // instructions the interpreter executed, everywhere

// The interpreter's per-page maps (one bit per word, 128 bytes a page); code tracking clears them.
extern u32 g_dirty_ram_exec_page_bitmap[64];
extern u32 g_dirty_ram_exec_pc_bitmap[2048 * 32];
extern u32 g_dirty_ram_dispatch_pc_bitmap[2048 * 32];
extern u32 g_dirty_ram_dispatch_seg_bitmap[3][2048 * 32];  // KUSEG, KSEG0, KSEG1

// 1 when it handled the target (the guest continues at next_pc), 0 when the caller must search on.
int dirty_ram_dispatch(CPUState* cpu, u32 target, u32 stop_pc);
// The RAM word at a guest address, mirrors folded; the interpreter fetches from main RAM only.
u32 fetch_word(u32 address);
void dirty_ram_irq_ambient_resync_after_restore();
