#include "core/cycles.h"

#include <cstdlib>

#include "core/bus.h"
#include "core/clock_scale.h"
#include "core/device_deadlines.h"
#include "core/device_steps.h"
#include "core/env.h"
#include "core/execution_hooks.h"
#include "core/interrupt_state.h"
#include "core/service_framegen.h"

u64 psx_cycle_count = 0;
PsxBetweenEventsKept g_psx_between_kept = {};
u32 g_psx_cyc_batch = 0;
u32 g_psx_cyc_batch_limit = 0;
i32 g_psx_cyc_bb_defer = 0;
u32* g_psx_cyc_local_acc = nullptr;
u64 psx_next_service_cycle = 0;
i32 psx_in_device_service = 0;
u32 g_psx_cyc_charge_special = 0;
i32 g_event_step_conservative = 0;
i32 g_psx_guest_time_frozen = 0;
i32 g_boot_state_cpu_timing_restored = 0;
u32 psx_cycle_sample_period = 0;
void (*psx_cycle_sample_hook)(u64, u32) = nullptr;
i32 g_plp_cycle_diag = 0;
u64 g_plp_svc_calls = 0;

static u64 s_devices_synced_cycle = 0;

u64 psx_devices_synced_cycle() { return s_devices_synced_cycle; }
static u64 s_freeze_start = 0;
static u64 s_freeze_limit = 0;
static void (*s_freeze_overrun)(u64) = nullptr;
static u8 s_uncharged_active = 0;
static u8 s_uncharged_thawed = 0;
static u8 s_cycle_replay_active = 0;
static u64 s_cycle_replay_live = 0;
static u64 s_next_cycle_sample = 0;
static u64 s_next_watchdog = 0;
static u64 s_next_pc_sample = 0;

