// The interrupt-context ring's writes, made in place in the delivery: a record opens at the exception's
// entry (the cause registers with SR as it was before the exception, time and guest position, the chosen
// return address) and closes at its exit, which adds the exception's time to its source's totals. The
// sequence number the open returns names the record afterwards. In place, the delivery hands them what it
// holds in registers, with no call and no frame of their own.
#pragma once

#include "core/frame_count.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/interrupt_diag.h"
#include "psx_cycles.h"

inline IrqContextRecord& irqctx_slot(u64 seq) { return g_irqctx_ring[seq & (IRQCTX_RING_SIZE - 1)]; }

// The lowest I_STAT bit of `pending` (pending and enabled at entry); 11 when none was (a software interrupt).
inline u8 irqctx_exception_source(u32 pending)
{
    pending &= 0x7FF;
    return pending ? static_cast<u8>(__builtin_ctz(pending)) : 11;
}

// What the delivery keeps of its record from the open to the close: the record's sequence number and
// the exception's source, for the per-source totals.
struct IrqContextOpen {
    u64 seq;
    u8 source;
};

[[gnu::always_inline]] inline IrqContextOpen irqctx_open(const CPUState* cpu, u32 entry_sr, u32 resume_candidate,
                                                         u32 epc)
{
    enum { kV0 = 2, kV1 = 3, kSp = 29, kRa = 31 };
    // The one call first, so that nothing read for the record is kept across it.
    const u32 cdrom_dma_active = dma_cdrom_transfer_active() ? 1u : 0u;
    const u64 seq = g_irqctx_seq++;
    const u32 pending = i_stat & i_mask;
    // Written whole in one go, the exit's fields as zeros, so that nothing of the record the slot held
    // before stays, and the interrupted code's registers once, here; the probe is read from RAM itself, so
    // that the diagnostic read never shows in lockstep or data-shard traces.
    irqctx_slot(seq) = IrqContextRecord{.seq = seq,
                                        .entry_cycle = psx_get_cycle_count(),
                                        .frame = static_cast<u32>(s_frame_count),
                                        .i_stat = i_stat,
                                        .i_mask = i_mask,
                                        .sr = entry_sr,
                                        .probe = psx_ram_word(IRQCTX_PROBE_ADDRESS),
                                        .cdrom_dma_active = cdrom_dma_active,
                                        .vblank_pending = pending & 1,
                                        .dma_depth = static_cast<u32>(g_dma_exec_depth),
                                        .resume_candidate = resume_candidate,
                                        .epc = epc,
                                        .exit_pc = 0,
                                        .escape_reason = 0,
                                        .same_thread_restore = 0,
                                        .restored = 0,
                                        .v0_exit = 0,
                                        .v0_entry = cpu->gpr[kV0],
                                        .v1_exit = 0,
                                        .v1_entry = cpu->gpr[kV1],
                                        .ra_exit = 0,
                                        .ra_entry = cpu->gpr[kRa],
                                        .restore_escapes = 0,
                                        .sp_entry = cpu->gpr[kSp],
                                        .pump_site = g_cosim_dirty_pump_site,
                                        .exit_cycle = 0};
    return {seq, irqctx_exception_source(pending)};
}

// The exit at cycle `now`: v0, v1 and ra as the handler left them.
[[gnu::always_inline]] inline void irqctx_close(IrqContextOpen open, u64 now, const CPUState* cpu, u32 reason,
                                                u32 same_thread_restore, u32 restored)
{
    enum { kV0 = 2, kV1 = 3, kRa = 31 };
    const u64 seq = open.seq;
    IrqContextRecord& r = irqctx_slot(seq);
    const u64 spent = r.seq == seq && now >= r.entry_cycle ? now - r.entry_cycle : 0;
    g_exc_cycles_total += spent;
    g_exc_exits_total++;
    g_exc_src_deliveries[open.source]++;
    g_exc_src_cycles[open.source] += spent;
    if (r.seq != seq)
        return;  // the ring went round while this exception ran
    r.exit_pc = cpu->next_pc;
    r.escape_reason = reason;
    r.same_thread_restore = same_thread_restore;
    r.restored = restored;
    r.v0_exit = cpu->gpr[kV0];
    r.v1_exit = cpu->gpr[kV1];
    r.ra_exit = cpu->gpr[kRa];
    r.exit_cycle = now;
}
