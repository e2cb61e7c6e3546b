/*
 * Runs windows as a state machine driven from outside: psx_selfcheck_finish_frame counts frames
 * and moves the phases on, psx_selfcheck_poll takes the state image while armed, and
 * psx_selfcheck_flush_load loads it after a present. Recording fills s_rec. A successful load ends
 * by resuming the guest, so a replay goes on in later finish-frame calls, not after the load
 * returns. Uncounted priming passes come first if set, then three counted ones that compare with
 * s_rec or s_r1. The phase, the image and the counters are file statics that these steps share.
 */
#include "frontend/states/selfcheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/pads.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/idle_skip.h"
#include "execution/interrupt_check.h"
#include "execution/interrupt_diag.h"
#include "execution/lockstep.h"
#include "execution/scheduler.h"
#include "frontend/audio/audio_output.h"
#include "frontend/present/present_route.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_image.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_present.h"
#include "gpu/vblank.h"
#include "netplay/netplay.h"
#include "netplay/netplay_rollback.h"
#include "overlays/overlay_loader.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "spu/spu.h"

namespace {

// The numeric order matters: the phase queries test ranges such as ARMED to REPLAYING. A window
// goes through ARMED and RECORDING once, then through LOAD_WAIT and REPLAYING for each pass, and
// back to IDLE.
enum Phase : int { OFF = 0, IDLE = 1, ARMED = 2, RECORDING = 3, LOAD_WAIT = 4, REPLAYING = 5 };

// kMaxSpan sizes the row arrays, so the span setting is clamped to it. kWaitFrames is how many
// frames a window may wait for its image to be taken or loaded before it is given up.
constexpr u32 kMaxSpan = 120, kPorts = 8, kWaitFrames = 10;

// One port's input as sampled in a frame; valid once a sampling stored it.
struct StagedPad {
    u16 buttons;
    u8 analog[4];
    u8 type;
    u8 valid;
};
static_assert(sizeof(StagedPad) == 8, "a staged pad is 8 bytes");

// One frame of a window: its input and every digest taken at its end.
struct Row {
    // Filled from s_staged while recording. sc_capture_digests leaves it alone, so replay rows
    // copy it from s_rec.
    StagedPad pads[kPorts];
    u32 core[NETPLAY_CORE_PARTS];  // cpu, clk, tim, ram, dirty, mod, core
    u32 av, aux, cd, spad, dma;
    u32 sio[NETPLAY_SIO_PARTS];
};
static_assert(sizeof(Row) == 132, "a row is 132 bytes");

// Indexes into Row::core; their order has to match the parts that netplay_core_digest_parts fills
// in.
enum { kCpu, kClk, kTim, kRam, kDirty, kMod, kCore };

}  // namespace

// Settings.
static u32 s_interval = 600, s_span = 32, s_prime = 1, s_mash_rate = 75, s_mash_seed = 12648430;
static int s_fault = 0, s_mash = 0;

static int s_phase = OFF;
static CPUState* s_cpu = nullptr;
static u32 s_bios_checksum = 0, s_entry_pc = 0;

// The window.
static u32 s_boundary = 0;
// The boundary from which a window may start: 900 for the first, later the end of the last window
// plus the interval.
static u32 s_next_window = 900;
static u32 s_window_no = 0;
// Shared by ARMED and LOAD_WAIT: the last boundary at which either may still be waiting.
static u32 s_arm_deadline = 0;
static u32 s_snap_boundary = 0;
static void* s_blob = nullptr;
static size_t s_blob_len = 0;
// The cycles since vblank and the host frame count at the image are kept beside the blob;
// sc_do_load puts them back itself after each load.
static u32 s_snap_csv = 0;
static u64 s_snap_host_frame = 0;
// Counted replays begun in this window, 1 to 3 while one runs; it stays 0 during priming.
static int s_pass = 0;
static u32 s_prime_left = 0;
static int s_warming = 0;
static u32 s_replay_idx = 0;
// Set by wait_for_load so that the load happens in psx_selfcheck_flush_load, once the frame has
// been presented.
static int s_load_after_present = 0;
static u32 s_windows_pass = 0, s_windows_fail = 0;

// Collects the pads of the current frame. It is cleared at the end of each armed or recorded
// frame, so a port that was not sampled stays invalid instead of repeating old input.
static StagedPad s_staged[kPorts];

