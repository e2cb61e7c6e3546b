/*
 * Holds the exception-time totals, the interrupt-context ring and the host-call depth, and decides
 * whether a save state may be taken at a guest address. The delivery's inline open and close fill
 * the ring and the totals; the functions here amend, print or clear the records. The snapshot test
 * combines the host-call depth with the interpreter's pump site and its resume address.
 */
#include "execution/interrupt_diag.h"
#include "execution/interrupt_context_ring.h"

#include <cstdio>

#include "core/cycles.h"
#include "core/frame_count.h"
#include "core/memory.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "platform/zero_pages.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

u64 g_exc_cycles_total = 0, g_exc_exits_total = 0;
u64 g_exc_src_deliveries[IRQ_EXC_SOURCES] = {}, g_exc_src_cycles[IRQ_EXC_SOURCES] = {};

IrqContextRecord g_irqctx_ring[IRQCTX_RING_SIZE];
u64 g_irqctx_seq = 0;

i32 g_snapshot_host_call_depth = 0;

// ---- the interrupt-context ring ----

void irqctx_note_restore_escape(u64 seq)
{
    // Sequence numbers 4096 apart share a slot: 5 and 4101 both land in slot 5, so a late count
    // for 5 must not touch 4101's record.
    IrqContextRecord& r = irqctx_slot(seq);
    if (r.seq == seq)
        r.restore_escapes++;
}

void interrupts_log_last_vblank_irqctx(const char* label)
{
    const u64 ring = IRQCTX_RING_SIZE;
    // Before the ring has filled, the walk stops at record 0 instead of reading slots not yet
    // written.
    const u64 written = g_irqctx_seq < ring ? g_irqctx_seq : ring;
    for (u64 back = 1; back <= written; back++) {
        const IrqContextRecord& r = irqctx_slot(g_irqctx_seq - back);
        if (!r.vblank_pending)
            continue;
        std::fprintf(stderr,
                     "kivrel: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     label ? label : "?", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.entry_cycle), r.restored, r.same_thread_restore, r.escape_reason,
                     r.exit_pc, r.epc, r.v0_exit, r.v0_entry, r.v1_exit, r.v1_entry);
        std::fflush(stderr);
        return;
    }
}

void irqctx_reset()
{
    g_irqctx_seq = 0;
    platform_zero_pages(g_irqctx_ring, sizeof g_irqctx_ring);
}

// ---- snapshot safety ----

void psx_snapshot_host_call_begin() { g_snapshot_host_call_depth++; }

i32 psx_snapshot_host_call_end()
{
    // An end whose begin was wiped by a reset leaves the depth at 0.
    if (g_snapshot_host_call_depth > 0)
        g_snapshot_host_call_depth--;
    return g_snapshot_host_call_depth;
}

void psx_snapshot_host_call_reset() { g_snapshot_host_call_depth = 0; }

int psx_irq_resume_context_snapshot_safe_at(u32 pc)
{
    if (core_service_mod_function_entry_active() || g_snapshot_host_call_depth != 0)
        return 0;
    const u32 site = g_cosim_dirty_pump_site;
    if (site == 0)
        return 1;
    if (in_exception || g_call_unit_depth != 0 || g_psx_dispatch_depth > 1 || pc == 0 || (pc & 3))
        return 0;
    // By pump site: 1-4 and 6 hand the check exactly the address the interpreter goes on at; 5 never
    // does, and 7 and up (the precise slices' own) are not the interpreter's pumps.
    static const u8 kSafeBySite[7] = {0, 1, 1, 1, 1, 0, 1};
    // The site test also keeps the index within the table's 7 entries. The addresses are compared
    // under the physical mask, so the same word seen through another segment matches.
    const u32 safe_pc = g_dirty_safe_resume_pc;
    if (safe_pc == 0 || ((safe_pc ^ pc) & PSX_PHYS_MASK) != 0 || site >= 7)
        return 0;
    return kSafeBySite[site];
}

int psx_irq_resume_context_snapshot_safe() { return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc); }
u32 psx_irq_resume_context_snapshot_site() { return g_cosim_dirty_pump_site; }
u32 psx_irq_resume_context_snapshot_pc() { return g_dirty_safe_resume_pc; }
