// The runtime callback table that overlay and BIOS modules receive, and the entries the loader itself
// provides for it: the probed guest call, the interrupt checks, the cycle charge and the bad-entry report.
#include "overlays/overlay_callbacks.h"

#include "core/interrupt_state.h"
#include "core/load_timing.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "devices/gte.h"
#include "devices/gte_nclip_precise.h"
#include "devices/pgxp.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "execution/instruction_sites.h"
#include "execution/interrupt_check.h"
#include "execution/mixed_calls.h"
#include "execution/precise_slice.h"
#include "execution/scheduler.h"
#include "execution/traps.h"
#include "overlays/overlay_diagnostics.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "psx_cycles.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"
#include "psx_overlay_callbacks.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"
#include "widescreen/ws_tags.h"

i32 g_native_bad_entry = 0;

namespace {

OverlayCallbacks s_callbacks;
u32 s_bad_entry_owner = 0, s_bad_entry_pc = 0;
u64 s_bad_entry_count = 0;

// Out-of-line forms of the helpers that code linked into the program expands in place.
u32 load_word_slow(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    return psx_cyc_load_word_slow(cpu, address, dest, mask);
}
u16 load_half_slow(CPUState* cpu, u32 address, u32 dest, u32 mask)
{
    return psx_cyc_load_half_slow(cpu, address, dest, mask);
}
u8 load_byte(CPUState* cpu, u32 address, u32 dest, u32 mask) { return psx_cyc_load_byte(cpu, address, dest, mask); }
u32 lwc2_read(CPUState* cpu, u32 address) { return psx_cyc_lwc2_read(cpu, address); }

}  // namespace

void overlay_dispatch_call_probed(CPUState* cpu, u32 target, u32 return_pc)
{
    dirty_ram_xprobe_call_note(cpu, target, return_pc, 0);
    const u32 saved_phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(cpu, target, return_pc);
    g_exec_phase = saved_phase;
    dirty_ram_xprobe_call_note(cpu, target, return_pc, 1);
}

namespace {

u32 s_irq_callcount = 0;
u64 s_irq_suppressed = 0;
OverlayCiDiag s_ci_diag = {};
constexpr u32 kSrIecIm2 = 0x401;  // status register: interrupts enabled (IEc) and the hardware line unmasked (IM2)

// The start-up switches that thin out the checks from native code; with none set every check proceeds,
// at the same places as the interpreter's, so both deliver at the same points.
bool irq_check_suppressed()
{
    OverlayLoaderState& s = g_overlay_loader;
    bool suppress = false;
    if (s.irq_suppress)
        suppress = s.irq_rate_limit == 0 || ++s_irq_callcount % s.irq_rate_limit != 0;
    if (!suppress && s.irq_no_cdrom && (i_stat & i_mask) == 4)
        suppress = true;
    if (!suppress && s.irq_budget) {
        const u64 now = psx_get_cycle_count();
        if (s.irq_last_check_cycle && now - s.irq_last_check_cycle < s.irq_budget)
            suppress = true;
        else
            s.irq_last_check_cycle = now;
    }
    if (suppress) {
        s_irq_suppressed++;
        s_ci_diag.suppressed++;
    }
    return suppress;
}

// Every check that is not suppressed goes to the console's check, so native and interpreted runs check
// interrupts at the same points; the counters only say which case that check met. The class is
// decided from what the check sees (after a CD-ROM interrupt was hidden), and a check counted as
// entered that delivered nothing is moved to "not deliverable" afterwards. A delivery may leave the
// check by a non-local unwind and never come back here, which is why the count is taken before it.
template <typename Check>
void check_counted(CPUState* cpu, Check check)
{
    OverlayCiDiag& d = s_ci_diag;
    const bool switch_pending = g_psx_defer_switch_pending != 0;
    const u32 sr = cpu->cop0[PSX_COP0_SR];
    if (g_call_unit_depth > 0) {
        d.unit++;
    } else if (!switch_pending && (i_stat & i_mask) == 0) {
        d.none_pending++;
    } else if (!switch_pending && (sr & kSrIecIm2) != kSrIecIm2) {
        d.status_register++;
    } else {
        d.entered++;
        const u64 delivered = g_irq_deliver_count;
        check();
        if (g_irq_deliver_count == delivered && !(switch_pending && !g_psx_defer_switch_pending)) {
            d.entered--;
            d.not_deliverable++;
        }
        return;
    }
    check();
}

// With CD-ROM deferral on, a pending CD-ROM interrupt is hidden from a check made from native code.
template <typename Check>
void check_deferring_cdrom(CPUState* cpu, Check check)
{
    const bool hide = g_overlay_loader.irq_defer_cdrom && (i_stat & 4);
    if (hide)
        i_stat &= ~4u;
    check_counted(cpu, check);
    if (hide)
        i_stat |= 4u;
}

}  // namespace

void overlay_irq_counters_reset()
{
    s_irq_callcount = 0;
    s_irq_suppressed = 0;
}

u64 overlay_irq_suppressed_count() { return s_irq_suppressed; }

void overlay_loader_get_ci_skip_diag(OverlayCiDiag* out)
{
    if (out)
        *out = s_ci_diag;
}

void overlay_ci_diag_reset() { s_ci_diag = {}; }