// s_rec is the live recording. s_r1 and the arrays below it hold the replay to compare with:
// replay 1 fills them and replay 2 overwrites each frame after comparing it, so replay 3 is held
// against replay 2.
static Row s_rec[kMaxSpan], s_r1[kMaxSpan];
static u32 s_r1_gpr[kMaxSpan][32];
static u64 s_r1_cyc[kMaxSpan];
static u32 s_r1_csv[kMaxSpan];
static u32 s_r1_pc[kMaxSpan];

// What the first counted replay saw right after its load, for the later ones to compare with.
static int s_post_load_r1_valid = 0;
static Row s_post_load_r1;
static u32 s_post_load_r1_gpr[33];  // 32 registers and the next-PC word
static u64 s_post_load_r1_cyc = 0, s_post_load_r1_host_frame = 0;

// Three separate tallies: drift is the recording against replay 1, cold is replay 1 against replay
// 2, and s_mismatches is replay 2 against replay 3.
static u32 s_drift = 0, s_drift_first_idx = 0;
static char s_drift_parts[128];
static u32 s_cold_mismatches = 0, s_cold_first_idx = 0;
static u32 s_mismatches = 0, s_first_bad_idx = 0;

static u32 s_mash_rng = 1;
// Button words are active low: 0xFFFF means that nothing is pressed.
static u16 s_mash_word = 0xFFFF;
static u32 s_mash_hold_left = 0;
// The frame for which the button word was last advanced; -1 equals no frame number, so frame 0
// gets its own draw.
static s64 s_mash_latched_boundary = -1;
static u32 s_mash_edges = 0;
static const u16 sc_mash_bits[12] = {16, 64, 128, 32, 4096, 8192, 16384, 32768, 1024, 2048, 256, 512};

