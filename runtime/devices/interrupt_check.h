// The interrupt check, the guest's yield point: brings the devices up to date, gives the host its
// polls, performs a deferred thread switch and delivers a pending, enabled interrupt as a guest
// exception. The handler runs as a nested dispatch; its RFE (or a kernel context restore) escapes back
// here with longjmp, and the check reconciles registers and next PC so the interrupted code goes on.
#pragma once

#include "psx_cpu.h"

extern u8 in_exception;  // 1 while an exception entered here is running
extern i32 exception_nest_depth;
extern u64 exception_entries_total;
extern u64 exception_reentry_blocks;
extern u64 g_irq_deliver_count;

static inline u8 psx_get_in_exception() { return in_exception; }

void psx_check_interrupts(CPUState* cpu);
// The check with the resume point of its caller (a guest address or a generated function's token).
void psx_check_interrupts_at(CPUState* cpu, u32 resume_pc);
// As psx_check_interrupts_at, skipped when a check already ran at this cycle for this address.
void psx_check_interrupts_dispatch_entry(CPUState* cpu, u32 address);
int psx_interrupts_checked_at_current_cycle(u32 address);
void psx_irq_arm_compiled_resume_pc(u32 address);
void psx_irq_clear_resume_latches();

// Escapes out of a running handler.
void psx_rfe_mark_escape();
void psx_rfe_escape_check(CPUState* cpu);
[[noreturn]] void psx_exception_longjmp();
// Called by generated kernel code that restores a saved context; returns only when no exception runs.
void psx_restore_state_escape();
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
