// The event ring's record written in place, for a caller on the hot path (an interrupt's delivery) that
// would otherwise pay a call for a few stores. event_ring_record_aux is the same record out of line.
#pragma once

#include "core/diag_rings.h"
#include "core/guest_position.h"
#include "core/service_overlays.h"
#include "psx_cycles.h"
#include "psx_guest_position.h"
#include "psx_interp_status.h"
#include "psx_memory_map.h"

extern EventRingRecord g_event_ring[kEventRingEntries];
extern u64 g_event_ring_seq;

// One record, with the overlay in progress already asked for.
[[gnu::always_inline]] inline void event_ring_write(u16 kind, u8 detail, u32 aux, u32 ovl)
{
    const u64 s = g_event_ring_seq++;
    EventRingRecord& e = g_event_ring[s & (kEventRingEntries - 1)];
    e.seq = s;
    e.cycle = psx_get_cycle_count();
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ovl = ovl;
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = aux;
    e.kind = kind;
    e.mode = ovl ? 2 : g_dirty_interp_active ? 3 : 1;
    e.detail = detail;
}

// The record with the overlay loader asked, out of line, so that the common case keeps no registers
// across a call.
void event_ring_write_asking_overlays(u16 kind, u8 detail, u32 aux);

// event_ring_record_aux in place: with no overlay loader to ask, the record is written with no call.
[[gnu::always_inline]] inline void event_ring_record_in_place(u16 kind, u8 detail, u32 aux)
{
    if (!debug_histories_on())
        return;
    if (g_core_service_overlays.inprogress)
        event_ring_write_asking_overlays(kind, detail, aux);
    else
        event_ring_write(kind, detail, aux, 0);
}