namespace {

// A decimal setting; unset or empty gives the default.
u32 setting(const char* name, u32 fallback)
{
    // Text without leading digits reads as 0, because strtoul gives 0 when it finds no number; an
    // interval of "abc" then clamps to 120.
    const char* v = psx_env_value(name);
    return v && v[0] ? static_cast<u32>(std::strtoul(v, nullptr, 10)) : fallback;
}

u32 clamp(u32 v, u32 lo, u32 hi) { return v < lo ? lo : v > hi ? hi : v; }

void clear_staged() { std::memset(s_staged, 0, sizeof s_staged); }

void free_blob()
{
    std::free(s_blob);
    s_blob = nullptr;
    s_blob_len = 0;
}

// The interval counts from the end of a window, not from its start: one that ends at boundary 1100
// with an interval of 600 lets the next begin at 1700. This neither frees the image nor lifts the
// overlay load freeze.
void back_to_idle()
{
    s_phase = IDLE;
    s_next_window = s_boundary + s_interval;
}

// Abandons the window: nothing of it counts, and the next one starts an interval later.
void sc_cancel(const char* reason)
{
    std::fprintf(stderr, "kivrel: selfcheck win#%u aborted (%s)\n", s_window_no, reason);
    std::fflush(stderr);
    free_blob();
    // Lifts the freeze that was set on arming, which would otherwise stay in force while idle.
    overlay_loader_set_load_freeze(0);
    s_load_after_present = 0;
    s_warming = 0;
    back_to_idle();
}

// The CPU part is taken from a copy whose next-PC word is 0: where the guest goes on is compared apart.
void sc_capture_digests(Row* row)
{
    CPUState copy;
    psx_netplay_rb_cpu_for_present_digest(&copy, s_cpu);
    netplay_core_digest_parts(&copy, row->core);
    row->av = netplay_av_digest();
    row->aux = netplay_aux_digest();
    row->cd = netplay_cdrom_digest();
    row->spad = netplay_spad_digest();
    row->dma = netplay_dma_digest();
    netplay_sio_digest_parts(row->sio);
}

// The labels of the parts that differ, joined by ",", into a 128-character text; their number.
int sc_diff_parts(const Row& a, const Row& b, char* parts)
{
    struct Part {
        const char* label;
        u32 x, y;
    };
    // The mod and core digests are not listed, so a difference in them alone counts as equal. All
    // 14 labels with their commas take 60 characters, so the text is never cut short.
    const Part list[] = {
        {"cpu", a.core[kCpu], b.core[kCpu]},
        {"clk", a.core[kClk], b.core[kClk]},
        {"tim", a.core[kTim], b.core[kTim]},
        {"ram", a.core[kRam], b.core[kRam]},
        {"dirty", a.core[kDirty], b.core[kDirty]},
        {"av", a.av, b.av},
        {"aux", a.aux, b.aux},
        {"cd", a.cd, b.cd},
        {"spad", a.spad, b.spad},
        {"dma", a.dma, b.dma},
        {"sioR", a.sio[0], b.sio[0]},
        {"sioP", a.sio[1], b.sio[1]},
        {"sioM", a.sio[2], b.sio[2]},
        {"sioT", a.sio[3], b.sio[3]},
    };
    parts[0] = 0;
    int n = 0;
    size_t used = 0;
    for (const Part& p : list) {
        if (p.x == p.y)
            continue;
        const int w = std::snprintf(parts + used, 128 - used, "%s%s", n ? "," : "", p.label);
        if (w > 0)
            used += static_cast<size_t>(w) < 128 - used ? static_cast<size_t>(w) : 127 - used;
        n++;
    }
    return n;
}

// Prints the saved value before the current one for each register that differs, and stops after
// 12. An item takes at most 22 characters, so 12 of them need 264 and fit the buffer. The closing
// dots mean that the limit was reached, which also happens when exactly 12 registers differ.
void sc_dump_gpr_diff(const u32* saved, const CPUState* cpu, const char* label)
{
    char list[512];
    list[0] = 0;
    size_t used = 0;
    int n = 0;
    for (int r = 0; r < 32 && n < 12; r++) {
        if (saved[r] == cpu->gpr[r])
            continue;
        const int w =
            std::snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x", n ? " " : "", r, saved[r], cpu->gpr[r]);
        if (w > 0 && static_cast<size_t>(w) < sizeof list - used)
            used += static_cast<size_t>(w);
        n++;
    }
    std::fprintf(stderr, "kivrel: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? list : "(none)",
                 n == 12 ? " ..." : "");
}

// Ends a window after its third replay. Only s_mismatches decides: drift and cold mismatches are
// printed but still leave a PASS. With a span of 32, 2 cold mismatches and a third replay that
// agrees throughout, the line shows 32/32 warm and 2/32 cold.
void sc_report()
{
    char drift[192];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_span,
                      s_drift_first_idx, s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
    if (s_mismatches == 0) {
        s_windows_pass++;
        std::fprintf(stderr,
                     "kivrel: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)",
                     s_window_no, s_span, s_span, s_cold_mismatches, s_span, drift, s_windows_pass, s_windows_fail);
    } else {
        s_windows_fail++;
        std::fprintf(stderr,
                     "kivrel: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                     "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                     s_window_no, s_mismatches, s_span, s_first_bad_idx, s_cold_mismatches, s_span, s_cold_first_idx,
                     drift, s_windows_pass, s_windows_fail);
    }
    if (s_mash)
        std::fprintf(stderr, " mash_edges=%u", s_mash_edges);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    overlay_loader_set_load_freeze(0);
}

// The frame that ends a recording or a replay does not load at once but leaves it to
// psx_selfcheck_flush_load. If no load comes within kWaitFrames frames, psx_selfcheck_finish_frame
// cancels the window.
void wait_for_load()
{
    s_phase = LOAD_WAIT;
    s_load_after_present = 1;
    s_arm_deadline = s_boundary + kWaitFrames;
}

// Runs at the load for replay 1 only, after any priming passes, which add nothing to these
// counters.
void reset_window_counters()
{
    s_drift = s_drift_first_idx = 0;
    s_drift_parts[0] = 0;
    s_cold_mismatches = s_cold_first_idx = 0;
    s_mismatches = s_first_bad_idx = 0;
    s_post_load_r1_valid = 0;
}

// Keeps the registers, cycle count, vblank cycles and next PC beside the digests, so that a later
// mismatch can be reported with values.
void keep_r1(u32 i, const Row& row, const CPUState* cpu)
{
    s_r1[i] = row;
    std::memcpy(s_r1_gpr[i], cpu->gpr, sizeof s_r1_gpr[i]);
    s_r1_cyc[i] = psx_cycle_count;
    s_r1_csv[i] = interrupts_get_cycles_since_vblank();
    s_r1_pc[i] = cpu->next_pc;
}

// The post-load comparison of replays 2 and 3 with the first one's baseline.
void compare_post_load(const Row& row, u32 pc)
{
    char parts[128];
    const int n = sc_diff_parts(s_post_load_r1, row, parts);
    std::fprintf(stderr,
                 "kivrel: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 s_window_no, s_pass, pc, s_span, n ? "MISMATCH" : "MATCH", n ? parts : "-", s_post_load_r1.core[kCore],
                 row.core[kCore], s_post_load_r1.core[kRam], row.core[kRam], s_post_load_r1.core[kCpu], row.core[kCpu],
                 s_post_load_r1.core[kClk], row.core[kClk], static_cast<unsigned long long>(s_post_load_r1_cyc),
                 static_cast<unsigned long long>(psx_cycle_count),
                 static_cast<unsigned long long>(s_post_load_r1_host_frame),
                 static_cast<unsigned long long>(s_frame_count), static_cast<int>(overlay_loader_registered_count()),
                 overlay_loader_load_frozen());
    char label[48];
    // The second branch catches registers that differ although no listed digest does; its own
    // label tells the two cases apart in the log.
    if (n) {
        std::snprintf(label, sizeof label, "win#%u post_load", s_window_no);
        sc_dump_gpr_diff(s_post_load_r1_gpr, s_cpu, label);
    } else if (std::memcmp(s_post_load_r1_gpr, s_cpu->gpr, sizeof s_cpu->gpr) != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window_no);
        sc_dump_gpr_diff(s_post_load_r1_gpr, s_cpu, label);
    }
    // Word 32 follows the 32 registers. The memcmp above stops short of it and the digests leave
    // it out, so it needs its own test.
    if (s_post_load_r1_gpr[32] != pc)
        std::fprintf(stderr, "kivrel: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no,
                     s_post_load_r1_gpr[32], pc);
}

