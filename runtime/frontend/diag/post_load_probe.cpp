/*
 * Samples the emulator at the end of each pump for a limited number of VBlanks and prints the
 * changes since the previous sample to standard error. Arming sets the countdown and takes the
 * first baseline; each later call subtracts that baseline from fresh counters, then replaces it.
 * VBlanks without GP0 words build up a stall run and two PC histograms, which are dumped and
 * cleared when words arrive again or the countdown ends. All state is plain static data without
 * locks, so arming and sampling must happen on one thread.
 */
#include "frontend/diag/post_load_probe.h"

#include <cstdio>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/guest_position.h"
#include "core/mmio.h"
#include "debug/debug_server.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "frontend/input/sdl_adapter.h"
#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer_coherence.h"
#include "overlays/overlay_loader.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"

namespace {

constexpr int kPcSlots = 8;
constexpr int kPrintFirst = 32;
constexpr int kPrintEvery = 15;

typedef unsigned long long ull;

// Holds the first eight distinct PCs in order of arrival, not the eight most frequent; a ninth is
// dropped, while PCs already listed keep counting.
struct PcHistogram {
    u32 pc[kPcSlots];
    u32 count[kPcSlots];
    int n;
};

// The counters the probe reports as differences from the previous line.
struct Counters {
    u64 gp0, vb_raise, vb_deliver, vb_ack, dirty_blocks, dirty_insns, dirty_pumps;
    u64 host_ms;
};

// VBlanks left to sample; 0 means disarmed.
int s_post_load_probe_left = 0;
int s_post_load_probe_i = 0;
u64 s_post_load_probe_swap_tot = 0, s_post_load_probe_skip_tot = 0, s_post_load_probe_dirty_tot = 0,
    s_post_load_probe_gp0_tot = 0;
// Counters at arming or at the previous sample, the base for every difference printed.
Counters s_prev;
bool s_post_load_probe_in_stall = false;
int s_post_load_probe_stall_run = 0;
PcHistogram s_stall_pc, s_live_pc;

Counters read_counters()
{
    // Filled by position, so this list must keep the order in which Counters declares its fields.
    return Counters{gp0_write_count,        g_vblank_raise_count,  g_irq_deliver_count, g_vblank_ack_count,
                    g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_pump_count,  psx_sdl_ticks_ms()};
}

void histogram_add(PcHistogram& h, u32 pc)
{
    for (int i = 0; i < h.n; ++i)
        if (h.pc[i] == pc) {
            // Stops at the largest u32 instead of wrapping to 0, which would make the busiest PC
            // look unused.
            if (h.count[i] != 0xFFFFFFFFu)
                ++h.count[i];
            return;
        }
    if (h.n < kPcSlots) {
        h.pc[h.n] = pc;
        h.count[h.n] = 1;
        ++h.n;
    }
}

void histogram_dump(const PcHistogram& h, const char* kind, const char* label)
{
    if (h.n == 0)
        return;
    // A null label is printed as empty text, because passing null to %s is undefined.
    std::fprintf(stderr, "post_load_probe %s (%s):", kind, label ? label : "");
    // The two escaped bytes are the UTF-8 multiplication sign between the PC and its count.
    for (int i = 0; i < h.n; ++i)
        std::fprintf(stderr, " 0x%08X\xC3\x97%u", h.pc[i], h.count[i]);
    std::fprintf(stderr, "\n");
}

void clear_stall()
{
    s_post_load_probe_in_stall = false;
    s_post_load_probe_stall_run = 0;
    s_stall_pc = PcHistogram{};
    s_live_pc = PcHistogram{};
}

}  // namespace

void post_load_probe_arm()
{
    // Arming again during a run restarts the full countdown and drops the totals and stall
    // gathered so far.
    s_post_load_probe_left = POST_LOAD_PROBE_VBLANKS;
    s_post_load_probe_i = 0;
    s_post_load_probe_swap_tot = s_post_load_probe_skip_tot = s_post_load_probe_dirty_tot = 0;
    s_post_load_probe_gp0_tot = 0;
    s_prev = read_counters();
    clear_stall();
}

int post_load_probe_remaining() { return s_post_load_probe_left; }

void post_load_probe_stall_pc_dump(const char* label) { histogram_dump(s_stall_pc, "stall_pcs", label); }
void post_load_probe_live_pc_dump(const char* label) { histogram_dump(s_live_pc, "live_pcs", label); }