namespace {

inline void between_kept_drop() { g_psx_between_kept.span = 0; }

constexpr u64 kMaxDeadline = 0x4000;

// False when the sample service would find no sample boundary at the guest clock: the SPU is off (its
// slot has no period), or the clock is still short of the boundary the slot last found ahead of it.
inline bool spu_sample_boundary_in_reach()
{
    const DeviceDeadlines& d = g_device_deadlines;
    if (!(d.periodic & (1u << DEVICE_DEADLINE_SPU_SAMPLES)))
        return false;
    const u64 now = psx_get_cycle_count();
    const u64 next = d.every_next[DEVICE_DEADLINE_SPU_SAMPLES];
    return !(next > now && next - now <= d.every[DEVICE_DEADLINE_SPU_SAMPLES]);
}

// One device step of n cycles, in the order every device step uses. True when the SPU sample service ran.
bool device_step(u32 n)
{
    psx_cycle_count += n;
    between_kept_drop();
    device_deadlines_set_now(psx_cycle_count);
    // Every part holds a function (an empty one does nothing), so the step makes its calls without a test.
    const DeviceSteps& steps = g_device_steps;
    steps.advance[DEVICE_STEP_SIO](n);
    steps.advance[DEVICE_STEP_CDROM](n);
    steps.advance[DEVICE_STEP_DMA](n);
    steps.advance[DEVICE_STEP_TIMERS](n);
    steps.advance[DEVICE_STEP_INTERRUPTS](n);
    // Stands for the sample service, which pumps nothing while no pump is armed or off a sample boundary
    // (its counts have no reader).
    if (!g_spu_sample_events_armed || !spu_sample_boundary_in_reach() || !steps.sample_service)
        return false;
    steps.sample_service();
    return true;
}

// What the slots stand for: the nearest event, asking every device through the function it installed.
u32 nearest_event_asked()
{
    const DeviceDeadlines& d = g_device_deadlines;
    u32 e = DEVICE_DEADLINE_NO_EVENT;
    for (u32 i = 0; i < DEVICE_DEADLINE_SLOTS; i++) {
        if (!d.cycles_to[i])
            continue;
        const u32 c = d.cycles_to[i]();
        if (c < e)
            e = c;
    }
    return e == 0 ? 1 : e;
}

int s_deadline_check = -1;  // -1 until the first nearest event reads the switch

[[gnu::noinline]] void check_nearest_event(u32 e)
{
    if (s_deadline_check < 0) {
        s_deadline_check = psx_env_begins_with("PSX_DEADLINE_CHECK", '1') ? 1 : 0;
        if (!s_deadline_check)
            return;
    }
    const u32 asked = nearest_event_asked();
    if (asked == e)
        return;
    device_deadlines_report(e, asked);
    std::abort();
}

// The nearest of the events the devices posted (VBlank, timers, CD-ROM, DMA, serial port, SPU samples);
// 0 counts as 1. The checking switch (PSX_DEADLINE_CHECK=1) asks every device too and aborts on a
// difference, naming both.
inline u32 nearest_event()
{
    const u32 e = device_deadlines_nearest();
    if (s_deadline_check != 0) [[unlikely]]
        check_nearest_event(e);
    return e;
}

// The devices were brought up to `cycle`: their clock and the synced mark agree again.
inline void devices_synced_at(u64 cycle)
{
    between_kept_drop();
    s_devices_synced_cycle = cycle;
    device_deadlines_set_now(cycle);
}

void save_window(PsxCycleWindowSave* save)
{
    save->cycle_count = psx_cycle_count;
    save->next_service_cycle = psx_next_service_cycle;
    save->batch = g_psx_cyc_batch;
    save->batch_limit = g_psx_cyc_batch_limit;
    save->local_acc = g_psx_cyc_local_acc;
    save->local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    save->in_device_service = psx_in_device_service;
    save->bb_defer = g_psx_cyc_bb_defer;
    psx_guest_cycle_scale_window_save(&save->gcs_frac, &save->gcs_gate_open, &save->gcs_ram_gate_open);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_in_device_service = 0;
    psx_cyc_charge_special_refresh();
    s_freeze_start = psx_cycle_count;
}

void restore_window_rest(const PsxCycleWindowSave* save)
{
    between_kept_drop();  // the clock goes back to where the window began
    g_psx_cyc_batch = save->batch;
    g_psx_cyc_batch_limit = save->batch_limit;
    g_psx_cyc_local_acc = save->local_acc;
    if (g_psx_cyc_local_acc)
        *g_psx_cyc_local_acc = save->local_acc_value;
    psx_in_device_service = save->in_device_service;
    psx_cyc_charge_special_refresh();
    g_psx_cyc_bb_defer = save->bb_defer;
}

// The frozen-time part of a device service: push the deadline on and apply the window's limit.
void frozen_deadline_and_overrun()
{
    psx_next_service_cycle = psx_cycle_count + kMaxDeadline;
    if (s_freeze_limit == 0 || psx_cycle_count - s_freeze_start <= s_freeze_limit)
        return;
    if (s_uncharged_active) {
        g_psx_guest_time_frozen = 0;
        psx_irq_check_special_refresh();
        psx_cyc_charge_special_refresh();
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;
    } else if (s_freeze_overrun) {
        void (*overrun)(u64) = s_freeze_overrun;
        s_freeze_overrun = nullptr;
        overrun(s_freeze_limit);
    }
}

// True when a device service at `target` would find the cycle sampler with nothing to do: off, or its next
// sample set, after `target` and within a period of it.
bool sampler_idle_at(u64 target)
{
    const u32 p = psx_cycle_sample_period;
    return !p || !psx_cycle_sample_hook ||
           (s_next_cycle_sample != 0 && target < s_next_cycle_sample && s_next_cycle_sample <= target + p);
}

// The cycle sampler's sample at `target`, at or past its next cycle: the periods it covers are one, but
// where a long step went past several.
void take_cycle_sample(u64 target, u32 period)
{
    const u64 past = target - s_next_cycle_sample;
    const u64 k = past < period ? 1 : past / period + 1;
    s_next_cycle_sample += k * period;
    psx_cycle_sample_hook(target, k > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(k));
}

}  // namespace