// Control does not come back from the scheduler call, so the log is flushed before it.
[[noreturn]] void resume_loaded(u32 pc)
{
    std::fflush(stderr);
    psx_scheduler_resume_at(pc);
}

// Loads the window image and resumes the guest at its PC; returns only when the load could not happen.
void sc_do_load(CPUState* cpu, const char* via)
{
    if (!cpu) {
        sc_cancel("load with null cpu");
        return;
    }
    if (!s_blob) {
        sc_cancel("no snap blob");
        return;
    }
    // Cleared before the load so that one request is served once; wait_for_load sets it again for
    // the next pass.
    s_load_after_present = 0;
    PsxKernelBlessStats bless{};
    psx_kernel_bless_stats(&bless);
    // Logged before the load, while the state that the last frames left behind can still be seen.
    // A priming pass is shown as pass 0.
    std::fprintf(stderr,
                 "kivrel: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
                 "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 s_window_no, s_warming ? 0 : s_pass + 1, via, g_dirty_safe_resume_pc, psx_compiled_irq_resume_pc(),
                 psx_last_irq_check_pc(), static_cast<unsigned long long>(psx_last_irq_check_cycle()),
                 static_cast<unsigned long long>(psx_interrupt_total_checks()),
                 static_cast<u32>(psx_interrupt_fast_maintenance()), g_dirty_ram_code_gen,
                 static_cast<unsigned long long>(g_guest_store_count), static_cast<unsigned long long>(g_irqctx_seq),
                 g_ls_suppress_record, g_ls_mode, g_idle_skip_enabled,
                 static_cast<int>(overlay_loader_registered_count()), dirty_ram_text_diverged_pages(),
                 static_cast<unsigned long long>(bless.clean), static_cast<unsigned long long>(bless.mismatch));
    if (!boot_state_load_buffer(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, cpu)) {
        sc_cancel("snap load failed");
        return;
    }
    // The image is in place, and what lies around it must now be brought in line before the guest
    // runs. The saved vblank cycles are set after interrupts_resync_after_restore, so the saved
    // value is the one that stands.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    interrupts_set_cycles_since_vblank(s_snap_csv);
    frame_count_set(s_snap_host_frame);
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_frontend_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_replay_idx = 0;
    s_cpu = cpu;
    // take_window_image saved the image with its chosen resume point in next_pc, which is where
    // each replay starts.
    const u32 pc = cpu->next_pc;

    // Priming passes replay the same frames without taking a baseline or raising s_pass.
    if (s_warming) {
        s_phase = REPLAYING;
        std::fprintf(stderr, "kivrel: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no, pc,
                     s_span, via);
        resume_loaded(pc);
    }
    if (s_pass == 0)
        reset_window_counters();
    s_pass++;
    s_phase = REPLAYING;
    // Taken before the guest runs again. Replay 1 keeps it as the baseline, so a difference in a
    // later pass shows that the passes already started apart, before a single frame was replayed.
    Row row{};
    sc_capture_digests(&row);
    if (s_pass == 1) {
        s_post_load_r1 = row;
        std::memcpy(s_post_load_r1_gpr, cpu->gpr, sizeof cpu->gpr);
        s_post_load_r1_gpr[32] = pc;
        s_post_load_r1_cyc = psx_cycle_count;
        s_post_load_r1_host_frame = s_frame_count;
        s_post_load_r1_valid = 1;
        std::fprintf(stderr,
                     "kivrel: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
                     "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                     s_window_no, pc, s_span, row.core[kCore], row.core[kRam], row.core[kCpu], row.core[kClk],
                     static_cast<unsigned long long>(psx_cycle_count), static_cast<unsigned long long>(s_frame_count),
                     static_cast<int>(overlay_loader_registered_count()), overlay_loader_load_frozen());
    } else if (s_post_load_r1_valid) {
        compare_post_load(row, pc);
    }
    resume_loaded(pc);
}

