/*
 * Each tick flips the field, latches the frame's figures and raises the interrupt, then runs the
 * front end's callback or, under netplay, marks it owed. The flush runs an owed callback later,
 * outside exceptions and when netplay has no reason to hold it. The debt is a flag, not a count,
 * so several ticks before a flush end in one callback.
 */
#include "gpu/vblank.h"

#include "core/interrupt_state.h"
#include "core/netplay_queries.h"
#include "core/service_framegen.h"
#include "core/service_mods.h"
#include "devices/interrupts.h"
#include "devices/memcard_protocol.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"

static void (*vblank_callback)() = nullptr;
static u8 s_present_pending = 0;
static u8 s_flushing_present = 0;

namespace {

// Guest locations at which a netplay frame must not be presented.
constexpr u32 kUnsafePresentPc[2] = {0x8006CD54, 0x800768C8};

bool unsafe_pc(u32 pc) { return pc == kUnsafePresentPc[0] || pc == kUnsafePresentPc[1]; }

// The first non-zero address of the three sources decides; when all are 0 the present is allowed.
bool netplay_location_allows_present()
{
    u32 pc = psx_compiled_irq_resume_pc();
    if (pc == 0)
        pc = psx_last_irq_check_pc();
    if (pc == 0)
        pc = netplay_query_sticky_bb_pc();
    return !unsafe_pc(pc);
}

}  // namespace

void gpu_vblank_tick()
{
    lcf ^= 1;
    core_service_gpu_timeline_note(GPU_TL_VBLANK, static_cast<u32>(lcf), 0);
    if (vertical_interlace)
        interlace_field = 1 - lcf;
    gpu_status_changed();
    gpu_depth24_vblank();
    split_trace_vblank();
    gpustat_poll_count = 0;
    // A frame without samples leaves the previous figures in place.
    if (g_doff_cnt_cur != 0) {
        g_doff_min_last = g_doff_min_cur;
        g_doff_max_last = g_doff_max_cur;
        g_doff_cnt_last = g_doff_cnt_cur;
        g_doff_cnt_cur = 0;
    }
    core_service_mod_on_vblank();
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    if (!vblank_callback)
        return;
    if (netplay_query_active())
        s_present_pending = 1;
    else
        vblank_callback();
}

void gpu_set_vblank_callback(void (*callback)()) { vblank_callback = callback; }

void gpu_vblank_flush_present()
{
    if (s_flushing_present || !s_present_pending || psx_get_in_exception())
        return;
    const bool netplay = netplay_query_active() != 0;
    if (netplay && (sio_hold_present_for_card() || !netplay_location_allows_present()))
        return;
    s_flushing_present = 1;
    // Clearing the flag before the call lets a callback arm it again and get another turn. The
    // hold conditions are not tested again between turns, and the guard makes a nested flush
    // return at once.
    while (s_present_pending) {
        s_present_pending = 0;
        if (void (*callback)() = vblank_callback)
            callback();
    }
    s_flushing_present = 0;
}

void gpu_vblank_clear_deferred_present()
{
    s_present_pending = 0;
    s_flushing_present = 0;
}

// Unlike the clear above, this keeps an owed callback pending.
void gpu_vblank_release_present_flush_guard() { s_flushing_present = 0; }
void gpu_vblank_arm_deferred_present() { s_present_pending = 1; }
int gpu_vblank_present_pending() { return s_present_pending; }
