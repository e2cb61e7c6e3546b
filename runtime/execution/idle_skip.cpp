#include "execution/idle_skip.h"

#include <algorithm>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "core/cycles.h"
#include "core/env.h"
#include "core/mmio.h"
#include "core/netplay_queries.h"
#include "devices/dma.h"
#include "devices/host_polls.h"
#include "devices/interrupts.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "execution/lockstep.h"
#include "execution/precise_slice.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

int g_idle_skip_enabled = -1;
int g_idle_skip_ext = 0;
u64 g_idle_skip_count = 0;
u64 g_idle_skip_cycles = 0;
u32 g_idle_skip_last_pc = 0;
u32 g_idle_skip_last_quantum = 0;

namespace {

constexpr int kMaxStoreCounterSites = 16;
constexpr u32 kMaxEdges = 8;             // check points inside one listed loop's body
constexpr u32 kMaxPollEdges = 64;        // inside one poll's body: its calls' own branches check too
constexpr u32 kMaxQuantum = 0x8000;      // longer iterations are real work, not waiting
constexpr u64 kMaxSkipCycles = 1200000;  // never more than this in one jump
constexpr u32 kStreakBeforeSkip = 3;     // matching iterations seen before the first skip
constexpr u32 kStreakCap = 999999;
constexpr u32 kNoStore = 0xFFFFFFFFu;
constexpr i32 kNotIdle = -2, kNoRegister = -1;

void (*s_idle_host_write)(u32, u32) = nullptr;
int s_dummy_track = 0;
u32 s_dummy_addr = 0, s_dummy_val = 0;
int* s_track = &s_dummy_track;
u32* s_last_addr = &s_dummy_addr;
u32* s_last_val = &s_dummy_val;
bool s_tracker_installed = false;
u32 s_sites[kMaxStoreCounterSites];
int s_site_count = 0;

u32 s_idle_pc = 0;
int s_idle_have_snap = 0;
u32 s_idle_gpr[32], s_idle_hi = 0, s_idle_lo = 0, s_idle_sr = 0;
u64 s_idle_last_cycle = 0, s_idle_last_stores = 0, s_idle_last_mmio = 0;
u32 s_idle_edges = 0, s_idle_iter_edges = 0;
// The check points of the iteration so far and of the last whole one, folded into one word.
u32 s_idle_edge_sig = 0, s_idle_iter_sig = 0;
u32 s_idle_store_addr = kNoStore;
i32 s_idle_store_val = 0;

u32 s_idle_quantum = 0;
i32 s_idle_progress_reg = kNotIdle, s_idle_progress_delta = 0;
i32 s_idle_mem_progress = 0;
u32 s_idle_streak = 0;

void reset_pattern()
{
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = kNotIdle;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
}

void take_snapshot(const CPUState* cpu)
{
    for (int r = 1; r < 32; r++)
        s_idle_gpr[r] = cpu->gpr[r];
    s_idle_hi = cpu->hi;
    s_idle_lo = cpu->lo;
    s_idle_sr = cpu->cop0[PSX_COP0_SR];
    s_idle_have_snap = 1;
}

void mark_visit()
{
    s_idle_last_cycle = psx_cycle_count;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

void restart(u32 pc)
{
    s_idle_pc = pc;
    reset_pattern();
    s_idle_have_snap = 0;
    s_idle_store_addr = kNoStore;
    s_idle_edges = 0;
    s_idle_edge_sig = 0;
    mark_visit();
}

void note_edge(u32 pc)
{
    s_idle_edges++;
    s_idle_edge_sig = (s_idle_edge_sig << 5 | s_idle_edge_sig >> 27) ^ pc;
}

bool listed_site(u32 pc)
{
    for (int i = 0; i < s_site_count; i++)
        if (s_sites[i] == pc)
            return true;
    return false;
}

// A counter store idle skip may rewrite: a whole aligned word in main RAM or the scratchpad.
bool countable_store(u32 address)
{
    if (address & 3)
        return false;
    const u32 p = address & PSX_PHYS_MASK;
    return p < g_psx_ram_size || (p >= 0x1F800000 && p < 0x1F800400);
}

u32 min_nonzero_event(u32 a, u32 b) { return b < a ? b : a; }

}  // namespace

int psx_idle_skip_is_enabled()
{
    if (netplay_query_active() || host_poll_selfcheck_enabled())
        return 0;
    if (g_idle_skip_enabled < 0)
        g_idle_skip_enabled = psx_env_begins_with("PSX_IDLE_SKIP", '1') ? 1 : 0;
    return g_idle_skip_enabled;
}

u32 devices_cycles_to_next_idle_event()
{
    u32 h = interrupts_cycles_to_vblank();
    h = min_nonzero_event(h, timers_cycles_to_irq(i_mask));
    h = min_nonzero_event(h, cdrom_cycles_to_irq(i_mask));
    h = min_nonzero_event(h, dma_cycles_to_deliverable_irq(i_mask));
    h = min_nonzero_event(h, sio_cycles_to_irq(i_mask));
    if (i_mask & (1u << PSX_IRQ_SPU))
        h = min_nonzero_event(h, psx_spu_sample_event_cycles_to_next());
    return h == 0 ? 1 : h;
}

u32 psx_idle_cycles_to_next_observable_event() { return devices_cycles_to_next_idle_event(); }

namespace {

// A check point inside the watched loop's body only notes its edge: true when this one is such a step.
[[gnu::always_inline]] inline bool note_step_inside(u32 pc, bool listed, bool mmio_quiet)
{
    if (listed && s_idle_pc && pc != s_idle_pc && s_idle_edges < kMaxEdges && mmio_quiet) {
        note_edge(pc);  // a check point inside the loop body
        return true;
    }
    // Elsewhere a check point past the watched one, reached with nothing stored and no device register
    // read since, is a step of the iteration that began there: a poll that calls a service, whose own
    // branches check too, is then seen whole. A body longer than that starts the watch again here.
    if (!listed && s_idle_pc && pc != s_idle_pc && mmio_quiet && g_guest_store_count == s_idle_last_stores) {
        if (s_idle_edges < kMaxPollEdges)
            note_edge(pc);
        else
            restart(pc);
        return true;
    }
    return false;
}

// The iteration's store, when it made one a RAM counter may be (*store_addr stays kNoStore when it made
// none); false, and the watch starts again at `pc`, when it stored anything else.
[[gnu::always_inline]] inline bool iteration_store(u32 pc, bool listed, u32* store_addr, i32* store_val)
{
    const u64 stores = g_guest_store_count;
    if (stores == s_idle_last_stores)
        return true;
    if (!listed || stores - s_idle_last_stores != 1 || !countable_store(*s_last_addr)) {
        restart(pc);
        return false;
    }
    *store_addr = *s_last_addr;
    *store_val = static_cast<i32>(*s_last_val);
    return true;
}

// The watched point came round: what it saw is what the next iteration is compared with.
void close_iteration(const CPUState* cpu, u32 store_addr, i32 store_val)
{
    s_idle_store_addr = store_addr;
    s_idle_store_val = store_val;
    s_idle_iter_edges = s_idle_edges;
    s_idle_iter_sig = s_idle_edge_sig;
    take_snapshot(cpu);
    s_idle_edges = 0;
    s_idle_edge_sig = 0;
    mark_visit();
}

// How one whole iteration progressed: the register that counted down by one (`x`: kNoRegister for none,
// kNotIdle when the registers did more than that), and whether a RAM counter counted with it (`mem`).
struct Progress {
    i32 x, delta, mem;
    bool may_skip;
};

Progress iteration_progress(const CPUState* cpu, int changed, int changed_reg, u32 store_addr, i32 store_val)
{
    Progress p = {kNoRegister, 0, 0, true};
    if (cpu->hi != s_idle_hi || cpu->lo != s_idle_lo || changed > 1) {
        p.x = kNotIdle;
    } else if (changed == 1) {
        p.delta = static_cast<i32>(cpu->gpr[changed_reg] - s_idle_gpr[changed_reg]);
        p.x = p.delta == -1 ? changed_reg : kNotIdle;
    }
    if (store_addr == kNoStore) {
        if (s_idle_store_addr != kNoStore)
            p.x = kNotIdle;
    } else {
        p.mem = 1;
        const bool counts = store_addr == s_idle_store_addr && store_val >= 2 && store_val == s_idle_store_val - 1 &&
                            (p.x <= 0 || cpu->gpr[p.x] == static_cast<u32>(store_val));
        if (!counts) {
            reset_pattern();
            p.may_skip = false;
        }
    }
    return p;
}

// Whether the iteration repeats the pattern of the last ones (the same length, counter, step and check
// points) often enough to be skipped; another pattern becomes the one to match.
bool pattern_says_skip(const Progress& p, u64 q, u32 edges, u32 sig)
{
    if (!p.may_skip)
        return false;
    if (p.x == kNotIdle || q < 1 || q > kMaxQuantum) {
        reset_pattern();
        return false;
    }
    if (q == s_idle_quantum && p.x == s_idle_progress_reg && p.delta == s_idle_progress_delta &&
        p.mem == s_idle_mem_progress && edges == s_idle_iter_edges && sig == s_idle_iter_sig) {
        if (s_idle_streak > kStreakCap)
            return true;
        const bool skip = s_idle_streak >= kStreakBeforeSkip;
        s_idle_streak++;
        return skip;
    }
    s_idle_quantum = static_cast<u32>(q);
    s_idle_progress_reg = p.x;
    s_idle_progress_delta = p.delta;
    s_idle_mem_progress = p.mem;
    s_idle_streak = 1;
    return false;
}

// Skip whole iterations of `q` cycles up to the next observable event, keeping the loop's own last ones.
// A pure poll reads RAM, which a transfer in flight may write: its next step bounds the jump as well.
void skip_iterations(CPUState* cpu, u32 pc, const Progress& p, u64 q, u32 edges, bool poll, u32 store_addr,
                     i32 store_val)
{
    const i32 x = p.x, mem = p.mem;
    if (!mem && edges > 0 && !poll)
        return;
    u64 h = devices_cycles_to_next_idle_event();
    if (poll)
        h = std::min<u64>(h, std::max<u32>(dma_cycles_to_internal_event(), 1));
    // The devices' distances count from the cycle they were last brought up to, which the CPU may be
    // ahead of by up to their longest deadline: the jump counts from the CPU's own cycle.
    const u64 run = psx_cycle_count - psx_devices_synced_cycle();
    if (h <= run)
        return;
    h -= run;
    if (q >= h)
        return;
    u64 k = edges > 0 ? (h - 1) / q : (h + q - 1) / q;
    if (x > 0) {
        const u32 v = cpu->gpr[x];
        k = std::min<u64>(k, v ? v - 1 : 0);
    }
    if (mem)
        k = std::min<u64>(k, store_val >= 2 ? static_cast<u64>(store_val - 1) : 0);
    if (k == 0 || q * k > kMaxSkipCycles)
        return;
    if (x > 0)
        cpu->gpr[x] -= static_cast<u32>(k);
    if (mem)
        s_idle_host_write(store_addr, static_cast<u32>(store_val - static_cast<i32>(k)));
    g_idle_skip_count++;
    g_idle_skip_cycles += q * k;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = static_cast<u32>(q);
    psx_advance_cycles(static_cast<u32>(q * k));
    s_idle_streak = 0;
    take_snapshot(cpu);
    s_idle_store_addr = mem ? store_addr : kNoStore;
    s_idle_store_val = store_val - static_cast<i32>(k);
    mark_visit();
}

// The watched point came round after a whole iteration: its progress is compared with the last ones',
// and a loop that only waits skips ahead. Out of line: most checks end before this.
[[gnu::noinline]] void watched_iteration_ended(CPUState* cpu, u32 pc, bool listed, u64 now, u32 store_addr,
                                               i32 store_val)
{
    // One complete iteration: which register counted, did a RAM counter count, how long it took.
    int changed = 0, changed_reg = 0;
    for (int r = 1; r < 32; r++)
        if (cpu->gpr[r] != s_idle_gpr[r]) {
            changed++;
            changed_reg = r;
        }
    // A poll with check points inside its body is skipped only when it is pure: the watched point sees
    // the same registers, status word included, every iteration, and nothing is stored or read from a
    // device, so each iteration repeats the last until an interrupt or a transfer changes something.
    // Other states there mean the point lies on a path the loop takes more than once an iteration, or
    // that the loop does work: the watch moves on to the next check point.
    const u32 edges = s_idle_edges, sig = s_idle_edge_sig;
    const bool poll = !listed && edges > 0;
    if (poll && (changed || cpu->hi != s_idle_hi || cpu->lo != s_idle_lo || cpu->cop0[PSX_COP0_SR] != s_idle_sr)) {
        restart(pc);
        s_idle_pc = 0;
        return;
    }
    const Progress progress = iteration_progress(cpu, changed, changed_reg, store_addr, store_val);
    const u64 q = now - s_idle_last_cycle;
    const bool skip = pattern_says_skip(progress, q, edges, sig);
    close_iteration(cpu, store_addr, store_val);
    if (skip)
        skip_iterations(cpu, pc, progress, q, edges, poll, store_addr, store_val);
}

}  // namespace

void psx_idle_note_check(CPUState* cpu, u32 pc)
{
    // Switched off, the usual case, it answers 0 whatever the session's queries say, so they are not asked.
    if (g_idle_skip_enabled == 0 || g_ls_replay_active || !psx_idle_skip_is_enabled())
        return;
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        s_idle_pc = 0;
        s_idle_streak = 0;
        s_idle_have_snap = 0;
        s_idle_edges = 0;
        return;
    }