// A PC the window image may resume at: aligned, dispatchable, not an exception vector, and in the ROM
// window or in RAM above the kernel's low memory.
bool snap_pc_ok(u32 pc)
{
    if (pc == 0 || (pc & 3) || pc == 0xBFC00180 || pc == 0x80000000 || pc == 0x80000080 || !psx_is_dispatchable(pc))
        return false;
    if ((pc & 0xFFF00000) == 0xBFC00000)
        return true;
    // The mask drops the segment bits, so the cached and uncached addresses of one RAM word are
    // judged alike. 0x80010000 becomes 0x10000, which is above the limit; 0x80000F00 becomes
    // 0xF00, below 0x1000, and is refused.
    const u32 phys = pc & 0x1FFFFFFC;
    return phys >= 0x1000 && phys < g_psx_ram_size;
}

// Tried at each poll while ARMED until a candidate passes snap_pc_ok. The candidates stand in
// order of preference: the caller's hint, the two addresses from the interrupt check, the return
// address register, then next_pc. Success moves the phase to RECORDING.
void take_window_image(CPUState* cpu, u32 hint)
{
    const u32 candidates[5] = {hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->next_pc};
    u32 pc = 0;
    for (u32 c : candidates)
        if (snap_pc_ok(c)) {
            pc = c;
            break;
        }
    if (pc == 0)
        return;  // the phase's deadline ends the wait
    // The chosen PC goes into a copy, so the running guest keeps its own next_pc.
    CPUState copy = *cpu;
    copy.next_pc = pc;
    free_blob();
    if (!boot_state_save_buffer_raw(&copy, s_bios_checksum, s_entry_pc, &s_blob, &s_blob_len)) {
        s_blob = nullptr;
        s_blob_len = 0;
        sc_cancel("snap save failed");
        return;
    }
    s_snap_boundary = s_boundary;
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    s_phase = RECORDING;
    std::fprintf(stderr, "kivrel: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 s_window_no, s_snap_boundary, pc, s_blob_len, s_span, s_snap_csv,
                 static_cast<unsigned long long>(s_snap_host_frame), pc == hint ? "" : " (picked)");
    std::fflush(stderr);
}

// Ports without a valid sample are skipped and keep the input they already have. A pad type above
// 3 is passed on as 0.
void apply_row_input(const Row& row)
{
    for (u32 port = 0; port < kPorts; port++) {
        const StagedPad& s = row.pads[port];
        if (!s.valid)
            continue;
        PsxNetPad pad{s.buttons,
                      {s.analog[0], s.analog[1], s.analog[2], s.analog[3]},
                      static_cast<u8>(s.type > 3 ? 0 : s.type),
                      0};
        psx_pad_apply_to_sio(static_cast<i32>(port), &pad);
    }
}

void print_diverge(u32 i, const Row& was, const Row& now, const char* parts)
{
    // Signed, so a replay that has run fewer cycles than the kept one shows a negative difference.
    const long long d_cyc = static_cast<long long>(psx_cycle_count) - static_cast<long long>(s_r1_cyc[i]);
    std::fprintf(stderr,
                 "kivrel: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                 "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                 "host_f=%llu raw_pc=%08x/%08x\n",
                 s_window_no, i, parts, was.core[kCore], now.core[kCore], was.core[kRam], now.core[kRam],
                 was.core[kCpu], now.core[kCpu], was.core[kClk], now.core[kClk], was.av, now.av, was.cd, now.cd,
                 was.sio[3], now.sio[3], static_cast<unsigned long long>(s_r1_cyc[i]),
                 static_cast<unsigned long long>(psx_cycle_count), d_cyc, s_r1_csv[i],
                 interrupts_get_cycles_since_vblank(), static_cast<unsigned long long>(s_frame_count), s_r1_pc[i],
                 s_cpu->next_pc);
}