namespace {

// Whether the devices, brought up to `synced`, may stay there though the clock stands at `now`, as far as
// anything but their next event goes: no window or replay holds the clock, no service is counted, no
// device asks to be asked or counts on where the steps fall, the watchdogs are not due and the serial
// port has no progress left to note. With no event up to `now` either, bringing them on would change
// nothing but their clock.
[[gnu::always_inline]] inline bool devices_may_stay(u64 synced, u64 now)
{
    if (g_psx_guest_time_frozen || g_ls_replay_active || g_plp_cycle_diag || synced >= now ||
        (g_device_deadlines.ask | g_device_deadlines.keep_synced))
        return false;
    return now < s_next_watchdog && now < s_next_pc_sample &&
           !(g_device_steps.sio_progress_unseen && g_device_steps.sio_progress_unseen());
}

// The deadline from the devices' clock `from`, `e` cycles to their nearest event: that event, at most
// kMaxDeadline on, or the sampler's next cycle where that is nearer.
void post_deadline_from(u64 from, u64 e)
{
    u64 next = from + (e > kMaxDeadline ? kMaxDeadline : e);
    if (psx_cycle_sample_period && s_next_cycle_sample > psx_cycle_count && s_next_cycle_sample < next)
        next = s_next_cycle_sample;
    psx_next_service_cycle = next;
}

// The service: the devices brought up to the clock, stepping so that every event lands on its cycle. With
// `may_stay` (a charge reached the deadline, so nothing reads them now) they stay at the last event they
// landed while bringing them on from there would change nothing but their clock (devices_may_stay, and no
// event up to now), as after a register read between events, and the deadline counts from there. The
// service works out the nearest event once after each step: the last one stands for the deadline's while
// nothing posts in between and every slot gives an absolute cycle (an asked or periodic one may count
// from the guest clock, which the steps hold back).
void service_devices(bool may_stay)
{
    if (g_psx_guest_time_frozen) {
        frozen_deadline_and_overrun();
        return;
    }
    if (psx_in_device_service)
        return;
    if (g_plp_cycle_diag)
        g_plp_svc_calls++;
    psx_in_device_service = 1;
    g_psx_cyc_charge_special = 1u;  // what the refresh gives in a service with time running
    const u64 target = psx_cycle_count;
    u64 synced = target;
    u32 e = 0;
    u32 e_posts = g_device_deadlines.posts - 1;  // no nearest event worked out yet
    if (s_devices_synced_cycle < target) {
        psx_cycle_count = s_devices_synced_cycle;
        device_steps_serve_scheduled();
        e = nearest_event();
        while (psx_cycle_count < target) {
            const u64 r = target - psx_cycle_count;
            bool sampled;
            if ((g_device_deadlines.ask | g_device_deadlines.keep_synced | g_device_deadlines.periodic) && e >= 2 &&
                e <= r) {
                // Land the event cycle with a single-cycle step, for the devices that count on where the
                // steps fall. Where none does, the one step below lands it as the two would.
                sampled = device_step(e - 1);
                sampled |= device_step(1);
            } else {
                sampled = device_step(static_cast<u32>(e < r ? e : r));
            }
            // Stands for serving the scheduled events again: a device step serves them after every
            // device but the SPU sample service, so only that service can leave something to find.
            if (sampled)
                device_steps_serve_scheduled();
            const bool landed = e <= r;
            e = nearest_event();
            if (may_stay && landed && psx_cycle_count < target && target - psx_cycle_count < kMaxDeadline &&
                !g_device_deadlines.periodic && e > target - psx_cycle_count &&
                devices_may_stay(psx_cycle_count, target))
                break;
        }
        e_posts = g_device_deadlines.posts;
        synced = psx_cycle_count;
        psx_cycle_count = target;
        devices_synced_at(synced);
    }
    u32 p = psx_cycle_sample_period;
    if (p && psx_cycle_sample_hook) {
        if (s_next_cycle_sample == 0 || s_next_cycle_sample > target + p) {
            between_kept_drop();
            s_next_cycle_sample = target + p;
        } else if (target >= s_next_cycle_sample) {
            take_cycle_sample(target, p);
        }
    }
    if (e_posts != g_device_deadlines.posts || (g_device_deadlines.ask | g_device_deadlines.periodic))
        e = nearest_event();
    post_deadline_from(synced, e);
    psx_in_device_service = 0;
    psx_cyc_charge_special_refresh();
    if (target >= s_next_watchdog) {
        between_kept_drop();
        s_next_watchdog = target + 0x10000;
        starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        between_kept_drop();
        s_next_pc_sample = target + 0x100000;
        starvation_ring_pc_sample();
    }
}

}  // namespace

void psx_devices_service_to_now() { service_devices(false); }

u32 psx_devices_recompute_deadline()
{
    post_deadline_from(psx_cycle_count, nearest_event());
    return static_cast<u32>(psx_next_service_cycle - psx_cycle_count);
}

void psx_advance_cycles_slow(u32 n)
{
    if (g_ls_replay_active) {
        if (s_cycle_replay_active)
            psx_cycle_count += n;
        return;
    }
    if (n == 0)
        return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count < psx_next_service_cycle)
            return;
        frozen_deadline_and_overrun();
        if (!g_psx_guest_time_frozen)
            psx_next_service_cycle = 0;
        return;
    }
    if (!g_event_step_conservative) {
        psx_cycle_count += n;
        if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
            psx_devices_deadline_reached();
        return;
    }
    device_steps_serve_scheduled();
    for (u32 i = 0; i < n; i++) {
        device_step(1);
        device_steps_serve_scheduled();
    }
    devices_synced_at(psx_cycle_count);
    psx_next_service_cycle = 0;
}

void psx_devices_mmio_sync()
{
    psx_cyc_batch_flush_owed();
    if (g_psx_guest_time_frozen)
        frozen_deadline_and_overrun();
    else if (s_devices_synced_cycle == psx_cycle_count)
        psx_devices_recompute_deadline();
    else
        psx_devices_service_to_now();
}

