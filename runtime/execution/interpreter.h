// Interpreter instruction execution: one guest R3000A instruction at a time on a CPUState, charged
// exactly as compiled code charges it. Branch delay slots run as nested instructions; the load delay
// slot is modelled for kernel code (low RAM and the ROM), where the kernel relies on it.
#pragma once

#include "psx_cpu.h"

// The last instruction the interpreter could not execute. Callers clear g_unsupported_seen before
// stepping and test it afterwards; the reason is one of the fixed texts below.
extern u8 g_unsupported_seen;
extern u32 g_unsupported_pc;
extern u32 g_unsupported_insn;
extern const char* g_unsupported_reason;
extern u64 g_dirty_ram_aborts;  // unsupported instructions reported

// Executes `word`, fetched at `pc`. 0: go on sequentially at *out_next (pc + 4). 1: control moved (a
// branch, a jump, an exception, an interrupt taken inside the instruction) or the instruction was
// unsupported; next_pc says where to go. r0 is 0 afterwards.
int exec_one_fetched(CPUState* ctx, u32 pc, u32 word, u32* out_next);
// A straight run (exec_straight): the words from *pc on in one RAM page, run while nothing needs the
// dispatcher's checks between them. How it ended:
enum : int {
    EXEC_STRAIGHT_NONE,        // the first word could not run in it; nothing ran
    EXEC_STRAIGHT_DONE,        // every word that ran was counted as run; *pc is the next word, on the page
    EXEC_STRAIGHT_LAST,        // the last word that ran (*pc, *word, *next, *moved) is left to the caller to count
                               // and follow: it moved control, was unsupported, wrote SR or leaves the page
    EXEC_STRAIGHT_HANDED_OFF,  // a control transfer within the page was counted and followed as the RAM-code
                               // loop follows one, and the overlay loader ran its target: the run ends
};
// Runs the RAM words from *pc on (in the 4 KiB page `page`, physical, which lies above the kernel's 64 KiB
// in every spelling, so no load of it is delayed) one by one as exec_one_fetched would,
// counting each in g_dirty_ram_insns_run and *n, while every one starts in the plain state (no hook, no
// replay, no delayed kernel load), goes on in the page, reaches neither `stop_pc` nor `n_limit`
// instructions and leaves the code generation as it was. A branch or jump to a word of the page goes on
// there, as `follow` allows, when the RAM-code loop would go on there with nothing but its count, its quick
// interrupt check at the target and the dispatch records of a clean text target, which are then made here
// as the loop makes them.
enum : int {
    EXEC_FOLLOW_NONE,        // every transfer goes back to the loop
    EXEC_FOLLOW_DIRTY,       // to dirty code, where the run may not enter compiled code
    EXEC_FOLLOW_CLEAN_TEXT,  // to clean game text, on a page whose every word the loop takes as such, rowless
};
int exec_straight(CPUState* ctx, u32* pc, u32* word, u32* next, int* moved, u32 page, u32 stop_pc, u64* n, u64 n_limit,
                  int follow);
// Fetches the word at `pc` from RAM and executes it as the delay slot of the instruction before it.
// 0 when it ran and the branch takes effect; 1 when it raised an exception (next_pc holds the vector,
// the branch is dropped). A branch or jump there takes its step only: no operand read, no link, no
// transfer.
int exec_delay_slot(CPUState* ctx, u32 pc);

// Nonzero while anything changes how an interpreted instruction runs: a delayed kernel load in flight, or
// a mod, immediate-patch, draw-distance, PGXP or widescreen hook, a lockstep replay, a scaled guest clock,
// or an instruction cache that is not modelled. Kept up to date where those change, by
// interp_special_refresh, so that the interpreter tests one word per instruction.
extern u32 g_interp_special;
void interp_special_refresh();

// Raises the reserved-instruction exception for the instruction last reported unsupported (EPC and BD
// as for any exception of that instruction). next_pc becomes the exception vector.
void exec_raise_unsupported(CPUState* ctx);
// The interrupt check from inside interpreted code. A delayed load still in flight belongs to the
// interrupted code: it is held out of the handler's way and put back afterwards.
void exec_check_interrupts(CPUState* ctx);

// Branches and jumps (REGIMM, J, JAL, BEQ-BGTZ, JR, JALR).
static inline bool exec_word_is_control_transfer(u32 word)
{
    u32 op = word >> 26;
    return (op >= 1 && op <= 7) || (op == 0 && ((word & 0x3F) == 8 || (word & 0x3F) == 9));
}

// MTC0 to SR: the RAM-code loop makes an interrupt check after such a word.
static inline bool exec_word_writes_sr(u32 word) { return (word & 0xFFE0F000u) == 0x40806000u; }

// The scoreboard mask of an instruction that is not a load: one bit per register it names by role.
u32 psx_cyc_dep_res_mask(u32 word);

// The pending delayed load of kernel code. A single record shared by every interpreter stream; each
// run commits it when it ends.
struct DirtyRamLdDelay {
    u32 rt;
    u32 value;
    u32 age;
    u32 armed;
};
// A load in flight sets the interpreter's one word, so where it is clear there is nothing to commit and
// the flush asks no further.
void dirty_ram_ld_delay_commit(CPUState* ctx);
inline void dirty_ram_ld_delay_flush(CPUState* ctx)
{
    if (g_interp_special)
        dirty_ram_ld_delay_commit(ctx);
}
void dirty_ram_ld_delay_discard();
int dirty_ram_ld_delay_pending();
// Copy the pending load out and back (render passes bracket their work with them); null does nothing.
void dirty_ram_ld_delay_save(DirtyRamLdDelay* out);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* in);

// The debugger's stepping interface of the interpreter. This runtime keeps no breakpoints and no
// instruction trace of its own (the debug server works from the dispatch rings instead), so these
// answer "nothing": no step taken, no breakpoint slot (-1), an empty trace.
void interp_init();
int interp_step();
int interp_run();
int interp_hit_breakpoint();
int interp_break_add();
int interp_break_remove();
void interp_break_clear_all();
void interp_trace_enable();
int interp_trace_count();
int interp_trace_get();
