// Dirty-RAM dispatch: guest code in RAM without a trustworthy host function (code loaded at run time,
// modified RAM, game text that no longer matches its compiled image) runs in the interpreter, which hands
// control back to compiled code as soon as execution reaches code that may run natively.
#pragma once

#include "core/code_tracking.h"
#include "core/execution_hooks.h"
#include "execution/game_text.h"
#include "execution/interpreter.h"
#include "psx_cpu.h"
#include "psx_interp_status.h"

// The rest of the interpreter's status (psx_interp_status.h), read by the profilers and the reports.
extern u32 g_dirty_interp_chain_target;  // the next PC the last run ended with
extern u32 g_dirty_safe_resume_pc;       // the resume PC while the interpreter calls the interrupt check
extern u32 g_cosim_dirty_pump_site;      // which place called the interrupt check (1-8)
// The RAM-code address the interpreter last dispatched or transferred to, which the debug server's phase
// sampler reads from its own thread (stored and read as one relaxed atomic word).
extern u32 g_dirty_ram_dispatch_pc;

// Per-address statistics of runs, open addressing over 262,144 rows (pc 0 = free).
struct DirtyRamPcEntry {
    u32 pc;  // physical
    u64 dispatches;
    u64 instructions;
    u64 block_entries;
    u32 resident_crc;
    u8 resident_flag;
    u32 entry_ra;
};
enum : u32 { DIRTY_RAM_PC_TABLE_SIZE = 262144 };
extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];

// Sets `bit` of a map's word only when it is clear: the same words run and the same targets are dispatched
// to again and again, and a store into a word already set costs more than the test.
[[gnu::always_inline]] inline void dirty_ram_mark_bit(u32& map_word, u32 bit)
{
    if (!(map_word & bit))
        map_word |= bit;
}

extern u64 g_dirty_ram_blocks_run;
// The interpreted steps (g_dirty_ram_insns_run) whose own address lies in the game text's window.
extern u64 g_dirty_ram_window_insns;
extern u64 g_dirty_window_dispatches;

// One interpreted step at `pc`, counted among all of them and, when its address lies in the text window,
// apart. A run that knows its page holds no word of the window passes `window_page` false and skips the test.
inline void dirty_ram_count_step(u32 pc, bool window_page = true)
{
    g_dirty_ram_insns_run++;
    if (window_page) [[unlikely]]
        g_dirty_ram_window_insns += static_cast<u32>(psx_game_address_in_text(pc));
}
extern u64 g_dirty_ram_guard_yields;
extern u64 g_dirty_ram_native_handoffs;
extern u64 g_dirty_pump_count;
extern u64 g_dirty_pump_max_gap_insns;
extern u64 g_sentinel_reach_dirty;
extern u64 g_dirty_ram_unsupported_midblock;
extern u64 g_pczero_count;

// The last run stopped by an unsupported instruction or by the instruction guard.
extern u32 g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
    g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_pc,
    g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
// The first run that ended with next PC 0.
extern u8 g_pczero_latched, g_pczero_in_exc;
extern u32 g_pczero_addr, g_pczero_ra, g_pczero_async_rfe, g_pczero_dirty_safe;

// Hits of a watched guest address per host frame, with the last 32 closed frames.
struct DirtyRamSiteCounter {
    struct Frame {
        u32 frame;
        u32 count;
        u64 cycle;
    } history[32];
    u64 history_seq;
    u32 cur_count;
    u32 cur_frame;  // 0xFFFFFFFF until the first hit
    u32 max_per_frame;
};
extern DirtyRamSiteCounter g_site_interp, g_site_dd954, g_site_dd264;
void dirty_ram_site_hit(DirtyRamSiteCounter* site);