void overlay_irq_counters_save(u32* calls, u64* suppressed)
{
    *calls = s_irq_callcount;
    *suppressed = s_irq_suppressed;
}

void overlay_irq_counters_restore(u32 calls, u64 suppressed)
{
    s_irq_callcount = calls;
    s_irq_suppressed = suppressed;
}

void overlay_ci_wrapper(CPUState* cpu)
{
    if (irq_check_suppressed())
        return;
    check_deferring_cdrom(cpu, [&] { psx_check_interrupts(cpu); });
}

// A check that finds nothing to take is answered in place, as the console's own generated code answers it
// at a block end: a compiled poll loop makes one on every pass.
void overlay_ci_at_wrapper(CPUState* cpu, u32 pc)
{
    if (irq_check_suppressed())
        return;
    check_deferring_cdrom(cpu, [&] {
        if (!psx_check_interrupts_flushed_quick(cpu))
            psx_check_interrupts_at(cpu, pc);
    });
}

void overlay_cpu_charge(u32 cycles, u32) { psx_cpu_charge(cycles); }

void psx_native_bad_entry(CPUState*, u32 owner, u32 pc)
{
    g_native_bad_entry = 1;
    s_bad_entry_owner = owner;
    s_bad_entry_pc = pc;
    s_bad_entry_count++;
}

void overlay_loader_bad_entry_stats(u32* owner, u32* pc, u64* count)
{
    if (owner)
        *owner = s_bad_entry_owner;
    if (pc)
        *pc = s_bad_entry_pc;
    if (count)
        *count = s_bad_entry_count;
}

const OverlayCallbacks* overlay_loader_callbacks()
{
    OverlayCallbacks& c = s_callbacks;
    c.overlay_dispatch_call_probed = overlay_dispatch_call_probed;
    c.overlay_ci_wrapper = overlay_ci_wrapper;
    c.overlay_ci_at_wrapper = overlay_ci_at_wrapper;
    c.overlay_cpu_charge = overlay_cpu_charge;
    c.gte_execute = gte_execute;
    c.psx_syscall = psx_syscall;
    c.psx_unknown_dispatch = psx_unknown_dispatch;
    c.unused_7 = nullptr;
    c.psx_restore_state_escape = psx_restore_state_escape;
    c.g_psx_call_bail = &g_psx_call_bail;
    c.g_psx_bail_first = &g_psx_bail_first;
    c.g_psx_bail_resolved = &g_psx_bail_resolved;
    c.psx_ws_backdrop_x = psx_ws_backdrop_x;
    c.psx_ws_x_margin = psx_ws_x_margin;
    c.psx_ws_sprite_tag = psx_ws_sprite_tag;
    c.psx_ws_backdrop_value = psx_ws_backdrop_value;
    c.psx_native_bad_entry = psx_native_bad_entry;
    c.psx_cyc_load_word_slow = load_word_slow;
    c.psx_cyc_load_half_slow = load_half_slow;
    c.psx_cyc_load_byte = load_byte;
    c.psx_cyc_lwc2_read = lwc2_read;
    c.psx_icache_fetch_fn = psx_icache_fetch_fn;
    c.psx_muldiv_set = psx_muldiv_set;
    c.psx_muldiv_stall = psx_muldiv_stall;
    c.psx_mult_latency_s = psx_mult_latency_s;
    c.psx_mult_latency_u = psx_mult_latency_u;
    c.psx_gte_stall = psx_gte_stall;
    c.psx_gte_read = psx_gte_read;
    c.psx_slice_block_impl = psx_slice_block_impl;
    c.gte_read_data = psx_gte_read_data_at;
    c.gte_read_ctrl = psx_gte_read_ctrl_at;
    c.gte_write_data = gte_write_data;
    c.gte_write_ctrl = gte_write_ctrl;
    c.psx_rfe_mark_escape = psx_rfe_mark_escape;
    c.psx_ws_player_x_bound = psx_ws_player_x_bound;
    c.gte_precision_store_word = gte_precision_store_word;
    c.psx_ws_depth_bound = psx_ws_depth_bound;
    c.psx_ws_plane_nx = psx_ws_plane_nx;
    c.psx_ws_xclip_bound = psx_ws_xclip_bound;
    c.psx_ws_cull_keep_result = psx_ws_cull_keep_result;
    c.psx_ws_aspect_cone_result = psx_ws_aspect_cone_result;
    c.psx_ws_angle_widen = psx_ws_angle_widen;
    c.psx_game_text_native_ok = psx_game_text_native_ok;
    c.pgxp_hooks_table = &g_pgxp_hooks_table;
    c.psx_ws_screen_x_bound = psx_ws_screen_x_bound;
    c.psx_mod_function_entry = core_service_mod_function_entry;
    c.g_debug_last_store_pc = &g_debug_last_store_pc;
    c.psx_ws_masked_reject = psx_ws_masked_reject;
    c.psx_ws_nclip_branch = psx_ws_nclip_branch;
    c.psx_ws_cull_scale = psx_ws_cull_scale;
    c.gte_nclip_exact_sign = gte_nclip_exact_sign;
    c.psx_mod_instruction = core_service_mod_instruction;
    c.psx_mod_memory_address = core_service_mod_memory_address;
    c.psx_mod_immediate_select = psx_mod_immediate_select;
    return &s_callbacks;
}