    const bool tracking = s_tracker_installed && s_idle_host_write && g_idle_skip_ext > 0;
    if (*s_track != (tracking ? 1 : 0)) {
        *s_track = tracking ? 1 : 0;
        psx_store_special_refresh();  // the tracker keeps stores off the RAM store fast path
    }
    const bool listed = tracking && listed_site(s_idle_pc ? s_idle_pc : pc);
    const bool mmio_quiet = g_mmio_access_count == s_idle_last_mmio;
    if (note_step_inside(pc, listed, mmio_quiet))
        return;

    const u64 now = psx_cycle_count;
    u32 store_addr = kNoStore;
    i32 store_val = 0;
    if (!iteration_store(pc, listed, &store_addr, &store_val))
        return;
    if (pc != s_idle_pc || !mmio_quiet) {
        restart(pc);
        return;
    }
    if (!s_idle_have_snap) {
        close_iteration(cpu, store_addr, store_val);
        reset_pattern();
        return;
    }

    watched_iteration_ended(cpu, pc, listed, now, store_addr, store_val);
}

void psx_idle_skip_reset_tracking()
{
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
    s_idle_edges = 0;
    s_idle_edge_sig = 0;
    s_idle_last_cycle = psx_cycle_count;
}

void psx_idle_skip_set_host_writer(void (*writer)(u32, u32)) { s_idle_host_write = writer; }

void psx_idle_skip_set_store_tracker(int* tracking, u32* last_address, u32* last_value)
{
    s_tracker_installed = tracking && last_address && last_value;
    s_track = tracking ? tracking : &s_dummy_track;
    s_last_addr = last_address ? last_address : &s_dummy_addr;
    s_last_val = last_value ? last_value : &s_dummy_val;
}

void psx_idle_skip_set_store_counter_sites(const u32* addresses, int count)
{
    s_site_count = 0;
    if (!addresses || count < 0)
        return;
    for (int i = 0; i < count && i < kMaxStoreCounterSites; i++)
        s_sites[s_site_count++] = addresses[i];
}

int psx_idle_skip_store_counter_site_count() { return s_site_count; }

u32 cycles_to_next_event()
{
    u32 e = (i_mask & 1) ? interrupts_cycles_to_vblank() : 0xFFFFFFFF;
    u32 c;
    if ((c = timers_cycles_to_irq(i_mask)) < e)
        e = c;
    if ((c = cdrom_cycles_to_irq(i_mask)) < e)
        e = c;
    if ((c = dma_cycles_to_irq(i_mask)) < e)
        e = c;
    if ((c = sio_cycles_to_irq(i_mask)) < e)
        e = c;
    return e;
}