// 1 when it handled the target: the guest goes on at next_pc (0 ends the dispatch loop). 0 when it does
// not take the target and the caller searches on. `stop_pc` (0 = none) is where the caller wants
// control back: the return address of a dispatched call, or the end of a span.
int dirty_ram_dispatch(CPUState* cpu, u32 target, u32 stop_pc);
// The same, taking a compiled target's row from `hint` while it stands and filling the hint with the
// row it ran otherwise (left as it is when the target does not run compiled).
struct PsxGameRowHint;
int dirty_ram_dispatch_hinted(CPUState* cpu, u32 target, u32 stop_pc, PsxGameRowHint* hint);
// The guest goes on at `pc` where the runtime stopped or moved it, not where it jumped. Marked as a
// dispatch target, such a word would split the function the overlay compile builds around it, and a loop
// cut there would leave module code for the dispatcher on every pass; so the next dispatch there is no
// entry when it goes on with code already running (the instruction guard's yield, the return after a
// system call, a state load), nor, for a move to other code (a handler that returns to another thread,
// a thread resumed from its saved context), when the word has run before: a word that runs for the first
// time there starts code, as a new thread's first word does.
enum DirtyRamResume { DIRTY_RAM_RESUME_GOES_ON, DIRTY_RAM_RESUME_MOVED };
void dirty_ram_note_resume(u32 pc, DirtyRamResume kind);
// For a compiled call made without the loop: 1 when a dispatch of `target` would take the compiled game
// branch straight away and the exit pump of the call before it would not run (its gap high mark is
// kept as that exit keeps it). A target ending in anything else (a site counter, a span, the sentinel,
// a pump) is left to the loop.
int dirty_ram_direct_call_plain(u32 target);
// The next-PC-0 latch of a call that handled `target`, without its count, for a direct call whose
// caller leaves for the loop with what the call left: the caller's own exit counts it.
void dirty_ram_note_zero_return(CPUState* cpu, u32 target);

// The interrupt check on leaving interpreted code at `pc`: 0 when execution goes on at pc (next_pc is
// pc), 1 when an interrupt or a bail redirected it.
int dirty_ram_pump_boundary(CPUState* cpu, u32 pc, u32 site);

// The RAM word at a guest address, mirrors folded; the interpreter fetches from main RAM only.
u32 fetch_word(u32 address);
// For the tests' lockstep checks of compiled BIOS routines: the interpreter also runs (and fetches) code
// in the BIOS ROM, and treats the RAM kernel's window (0x500-0x4B9F) and the boot shell's copy
// (0x30000-0x43D43) the same way, handing every control transfer and call there back to the
// dispatcher, as compiled code does. Off by default. Either way the
// count of entries between the interpreter's idle polls starts again, so that a run's polls do not
// depend on the runs before it.
void dirty_ram_set_rom_code(int on);
// 1 when the interpreter takes on the ROM code at `address` (the switch above is on).
int dirty_ram_rom_code(u32 address);
// Whether a word could be an instruction the interpreter runs (the test a clean address must pass).
int dirty_ram_word_looks_decodable(u32 word);

int dirty_ram_interp_is_active();

// After a boot or a save-state load: the pump gap and the entry poll start again.
void dirty_ram_irq_ambient_resync_after_restore();
// The three site counters as JSON members; returns the length written.
int dirty_ram_re954_json(char* buffer, int size);

// The single instruction-log marker record.
struct DirtyRamInsnLogMarker {
    u64 seq;
    i32 kind;
    i32 value;
    u32 frame;
    u8 tag;
};
extern DirtyRamInsnLogMarker g_dirty_ram_insn_log;
extern u64 g_dirty_ram_insn_log_seq;  // markers written; the record holds the last when above 0

// One-record logs of the last interpreted block and the last control transfer, each with the count of
// records written (the record is valid when the count is above 0). No recorder fills them yet, so they
// stay empty.
struct DirtyRamBlockLogRecord {
    u64 seq;
    u32 target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
};
struct DirtyRamFlowLogRecord {
    u64 seq;
    u32 pc, target, ra, a0, a1, a2, a3, sp, frame;
};
extern DirtyRamBlockLogRecord g_dirty_ram_block_log;
extern u64 g_dirty_ram_block_log_seq;
extern DirtyRamFlowLogRecord g_dirty_ram_flow_log;
extern u64 g_dirty_ram_flow_log_seq;
extern u8 g_insn_log_frozen;
void dirty_ram_log_marker(int kind, int value, char tag);
