// The interrupt check, the guest's yield point: brings the devices up to date, gives the host its
// polls, performs a deferred thread switch and delivers a pending, enabled interrupt as a guest
// exception. The handler runs as a nested dispatch; its RFE (or a kernel context restore) escapes back
// here with longjmp, and the check reconciles registers and next PC so the interrupted code goes on.
#pragma once

#include "core/cycles.h"
#include "core/dispatcher.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "devices/host_polls.h"
#include "psx_cpu.h"
#include "psx_interrupt_check.h"
#include "psx_memory_map.h"

extern u8 in_exception;  // 1 while an exception entered here is running
extern i32 exception_nest_depth;
extern u64 exception_entries_total;
extern u64 exception_reentry_blocks;
extern u64 g_irq_deliver_count;

static inline u8 psx_get_in_exception() { return in_exception; }

void psx_check_interrupts(CPUState* cpu);

// What the quick check's countdown stands on besides the devices' registers; the full check keeps them.
extern u8 g_psx_defer_switch_pending;  // a thread switch waits for the next dispatchable check
// The checks that found nothing to take (every 16,384th polls the host) and the quick checks that found
// interrupts pending but masked off in SR or nothing pending, as the full check's fast paths count them.
// The quick check only counts down g_psx_irq_quick_left and counts the masked ones, so these hold the
// counts up to the last refresh; the ones since follow from how far the countdown went.
extern i32 g_psx_irq_fast_counted;
extern u64 g_psx_irq_quick_none_counted;
extern u64 g_psx_irq_quick_sr_given;  // g_psx_irq_quick_sr at the last refresh

// Nonzero while only the full check may answer: an exception entered here runs, a thread switch or a
// savestate waits, lockstep recording is suppressed, guest time is frozen, a tool watches every check or
// precise slices are on (so that generated code answered by the quick check may skip the slice gate).
// Kept up to date by psx_irq_check_special_refresh wherever one of those changes.
extern u32 g_psx_irq_check_special;
extern u32 g_psx_irq_quick_left_given;  // the countdown as the last refresh set it
// The quick checks since the last refresh, all and the masked ones.
[[gnu::always_inline]] static inline u32 psx_irq_quick_since()
{
    return g_psx_irq_quick_left_given - g_psx_irq_quick_left;
}
[[gnu::always_inline]] static inline u64 psx_irq_quick_sr_since()
{
    return g_psx_irq_quick_sr - g_psx_irq_quick_sr_given;
}
[[gnu::always_inline]] static inline i32 psx_irq_fast_maintenance()
{
    return g_psx_irq_fast_counted + static_cast<i32>(psx_irq_quick_since());
}
[[gnu::always_inline]] static inline u64 psx_irq_quick_none()
{
    return g_psx_irq_quick_none_counted + psx_irq_quick_since() - psx_irq_quick_sr_since();
}

[[gnu::always_inline]] static inline void psx_irq_check_special_refresh()
{
    g_psx_irq_fast_counted = psx_irq_fast_maintenance();
    g_psx_irq_quick_none_counted = psx_irq_quick_none();
    g_psx_irq_quick_sr_given = g_psx_irq_quick_sr;
    g_psx_irq_check_special =
        static_cast<u32>(in_exception | g_psx_defer_switch_pending | g_psx_savestate_pending | g_ls_suppress_record |
                         g_psx_guest_time_frozen | g_psx_irq_checks_watched | g_psx_precise_slice);
    g_psx_irq_quick_left =
        g_psx_irq_check_special != 0 ? 0 : 0x3FFFu - (static_cast<u32>(g_psx_irq_fast_counted) & 0x3FFFu);
    g_psx_irq_quick_left_given = g_psx_irq_quick_left;
}
// Sets the count of checks that found nothing to take (the quick ones since the last refresh included)
// and refreshes the countdown to the next 16,384th.
void psx_irq_fast_maintenance_set(i32 count);

void psx_irq_arm_compiled_resume_pc(u32 address);
void psx_irq_clear_resume_latches();

// The check, asked after every dispatch, tests the pending RFE escape in place and takes it out of line.
void psx_rfe_escape_take(CPUState* cpu);
inline void psx_rfe_escape_check(CPUState* cpu)
{
    if (g_rfe_escape_pending)
        psx_rfe_escape_take(cpu);
}
[[noreturn]] void psx_exception_longjmp();
void psx_exception_set_escape_reason(u32 reason);
void psx_exception_clear_rfe_pending();
// The escape state of the running exception, for the recorders: an RFE escape pending, and its reason.
int psx_rfe_escape_pending();
u32 psx_exception_escape_reason();

u64 psx_exception_setjmp_epoch();
u32 psx_last_irq_check_pc();
u32 psx_compiled_irq_resume_pc();
u64 psx_last_irq_check_cycle();
u64 psx_interrupt_total_checks();
i32 psx_interrupt_fast_maintenance();
int defer_switch_enabled();

void interrupts_init();
void interrupts_resync_after_restore();