void psx_devices_mmio_sync_acknowledge()
{
    // Stands for the sync while it would land nothing: the clock is past the cycle the devices were
    // brought to but short of their deadline, so no device raises a request in between, and the sampler,
    // the watchdogs and the serial port's progress have nothing due. The devices are then brought on at the
    // deadline as they are after any access that reaches no device. The clock counts the batch's cycles:
    // committed short of the deadline, with the charges taking the usual way, they would only move to the
    // clock, so the batch stays for its own commit.
    const u64 now = psx_cycle_count + g_psx_cyc_batch;
    if (!g_psx_guest_time_frozen && !g_ls_replay_active && !psx_in_device_service && !g_event_step_conservative &&
        !g_psx_cyc_local_acc && s_devices_synced_cycle < now && now < psx_next_service_cycle && now < s_next_watchdog &&
        now < s_next_pc_sample && sampler_idle_at(now)) {
        if (g_device_steps.note_sio_progress)
            g_device_steps.note_sio_progress();
        return;
    }
    psx_devices_mmio_sync();
}

namespace {

// The cycles from the devices' clock to their nearest event where they may stay where they are at `now`,
// short of it, and bringing them up would change nothing but their clock (devices_may_stay), no service
// running; 0 otherwise.
u32 devices_quiet_until(u64 now)
{
    const u64 synced = s_devices_synced_cycle;
    if (psx_in_device_service || !devices_may_stay(synced, now))
        return 0;
    const u32 e = nearest_event();
    return e > now - synced ? e : 0;
}

// The cycle sampler's deadline with the devices quiet (its period is by default a quarter of their
// longest deadline): the sample alone, the devices left behind until their own deadline, as after a
// register read between events, which then counts from their clock. A periodic slot counts from the
// guest clock and keeps the service. True when the sample was taken alone. Out of line, so that a
// deadline of the devices' own, almost every one, keeps no registers for it.
[[gnu::noinline]] bool sample_alone(u64 now, u32 p)
{
    const u64 synced = s_devices_synced_cycle;
    u64 devices_due = synced + kMaxDeadline;
    if (psx_between_kept_holds(now)) {
        const u64 quiet = g_psx_between_kept.from + g_psx_between_kept.span;
        devices_due = quiet < devices_due ? quiet : devices_due;
    } else {
        const u32 e = devices_quiet_until(now);
        devices_due = e == 0 ? now : (e < kMaxDeadline ? synced + e : devices_due);
    }
    if (now >= devices_due)
        return false;
    take_cycle_sample(now, p);
    psx_next_service_cycle = devices_due < s_next_cycle_sample ? devices_due : s_next_cycle_sample;
    return true;
}

}  // namespace

void psx_devices_deadline_reached()
{
    const u64 now = psx_cycle_count;
    const u32 p = psx_cycle_sample_period;
    if (p && psx_cycle_sample_hook && s_next_cycle_sample != 0 && now >= s_next_cycle_sample &&
        !g_device_deadlines.periodic && sample_alone(now, p))
        return;
    service_devices(true);
}

bool psx_devices_between_events_looked_at(u64 now, u32* behind)
{
    // A device that is asked or counts on where the steps fall (a busy drive, a running transfer) keeps
    // the devices from staying behind: the test that devices_may_stay makes last, first, as the reads of a
    // wait loop find it so at almost every look while a disc is read.
    if (g_device_deadlines.ask | g_device_deadlines.keep_synced)
        return false;
    const u64 synced = s_devices_synced_cycle;
    if (now >= psx_next_service_cycle || !sampler_idle_at(now))
        return false;
    const u32 e = devices_quiet_until(now);
    if (!e)
        return false;
    // Kept only where the slots give an absolute cycle: an asked slot or a periodic one counts from the
    // clock, and the deadline check asks the devices at every look.
    if (!g_device_deadlines.periodic && !s_deadline_check) {
        u64 until = s_next_watchdog < s_next_pc_sample ? s_next_watchdog : s_next_pc_sample;
        if (synced + e < until)
            until = synced + e;
        g_psx_between_kept = {
            now, until - now, synced, g_device_deadlines.posts, psx_cycle_sample_period, psx_cycle_sample_hook};
    }
    *behind = static_cast<u32>(now - synced);  // short of the nearest event, which is a u32
    return true;
}

