// The interrupt check, the guest's yield point: brings the devices up to date, gives the host its
// polls, performs a deferred thread switch and delivers a pending, enabled interrupt as a guest
// exception. The handler runs as a nested dispatch; its RFE (or a kernel context restore) escapes back
// here with longjmp, and the check reconciles registers and next PC so the interrupted code goes on.
#pragma once

#include "core/cycles.h"
#include "core/interrupt_state.h"
#include "devices/host_polls.h"
#include "execution/dispatcher.h"
#include "execution/idle_skip.h"
#include "execution/lockstep.h"
#include "psx_cpu.h"
#include "psx_interrupt_check.h"
#include "psx_memory_map.h"

extern i32 exception_nest_depth;
extern u64 exception_entries_total;
extern u64 exception_reentry_blocks;
extern u64 g_irq_deliver_count;

void psx_check_interrupts(CPUState* cpu);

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
// The same escape for the handler's own loop, which `frame` names (the escape frame of the delivery that
// started it): while that is still where the escape would land, the loop returns in place of the jump,
// and 1 says the escape is taken; an escape that lands elsewhere jumps there.
int psx_rfe_escape_take_in(CPUState* cpu, const void* frame);
[[noreturn]] void psx_exception_longjmp();
void psx_exception_set_escape_reason(u32 reason);
void psx_exception_clear_rfe_pending();
// The escape state of the running exception, for the recorders: an RFE escape pending, and its reason.
int psx_rfe_escape_pending();
u32 psx_exception_escape_reason();

u64 psx_exception_setjmp_epoch();
u64 psx_interrupt_total_checks();
i32 psx_interrupt_fast_maintenance();
int defer_switch_enabled();

void interrupts_init();
// After a state load: the check's own bookkeeping starts afresh; the delivery cooldown and the serial
// port's progress are the image's (set by its loader).
void interrupts_resync_after_restore();
// The cooldown after a handler returns, within which the check delivers no interrupt: the cycles left of
// it (0: none), and the same set again. A save state keeps it, so that a pending interrupt is taken where
// the uninterrupted run takes it.
u32 psx_irq_delivery_cooldown_left();
void psx_irq_delivery_cooldown_set(u32 cycles_left);
