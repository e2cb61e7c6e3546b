#include "execution/freeze_state.h"

#include "core/cycles.h"
#include "core/diag_rings.h"
#include "core/guest_position.h"
#include "core/mmio.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/memcard_protocol.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "execution/dirty_ram.h"
#include "execution/dispatch_diag.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "platform/clock.h"
#include "platform/published_copy.h"
#include "psx_dispatch.h"

namespace {

PublishedCopy<FreezeState> s_published;
std::atomic<int> s_publishing{0};

}  // namespace

void freeze_state_capture(FreezeState* out)
{
    FreezeState& s = *out;
    s = {};
    s.published_ns = platform_monotonic_ns();
    s.cycles = psx_get_cycle_count();
    s.cur_fn = g_debug_current_func_addr.load(std::memory_order_relaxed);
    s.store_pc = g_debug_last_store_pc;
    psx_get_freeze_diag(&s.irq);
    int pending = 0, countdown = 0, card_active = 0;
    sio_get_freeze_diag(&pending, &countdown, &s.sio_stat, &s.sio_ctrl, &card_active);
    s.sio_pending = pending;
    s.sio_countdown = countdown;
    s.card_active = card_active;
    s.mc_max_state = sio_get_mc_max_state();
    s.tx_writes = sio_get_tx_writes();
    s.i_stat = i_stat;
    s.i_mask = i_mask;
    timers_get_debug(1, &s.t1_value, &s.t1_target, &s.t1_mode, &s.t1_irqs);
    s.dirty_blocks = g_dirty_ram_blocks_run;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_pump_max_gap = g_dirty_pump_max_gap_insns;
    s.dirty_pump_count = g_dirty_pump_count;
    psx_bail_ledger_top(&s.bail_top_site, &s.bail_top_wild, &s.bail_top_site_sp, &s.bail_top_guest_sp,
                        &s.bail_top_count, &s.bail_unique);
    s.bail_first_site_ra = g_bail_first_site_ra;
    s.bail_first_wild_pc = g_bail_first_wild_pc;
    s.bail_first_frame = g_bail_first_frame;
    s.bail_first_in_exc = g_bail_first_in_exc;
    s.ra_tw_latched = g_ra_tw_latched ? 1 : 0;
    s.ra_tw_site = g_ra_tw_site;
    s.ra_tw_pc = g_ra_tw_pc;
    s.ra_tw_prev_ra = g_ra_tw_prev_ra;
    s.ra_tw_frame = g_ra_tw_frame;
    s.ra_tw_in_exc = g_ra_tw_in_exc;
    s.ra_tw_sp = g_ra_tw_sp;
    s.vblank_raise = g_vblank_raise_count;
    s.vblank_deliver = g_vblank_deliver_count;
    s.vblank_ack = g_vblank_ack_count;
    s.irq_deliver = g_irq_deliver_count;
    s.bail_first = g_psx_bail_first;
    s.bail_resolved = g_psx_bail_resolved;
    s.bail_flattened = g_psx_bail_flattened;
    s.gcp_total = guest_cycle_profile_total();
    s.mdec_age = mdec_color_age_cycles();
    report_cpu_capture(&s.cpu, debug_cpu_ptr.load(std::memory_order_relaxed));
}

void freeze_state_set_publishing(int on) { s_publishing.store(on != 0, std::memory_order_relaxed); }

void freeze_state_publish()
{
    if (!s_publishing.load(std::memory_order_relaxed))
        return;
    FreezeState s;
    freeze_state_capture(&s);
    s_published.publish(s);
}

bool freeze_state_latest(FreezeState* out)
{
    if (s_published.read(out))
        return true;
    freeze_state_none(out);
    return false;
}

void freeze_state_none(FreezeState* out)
{
    *out = {};
    out->mdec_age = -1;
    report_cpu_capture_none(&out->cpu);
}

void freeze_state_forget() { s_published.clear(); }