// One frame of a replay (phase 5).
void replay_frame()
{
    const u32 i = s_replay_idx;
    if (i >= s_span) {
        back_to_idle();
        return;
    }
    // The input goes in before the digests are taken, as in the recording, where the pads were
    // sampled before the frame's digests. The other order would compare states that hold different
    // input.
    apply_row_input(s_rec[i]);
    Row fresh{};
    sc_capture_digests(&fresh);
    if (s_warming) {
        s_replay_idx = i + 1;
        if (s_replay_idx < s_span)
            return;
        // With s_prime at 2, the end of the first pass lowers s_prime_left to 1; the end of the
        // second clears s_warming, and the next load begins replay 1.
        if (s_prime_left > 1) {
            s_prime_left--;
            std::fprintf(stderr, "kivrel: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no,
                         s_prime_left);
        } else {
            s_prime_left = 0;
            std::fprintf(stderr, "kivrel: selfcheck win#%u ambient-prime done — starting counted resims\n",
                         s_window_no);
            s_warming = 0;
            s_pass = 0;
        }
        wait_for_load();
        return;
    }
    char parts[128];
    char label[48];
    switch (s_pass) {
    case 1:
        std::memcpy(fresh.pads, s_rec[i].pads, sizeof fresh.pads);
        keep_r1(i, fresh, s_cpu);
        // Drift does not stop the window; the first index and its parts are kept for the report.
        if (sc_diff_parts(s_rec[i], fresh, parts)) {
            if (s_drift++ == 0) {
                s_drift_first_idx = i;
                std::memcpy(s_drift_parts, parts, sizeof s_drift_parts);
            }
        }
        break;
    case 2:
        // s_r1 still holds replay 1 for this frame. Only the first mismatch is logged in detail,
        // the others are just counted.
        if (sc_diff_parts(s_r1[i], fresh, parts)) {
            if (s_cold_mismatches++ == 0) {
                s_cold_first_idx = i;
                std::fprintf(stderr, "kivrel: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, i,
                             parts, s_r1_pc[i], s_cpu->next_pc);
                std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window_no, i);
                sc_dump_gpr_diff(s_r1_gpr[i], s_cpu, label);
                interrupts_log_last_vblank_irqctx(label);
            }
        }
        // This frame may replace replay 1's only after the comparison above, because replay 3 is
        // to be compared with replay 2.
        std::memcpy(fresh.pads, s_rec[i].pads, sizeof fresh.pads);
        keep_r1(i, fresh, s_cpu);
        break;
    default:
        // Each differing frame gets its own line, but the register dump and the interrupt log come
        // only for the first, where the replays part.
        if (sc_diff_parts(s_r1[i], fresh, parts)) {
            const bool first = s_mismatches++ == 0;
            if (first)
                s_first_bad_idx = i;
            print_diverge(i, s_r1[i], fresh, parts);
            if (first) {
                std::snprintf(label, sizeof label, "win#%u idx=%u", s_window_no, i);
                sc_dump_gpr_diff(s_r1_gpr[i], s_cpu, label);
                interrupts_log_last_vblank_irqctx(label);
            }
        }
        break;
    }
    s_replay_idx = i + 1;
    if (s_replay_idx < s_span)
        return;
    if (s_pass >= 3) {
        sc_report();
        free_blob();
        s_load_after_present = 0;
        back_to_idle();
        return;
    }
    if (s_pass == 1 && s_fault) {
        const u32 at = s_span / 2;
        s_r1[at].core[kRam] ^= 1;
        std::fprintf(stderr, "kivrel: selfcheck win#%u fault injected idx=%u\n", s_window_no, at);
    }
    // The next pass starts from the same image, so the blob is kept until the third replay is
    // over.
    wait_for_load();
}

