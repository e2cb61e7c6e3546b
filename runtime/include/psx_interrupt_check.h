// The interrupt check as generated code makes it: the full check with its resume point, the quick check
// expanded in place where nothing can be taken and the counts it keeps, the check at a dispatch entry,
// and the escapes out of a running handler.
#pragma once

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_idle_skip.h"
#include "psx_interp_status.h"
#include "psx_memory_map.h"

// The check with the resume point of its caller (a guest address or a generated function's token).
void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc);

// The quick checks that found interrupts pending but masked off in SR, counted as the full check's fast
// paths count them.
extern u64 g_psx_irq_quick_sr;
// Set while a tool watches every check (the tests' recorder): then every check is made in full.
extern i32 g_psx_irq_checks_watched;

// The checks the quick check may still answer: 0 while only the full check may answer or when the next
// check is a 16,384th, else the checks up to that one. Set by psx_irq_check_special_refresh, which runs
// wherever either changes, and counted down by the quick check, so that its gate is one word.
extern u32 g_psx_irq_quick_left;

// What `checks` checks the quick path answered count, as the full check's fast paths count them: `masked`,
// the pending interrupts were masked off in SR (else none was pending).
[[gnu::always_inline]] static inline void psx_irq_count_quick(bool masked, u32 checks = 1)
{
    if (masked)
        g_psx_irq_quick_sr += checks;
    g_psx_irq_quick_left -= checks;
}

// The check when nothing can be taken, expanded in place of the out-of-line call: it stands for the full
// check's fast paths (interrupts pending but masked off in SR, or nothing pending and no idle-loop
// watch), which only count and, every 16,384th time, poll the host. True when it counted the check and
// the call is not needed. The cycle batch must be flushed first, so that the devices are up to now.
[[gnu::always_inline]] static inline bool psx_check_interrupts_quick(const CPUState* cpu)
{
    // Stands for testing g_psx_irq_check_special and whether this is the 16,384th check.
    if (g_psx_irq_quick_left == 0)
        return false;
    const u32 sr = cpu->cop0[PSX_COP0_SR];
    const bool masked = (i_stat & i_mask) != 0;
    if (masked) {
        if ((~sr & 0x401u) == 0)
            return false;  // enabled: the full check decides on delivery
    } else if ((cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300u) || g_idle_skip_enabled != 0) {
        return false;
    }
    psx_irq_count_quick(masked);
    return true;
}

// The quick check once more, right after one that answered, with nothing it reads changed since but its
// own count: it answers and counts as that one did, unless that one left no quick check before the full
// check's polls.
[[gnu::always_inline]] static inline bool psx_check_interrupts_quick_again()
{
    if (g_psx_irq_quick_left == 0)
        return false;
    psx_irq_count_quick((i_stat & i_mask) != 0);
    return true;
}

// The interrupt check of generated code at a block end (the batch already flushed).
[[gnu::always_inline]] static inline void psx_gen_check_interrupts(CPUState* cpu, u32 resume_pc)
{
    if (!psx_check_interrupts_quick(cpu))
        psx_check_interrupts_at(cpu, resume_pc);
}
// As psx_check_interrupts_at, skipped when a check already ran at this cycle for this address.
void psx_check_interrupts_dispatch_entry(CPUState* cpu, u32 address);
// The resume point of the last check that the quick check did not answer, whatever it found: a loop that
// spins with interrupts off still makes one every 16,384 passes, so it shows where such a loop is.
extern u32 g_psx_last_check_at_pc;
// Where and at which cycle the last check ran that recorded its resume point.
extern u32 g_psx_last_irq_check_pc;
extern u64 g_psx_last_irq_check_cycle;
// The same with the clock already read, for a caller that reads it for something else as well.
[[gnu::always_inline]] inline int psx_interrupts_checked_at_cycle(u32 address, u64 now)
{
    return g_psx_last_irq_check_cycle == now && ((address ^ g_psx_last_irq_check_pc) & PSX_PHYS_MASK) == 0;
}
[[gnu::always_inline]] inline int psx_interrupts_checked_at_current_cycle(u32 address)
{
    return psx_interrupts_checked_at_cycle(address, psx_get_cycle_count());
}
// The quick check with the batch flushed first, as the full check flushes it: true when it answered.
// With guest time frozen the full check returns before flushing, so it is left to it.
[[gnu::always_inline]] static inline bool psx_check_interrupts_flushed_quick(CPUState* cpu)
{
    if (g_psx_guest_time_frozen)
        return false;
    psx_cyc_batch_flush_owed();
    return psx_check_interrupts_quick(cpu);
}
// The dispatch-entry check short of its full check: true when a check already ran at this cycle for
// this address, or when the flushed quick check answers.
[[gnu::always_inline]] static inline bool psx_check_interrupts_dispatch_entry_answered(CPUState* cpu, u32 address)
{
    return psx_interrupts_checked_at_current_cycle(address) || psx_check_interrupts_flushed_quick(cpu);
}

// Escapes out of a running handler.
void psx_rfe_mark_escape();
// g_rfe_escape_pending (psx_interp_status.h) is set by an RFE that must leave the running handler, until the
// escape is taken.
// Called by generated kernel code that restores a saved context; returns only when no exception runs.
void psx_restore_state_escape();
