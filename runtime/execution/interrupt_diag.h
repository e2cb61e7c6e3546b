// Interrupt diagnostics and snapshot safety: the interrupt check's counters, a ring of one record per
// delivered exception, the time exceptions take per source, how deep the host is inside guest code it
// called, and whether a save state may be taken where the guest would resume. None of it changes guest
// behaviour.
#pragma once

#include "psx_cpu.h"
#include "psx_types.h"

// ---- the interrupt check's counters ----

// Delivery classes (what psx_interrupt_delivery_needed decided): need-defer, need-irq, skip-none,
// skip-sr, skip-cooldown, skip-nested. Every out pointer may be null.
void psx_interrupt_delivery_diag(u64* need_defer, u64* need_irq, u64* skip_none, u64* skip_sr, u64* skip_cooldown,
                                 u64* skip_nested);
// Check paths: entries, fast masked exits, fast idle exits, full checks, evaluations, deliveries.
void psx_interrupt_check_path_diag(u64* entry, u64* fast_sr, u64* fast_none, u64* total, u64* eval, u64* delivered);
// 1 when a full check would deliver an interrupt or perform a deferred switch (counted by class).
i32 psx_interrupt_delivery_needed(CPUState* cpu);

// The interrupt check's counters as the freeze watchdog samples them.
struct PsxInterruptFreezeDiag {
    u64 total_checks;
    i32 dispatch_count;
    i32 in_exception;
    s64 cooldown;  // cycles left of the post-exception cooldown, 0 when none
    u64 exception_entries, reentry_blocks;
};
void psx_get_freeze_diag(PsxInterruptFreezeDiag* out);
extern u64 g_vblank_deliver_count;  // VBlank interrupts delivered to the guest
extern u64 g_cdrom_deliver_count;
extern u64 g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

// ---- exception time ----

enum : int { IRQ_EXC_SOURCES = 12 };  // I_STAT bits 0..10, then 11 for a software interrupt
extern u64 g_exc_cycles_total, g_exc_exits_total;
extern u64 g_exc_src_deliveries[IRQ_EXC_SOURCES], g_exc_src_cycles[IRQ_EXC_SOURCES];

// ---- the interrupt-context ring ----

struct IrqContextRecord {
    u64 seq;
    u64 entry_cycle;
    u32 frame;
    u32 i_stat, i_mask, sr;
    u32 probe;  // the guest word at IRQCTX_PROBE_ADDRESS
    u32 cdrom_dma_active;
    u32 vblank_pending;
    u32 dma_depth;
    u32 resume_candidate;
    u32 epc;
    u32 exit_pc;
    u32 escape_reason;
    u32 same_thread_restore;
    u32 restored;
    u32 v0_exit, v0_entry, v1_exit, v1_entry, ra_exit, ra_entry;
    u32 restore_escapes;
    u32 sp_entry;
    u32 pump_site;
    u64 exit_cycle;
};
enum : u32 { IRQCTX_RING_SIZE = 4096, IRQCTX_PROBE_ADDRESS = 0x80079D44 };
extern IrqContextRecord g_irqctx_ring[IRQCTX_RING_SIZE];
extern u64 g_irqctx_seq;  // records written

// A record's kernel context restores, counted while its exception runs (the record's open and close are
// the delivery's own, execution/interrupt_context_ring.h).
void irqctx_note_restore_escape(u64 seq);
// Prints the newest record of the ring whose VBlank flag is set (nothing when none is).
void interrupts_log_last_vblank_irqctx(const char* label);
void irqctx_reset();

// ---- snapshot safety ----

// The host calls in progress that a save state must not interrupt; read and put back in place by every
// interrupt's delivery.
extern i32 g_snapshot_host_call_depth;
void psx_snapshot_host_call_begin();
i32 psx_snapshot_host_call_end();  // the new depth; never below 0
void psx_snapshot_host_call_reset();
inline i32 psx_snapshot_host_call_depth() { return g_snapshot_host_call_depth; }
inline void psx_snapshot_host_call_restore(i32 depth) { g_snapshot_host_call_depth = depth; }

// Whether a save state may be taken with the guest resuming at `pc`: never while a mod's guest-function
// call or a host call into guest code runs; always when the interpreter's pump is not the caller;
// otherwise only at pump sites that resume cleanly at exactly that address.
int psx_irq_resume_context_snapshot_safe_at(u32 pc);
int psx_irq_resume_context_snapshot_safe();  // the same at the interpreter's safe resume address
u32 psx_irq_resume_context_snapshot_site();  // the interpreter's pump site, 0 none
u32 psx_irq_resume_context_snapshot_pc();