// The xorshift step of the input generator; 0 never comes out.
u32 mash_step(u32 x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

// Each value is stepped from the one before, so the seed fixes the whole sequence. With seed 1 and
// rate 75, r1 is 270369; 69 is below 75, so buttons are pressed. r2 asks for 1 extra, the picks
// are entries 9 and 11 (2048 and 512), r4 ends in 33 and adds no Start, and the word becomes
// 0xF5FF.
void mash_draw()
{
    const u16 before = s_mash_word;
    const u32 r1 = mash_step(s_mash_rng);
    if (r1 % 100 < s_mash_rate) {
        u32 r2 = mash_step(r1);
        const u32 extra = r2 % 3;
        u32 r3 = mash_step(r2);
        u16 bits = sc_mash_bits[r3 % 12];
        // An extra pick may repeat a bit already set, so the table gives 1 to 3 different buttons.
        for (u32 k = 0; k < extra; k++) {
            r3 = mash_step(r3);
            bits |= sc_mash_bits[r3 % 12];
        }
        const u32 r4 = mash_step(r3);
        // The table has no entry for this bit, so Start comes only from this draw, in about 8 of
        // 100 presses.
        if (r4 % 100 < 8)
            bits |= 1u << 3;  // Start
        s_mash_word = static_cast<u16>(~bits);
        const u32 r5 = mash_step(r4);
        s_mash_rng = r5;
        // The frame of the draw counts as well: a press lasts 2 to 4 frames, and a release, with 0
        // to 2 held, 1 to 3.
        s_mash_hold_left = r5 % 3 + 1;
    } else {
        const u32 r2 = mash_step(r1);
        s_mash_word = 0xFFFF;
        s_mash_rng = r2;
        s_mash_hold_left = r2 % 3;
    }
    if (s_mash_word != before)
        s_mash_edges++;
}

}  // namespace

