// The interrupt state that the clock, the bus and the devices read: whether an exception runs, the quick
// check's countdown and what it stands on, and where the last interrupt check was made. The interrupt
// check (execution) keeps it; the machine and the devices only read it and refresh the countdown when a
// switch it stands on changes.
#pragma once

#include "core/cycles.h"
#include "core/execution_hooks.h"
#include "psx_interrupt_check.h"
#include "psx_precise_slice.h"
#include "psx_sampled_word.h"
#include "psx_types.h"

extern PsxSampledWord<u8> in_exception;  // 1 while an exception entered here is running

static inline u8 psx_get_in_exception() { return in_exception; }

// Set while a save or load is outstanding: the interrupt check then polls at its next check rather than at
// its next periodic one. The save states set and clear it.
extern i32 g_psx_savestate_pending;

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
// The refresh for a switch that only stops the quick check (an exception's entry, whose exit refreshes in
// full): the countdown drops to 0, and the checks it had counted since the last refresh stay counted in
// the difference the next refresh folds (psx_irq_quick_since is the same before and after), so no count is
// worked out here.
[[gnu::always_inline]] static inline void psx_irq_check_special_stop()
{
    g_psx_irq_check_special |= 1u;
    g_psx_irq_quick_left_given -= g_psx_irq_quick_left;
    g_psx_irq_quick_left = 0;
}
// Where the last full check was made (a guest address or a generated function's token), the resume point
// an interrupt taken in compiled code armed (0 none), and the cycle of the last check.
extern u32 g_psx_compiled_irq_resume_pc;
inline u32 psx_last_irq_check_pc() { return g_psx_last_irq_check_pc; }
inline u32 psx_compiled_irq_resume_pc() { return g_psx_compiled_irq_resume_pc; }
inline u64 psx_last_irq_check_cycle() { return g_psx_last_irq_check_cycle; }