void post_load_probe_frame_end(int turbo, int presented)
{
    if (s_post_load_probe_left == 0)
        return;
    --s_post_load_probe_left;
    const int line = ++s_post_load_probe_i;

    u64 skipped = 0, swaps = 0, dirty_marks = 0;
    i32 forced = 0;
    // The results are added to the totals below, so each call has to yield the amounts since the
    // one before, not running counts.
    g_renderer_coherence->present_probe_take(&skipped, &swaps, &dirty_marks, &forced);
    s_post_load_probe_swap_tot += swaps;
    s_post_load_probe_skip_tot += skipped;
    s_post_load_probe_dirty_tot += dirty_marks;
    const Counters now = read_counters();
    // This is a reference, so s_prev must stay unchanged until the line has been printed.
    const Counters& was = s_prev;
    // Unsigned subtraction gives the right difference even if the counter wrapped between two
    // samples.
    const u64 gp0 = now.gp0 - was.gp0;
    s_post_load_probe_gp0_tot += gp0;

    const CPUState* cpu = debug_cpu_ptr;
    // Without a CPU state the registers print as 0. Register 31 is the MIPS return address.
    const u32 live = cpu ? cpu->next_pc : 0, ra = cpu ? cpu->gpr[31] : 0;
    const u32 sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0, cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    // The interrupt check's PC and the compiled resume PC are not exported by their owners yet.
    const u32 irq_pc = 0, resume = 0;
    const u32 func = g_debug_current_func_addr;

    // The amount of GP0 traffic alone decides this; a frame can be presented and still count as
    // stalled.
    const bool stalled = gp0 == 0;
    if (stalled) {
        s_post_load_probe_in_stall = true;
        ++s_post_load_probe_stall_run;
        histogram_add(s_stall_pc, irq_pc ? irq_pc : resume);
        histogram_add(s_live_pc, live);
    } else if (s_post_load_probe_in_stall) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     line, s_post_load_probe_stall_run, irq_pc, resume, func, live, ra, g_call_unit_depth,
                     static_cast<int>(g_psx_dispatch_depth));
        // The dumps read the histograms, so they must come before clear_stall.
        post_load_probe_stall_pc_dump("end");
        post_load_probe_live_pc_dump("end");
        clear_stall();
    }

    const bool last = s_post_load_probe_left == 0;
    if (line <= kPrintFirst || line % kPrintEvery == 0 || stalled || last) {
        // The display and CD-ROM state is gathered only for lines that are printed.
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        const int rect_dirty = g_renderer_coherence->present_rect_dirty(info.x, info.y, info.width, info.height);
        CdromDebugRecord cd;
        cdrom_debug_snapshot(&cd);
        // Arguments pair with the format by position, and the casts and the u and ull suffixes
        // give each the width its specifier reads. Adding or removing a field means changing both
        // lists together, since a mismatch is undefined behaviour. The iec and im2 fields are bits
        // 0 and 10 of SR, so 0x401 prints 1 for both.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
            "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
            "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
            "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) "
            "idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
            line, live, ra, irq_pc, resume, func, g_debug_last_store_pc, 0u, g_call_unit_depth,
            static_cast<int>(g_psx_dispatch_depth), turbo, presented, ull(swaps), ull(skipped), ull(dirty_marks),
            forced, rect_dirty, static_cast<unsigned>(info.width), static_cast<unsigned>(info.height),
            static_cast<unsigned>(info.x), static_cast<unsigned>(info.y), info.blanked, info.depth24, ull(gp0),
            cd.second_active, cd.second_cmd, cd.cycles_to_second, cd.reading, cd.read_delay, cdrom_xa_stream_active(),
            cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(), static_cast<int>(in_exception),
            0, i_stat, i_mask, ull(now.vb_raise - was.vb_raise), ull(now.vb_deliver - was.vb_deliver),
            ull(now.vb_ack - was.vb_ack), 0u, 0, 0, ull(now.dirty_blocks - was.dirty_blocks),
            ull(now.dirty_insns - was.dirty_insns), ull(now.dirty_pumps - was.dirty_pumps), 0ull, sr, sr & 1,
            (sr >> 10) & 1, cause, ull(psx_cycle_count), static_cast<double>(now.host_ms - was.host_ms), 0ull, 0ull,
            0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0u, 0ull, 0ull, 0ull, 0ull, 0ull);
    }
    // Replaced on unprinted VBlanks too, so a printed line covers one VBlank rather than the whole
    // gap since the last printed one.
    s_prev = now;

    if (last) {
        // A stall still open at the end would otherwise go unreported, because the next call
        // returns at once with the countdown at 0.
        if (s_post_load_probe_in_stall) {
            post_load_probe_stall_pc_dump("done-still-stalled");
            post_load_probe_live_pc_dump("done-still-stalled");
        }
        clear_stall();
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     line, ull(s_post_load_probe_swap_tot), ull(s_post_load_probe_skip_tot),
                     ull(s_post_load_probe_dirty_tot), ull(s_post_load_probe_gp0_tot));
    }
}