int psx_cycle_freeze_begin(PsxCycleWindowSave* save, u64 limit, void (*overrun)(u64))
{
    if (!save || g_psx_guest_time_frozen)
        return 0;
    save_window(save);
    between_kept_drop();  // nothing is kept while time stands
    s_freeze_limit = limit;
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    psx_store_special_refresh();
    g_psx_guest_time_frozen = 1;
    psx_irq_check_special_refresh();
    psx_cyc_charge_special_refresh();
    psx_next_service_cycle = psx_cycle_count + kMaxDeadline;
    return 1;
}

void psx_cycle_freeze_end(PsxCycleWindowSave* save)
{
    g_psx_render_pass_active = 0;
    psx_store_special_refresh();
    g_psx_guest_time_frozen = 0;
    psx_irq_check_special_refresh();
    psx_cyc_charge_special_refresh();
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (!save)
        return;
    psx_cycle_count = save->cycle_count;
    psx_next_service_cycle = save->next_service_cycle;
    restore_window_rest(save);
    psx_guest_cycle_scale_window_restore(save->gcs_frac, save->gcs_gate_open, save->gcs_ram_gate_open);
}

int psx_cycle_uncharged_begin(PsxCycleWindowSave* save, u64 limit)
{
    if (!save || g_psx_guest_time_frozen)
        return 0;
    save_window(save);
    between_kept_drop();
    s_freeze_limit = limit;
    s_freeze_overrun = nullptr;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    g_psx_guest_time_frozen = 1;
    psx_irq_check_special_refresh();
    psx_cyc_charge_special_refresh();
    psx_next_service_cycle = psx_cycle_count + kMaxDeadline;
    return 1;
}

u64 psx_cycle_uncharged_counted()
{
    if (!s_uncharged_active)
        return 0;
    return psx_cycle_count + g_psx_cyc_batch - s_freeze_start;
}

int psx_cycle_uncharged_end(PsxCycleWindowSave* save)
{
    bool thawed = s_uncharged_thawed != 0;
    g_psx_guest_time_frozen = 0;
    psx_irq_check_special_refresh();
    psx_cyc_charge_special_refresh();
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!save)
        return 0;
    if (!thawed) {
        psx_cycle_count = save->cycle_count;
        psx_next_service_cycle = save->next_service_cycle;
    }
    restore_window_rest(save);
    return thawed ? 0 : 1;
}

int psx_cycle_replay_begin(u64 recorded_cycle)
{
    if (!g_ls_replay_active || s_cycle_replay_active)
        return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = recorded_cycle;
    s_cycle_replay_active = 1;
    return 1;
}

int psx_cycle_replay_active() { return s_cycle_replay_active; }

u64 psx_cycle_replay_end()
{
    u64 reached = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return reached;
}

void psx_cycles_resync_after_restore(CPUState* cpu)
{
    if (g_psx_cyc_local_acc)
        *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    devices_synced_at(psx_cycle_count);
    // The devices' states were loaded against another clock: every slot is posted from them anew.
    device_deadlines_repost_all();
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_cyc_charge_special_refresh();
    if (cpu && !g_boot_state_cpu_timing_restored) {
        cpu->muldiv_ready_cycle = psx_cycle_count;
        cpu->gte_ready_cycle = psx_cycle_count;
        for (int r = 0; r < 32; r++)
            cpu->load_countdown[r] = 0;
        cpu->load_countdown[32] = 0;
        cpu->load_source = 0;
        cpu->load_last = PSX_LOAD_REG_NONE;
        cpu->load_pending_reg = PSX_LOAD_REG_NONE;
    }
    g_boot_state_cpu_timing_restored = 0;
    core_execution_cycles_resynced();
}

void psx_cycles_reset_for_boot()
{
    if (g_psx_cyc_local_acc)
        *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    devices_synced_at(0);
    device_deadlines_repost_all();
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_cyc_charge_special_refresh();
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_cycle_sample = 0;
    between_kept_drop();
    // What execution times against the clock (the interpreter's interrupt polls among it) starts with the
    // boot too, so that a boot runs as the first one of the process did, whatever ran before it.
    core_execution_cycles_resynced();
}

void psx_event_step_conservative_env_init()
{
    g_event_step_conservative = psx_env_begins_with("PSX_EVENT_STEP_CONSERVATIVE", '1') ? 1 : 0;
    psx_cyc_charge_special_refresh();
}

void psx_cycles_watchdog_fire() {}
void psx_cycles_pc_sample_fire() {}
void starvation_watchdog_check() {}
void starvation_ring_record(u8, u8) {}
void starvation_ring_pc_sample() {}
void starvation_ring_dump() {}
void starvation_ring_reset() {}
u64 starvation_ring_total() { return 0; }
int starvation_ring_get(u32, StarvationRecord*) { return 0; }
