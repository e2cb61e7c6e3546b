// The function-entry hook: every address the dispatcher runs passes here. It keeps short rings of recent
// dispatches and stack switches, a large ring of chosen (or all) function entries for crash analysis, and
// notices the moment the game executable has started.
#pragma once

#include "core/cycles.h"
#include "core/device_trace.h"
#include "core/execution_hooks.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "execution/parity_trace.h"
#include "psx_cpu.h"
#include "psx_fntrace_rings.h"
#include "psx_memory_map.h"
#include "psx_types.h"

// Switches between stack regions (sp changing above its low 16 bits), entry k at index k & 511.
struct PsxStackDomainEntry {
    u64 seq, cycle;
    u32 prev_sp, new_sp, target, ra, thread, frame;
};
constexpr u32 kPsxStackDomainEntries = 512;
extern PsxStackDomainEntry g_spdom_ring[kPsxStackDomainEntries];
extern u64 g_spdom_seq;

// What the inline record (fntrace_record) reads besides the switches of other files and the sp of the
// last dispatch: the bail count the record last saw; 1 while the function-entry ring keeps no entry at all
// (no address armed, not all of them, and the environment read); and 1 while besides no game start waits
// to be noticed.
extern u64 g_fntrace_last_flat;
extern int g_fntrace_ring_idle;
extern int g_fntrace_short_only;
// The two short rings at the guest clock now, while armed.
[[gnu::always_inline]] inline void fntrace_record_short_rings(u32 target, u32 sp, u32 ra)
{
    if (g_fntrace_rings_armed)
        fntrace_record_short_rings_at(psx_get_cycle_count(), target, sp, ra);
}
// Arms the two short rings (on = 1) or leaves them as they are from here on (0). Arming starts the stack
// comparison afresh, so the first dispatch after it notes no switch from a stack of long ago.
void fntrace_rings_arm(int on);

// Every dispatched address, before it runs: mod and translation notes, the rings, game-start detection.
// The common case is inline (below); this is the whole record, for a dispatch the inline tests send here.
void fntrace_record_full(CPUState* cpu, u32 target);

// Game start. The entry is the game executable's entry address (0 = unknown); setting it clears the flag.
void fntrace_set_game_range(u32 entry);
// A save-state load brings the flag back (0 or 1, without the start's effects); returns the flag stored.
int fntrace_restore_game_started(int flag);
// Marks the game started when `target` is its entry, or intact compiled game text (the RAM-code dispatcher
// asks too). The first time: the image baseline and low boot scratch are cleared, the drive takes the
// game's speed and the pending boot-state capture is written.
// Asked at every dispatch: the flag and the entry are tested in place, the target out of line.
// Only the entry itself or an address of the text window can start the game, so the shell's dispatches
// before a game ask nothing more.
extern u32 g_fntrace_game_entry_phys;
void fntrace_game_start_test(CPUState* cpu, u32 target);
inline void fntrace_maybe_mark_game_started(CPUState* cpu, u32 target)
{
    if (!g_fntrace_game_started && g_fntrace_game_entry_phys != 0 &&
        ((target & PSX_PHYS_MASK) == g_fntrace_game_entry_phys || psx_game_address_in_text(target)))
        fntrace_game_start_test(cpu, target);
}
// The same effects, unconditionally (once).
void fntrace_mark_game_started(CPUState* cpu);

// What game start asks of the PC side; the front end fills it when the session is built. An empty slot
// does nothing.
struct FntraceGameStartHooks {
    void (*boot_state_capture)(const CPUState* cpu);
};
void fntrace_set_game_start_hooks(const FntraceGameStartHooks* hooks);  // null empties it

// The function-entry ring. Its 150 MiB are zero pages until written; entry k lives at index k & 0x3FFFFF.
struct PsxFnTraceEntry {
    u32 frame, target, ra, a0, a1, a2, a3, s3, sp;
};
constexpr u32 kPsxFnTraceRingEntries = 4194304;
extern PsxFnTraceEntry g_fntrace_ring[kPsxFnTraceRingEntries];
extern u64 g_fntrace_seq;

// Stamps for the trace records: the presented frame, the host cycle, a guest word through the context.
u32 parity_rw_cb(CPUState* cpu, u32 address);

// Stands for fntrace_record_full when it would only write the two short rings and make the game-start
// test: no service hook, parity trace, new bail, ring entry or wild jump to look at. The trace's watch word
// is set whenever a service hook, the parity trace or the ring is (among the other watches of the
// dispatcher's steps), so it stands for their tests; a record it sends the long way for another watch
// writes the same rings there. A game start that waits to be noticed is tested here as the long way tests
// it, after the rings. True when it wrote the rings alone, which changes nothing the guest or the
// interpreter sees.
inline bool fntrace_record(CPUState* cpu, u32 target)
{
    if (g_psx_fntrace_watched || g_psx_bail_flattened != g_fntrace_last_flat || (target & PSX_PHYS_MASK) < 0x40) {
        fntrace_record_full(cpu, target);
        return false;
    }
    fntrace_record_short_rings(target, cpu->gpr[29], cpu->gpr[31]);
    if (g_fntrace_short_only)
        return true;
    fntrace_maybe_mark_game_started(cpu, target);
    return false;
}

// Which entries the ring keeps: the armed addresses (at most 32), or all of them.
void fntrace_arm(u32 address);  // 0xFFFFFFFF: record all; 0: clear the list and the all flag
void fntrace_arm_clear();
u32 fntrace_arm_count();
u32 fntrace_arm_get(u32 index);  // 0 out of range
// Arms from a variable's words: numbers (decimal, 0x hex, leading-0 octal) as fntrace_arm, "all" in any
// case records all; separators are space, tab, CR, LF, ',' and ';'; other words are skipped.
void fntrace_arm_from_env(const char* variable);
void fntrace_clear();  // the ring's sequence back to 0