// Leaves the phase as it is unless the setting is on and the HLE scheduler is enabled, since a
// load resumes the guest through that scheduler. Otherwise it starts afresh: the counters go to 0,
// an old image is freed and the first window waits for boundary 900.
void psx_selfcheck_init(CPUState* cpu, u32 bios_checksum, u32 entry_pc)
{
    if (!psx_env_on("PSX_RB_SELFCHECK"))
        return;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "kivrel: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = cpu;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    const u32 interval = setting("PSX_RB_SELFCHECK_INTERVAL", 600);
    s_interval = interval <= 120 ? 120 : interval > 1000000 ? 1000000 : interval;
    s_span = clamp(setting("PSX_RB_SELFCHECK_SPAN", 32), 4, kMaxSpan);
    s_fault = setting("PSX_RB_SELFCHECK_FAULT", 0) != 0;
    s_prime = clamp(setting("PSX_RB_SELFCHECK_PRIME", 1), 0, 4);
    s_mash = setting("PSX_RB_SELFCHECK_MASH", 0) != 0;
    s_mash_rate = clamp(setting("PSX_RB_SELFCHECK_MASH_RATE", 75), 1, 100);
    s_mash_seed = setting("PSX_RB_SELFCHECK_MASH_SEED", 12648430);
    if (s_mash_seed == 0)
        s_mash_seed = 1;
    s_mash_rng = s_mash_seed;
    s_mash_word = 0xFFFF;
    s_mash_hold_left = 0;
    s_mash_latched_boundary = -1;
    s_mash_edges = 0;
    s_boundary = 0;
    s_window_no = 0;
    s_windows_pass = s_windows_fail = 0;
    s_load_after_present = 0;
    s_warming = 0;
    s_pass = 0;
    free_blob();
    s_phase = IDLE;
    s_next_window = 900;
    if (g_idle_skip_enabled < 0)
        psx_idle_skip_is_enabled();
    // Nothing in the self-check turns idle skipping back on, so it stays off after the windows
    // too.
    if (g_idle_skip_enabled) {
        g_idle_skip_enabled = 0;
        std::fprintf(stderr, "kivrel: selfcheck — idle_skip forced off\n");
    }
    std::fprintf(stderr, "kivrel: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 s_interval, s_span, s_fault, s_prime, s_mash, s_mash_rate, s_mash_seed);
}

i32 psx_selfcheck_enabled() { return s_phase != OFF; }
int psx_selfcheck_defer_present() { return s_phase >= ARMED && s_phase <= REPLAYING; }
i32 psx_selfcheck_resim_active() { return s_phase >= RECORDING && s_phase <= REPLAYING; }
// RECORDING is left out because live pads are still needed then: they are what gets recorded.
int psx_selfcheck_replay_input() { return s_phase == LOAD_WAIT || s_phase == REPLAYING; }
int psx_selfcheck_input_locked() { return s_phase >= RECORDING && s_phase <= REPLAYING; }

void psx_selfcheck_note_pad(u32 port, u16 buttons, u8 a0, u8 a1, u8 a2, u8 a3, u8 type)
{
    // Samples from other phases are ignored. A second sample of the same port in one frame
    // replaces the first.
    if ((s_phase != ARMED && s_phase != RECORDING) || port >= kPorts)
        return;
    s_staged[port] = StagedPad{buttons, {a0, a1, a2, a3}, type, 1};
}

int psx_selfcheck_mash_override(PsxNetPad* pad)
{
    if (!s_mash || !pad || s_phase < IDLE || s_phase > RECORDING)
        return 0;
    // Advances once per frame however many pads ask, so pads sampled in the same frame get the
    // same word.
    if (s_mash_latched_boundary != static_cast<s64>(s_boundary)) {
        s_mash_latched_boundary = s_boundary;
        if (s_mash_hold_left > 0)
            s_mash_hold_left--;
        else
            mash_draw();
    }
    pad->buttons = s_mash_word;
    return 1;
}

void psx_selfcheck_finish_frame(int hold)
{
    if (s_phase == OFF)
        return;
    // Netplay ends the self-check for good: OFF is left only through psx_selfcheck_init.
    if (psx_netplay_active()) {
        std::fprintf(stderr, "kivrel: selfcheck off (netplay active)\n");
        free_blob();
        overlay_loader_set_load_freeze(0);
        s_phase = OFF;
        return;
    }
    if (s_phase == REPLAYING)
        psx_scheduler_top_level_resume_clear();
    // Recording uses the number from before the increment, the other tests the one after it. The
    // count runs on through the replays; a load does not set it back.
    const u32 frame = s_boundary++;
    switch (s_phase) {
    case IDLE:
        // A condition that fails only delays the window, since the test is made again on the next
        // frame. The overlay freeze starts here, before the image exists, so it covers recording
        // and all replays.
        if (hold == 0 && s_boundary >= s_next_window && fntrace_is_game_started() && !gpu_display_is_depth24() &&
            !savestate_pending()) {
            s_window_no++;
            clear_staged();
            overlay_loader_set_load_freeze(1);
            s_phase = ARMED;
            s_arm_deadline = s_boundary + kWaitFrames;
        }
        break;
    case ARMED:
        // Input sampled before the image was taken belongs to no row.
        clear_staged();
        if (s_boundary > s_arm_deadline)
            sc_cancel("no BB-edge save opportunity");
        break;
    case RECORDING: {
        if (savestate_pending()) {
            sc_cancel("user savestate during record");
            break;
        }
        // An image taken at boundary 1000 makes the next frame index 0. With a span of 32, index
        // 31 brings the boundary to 1032, and the recording is complete.
        const u32 i = frame - s_snap_boundary;
        if (i < s_span) {
            std::memcpy(s_rec[i].pads, s_staged, sizeof s_staged);
            sc_capture_digests(&s_rec[i]);
        }
        clear_staged();
        if (s_boundary - s_snap_boundary >= s_span) {
            s_pass = 0;
            s_prime_left = s_prime;
            s_warming = s_prime > 0;
            wait_for_load();
        }
        break;
    }
    case LOAD_WAIT:
        if (s_boundary > s_arm_deadline)
            sc_cancel("no BB-edge load opportunity");
        break;
    case REPLAYING:
        if (savestate_pending()) {
            sc_cancel("user savestate during replay");
            break;
        }
        replay_frame();
        break;
    default:
        break;
    }
}

void psx_selfcheck_flush_load()
{
    // A load that works does not return, so the caller goes on from here only when there was
    // nothing to load or the load failed.
    if (s_phase == LOAD_WAIT && s_load_after_present && !psx_netplay_active())
        sc_do_load(s_cpu, "present");
}

void psx_selfcheck_poll(CPUState* cpu, u32 hint)
{
    if (!cpu || psx_netplay_active())
        return;
    if (s_phase == ARMED)
        take_window_image(cpu, hint);
    else if (s_phase == LOAD_WAIT && !s_load_after_present)
        sc_do_load(cpu, "poll");
}

void psx_frontend_on_rb_snap_loaded()
{
    g_audio_cycle_resync = 1;
    // The second argument of the reset below leaves out the two CD streams, so it is 0 when only
    // the disc side shows signs of a movie.
    const bool movie =
        gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_fmv_stream_pending() || cdrom_xa_stream_active();
    present_route_reset_after_window_load(movie ? 1 : 0, gpu_display_is_depth24() || mdec_recently_active(8));
    g_renderer_coherence->restage_vram_after_savestate();
    g_renderer_present->invalidate_present();
    psx_netplay_on_rb_snap_loaded();
}
