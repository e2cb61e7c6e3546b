// Cycle accounting and device deadlines. Guest code charges cycles through the inline helpers of
// psx_cycles.h; whenever the counter reaches the next deadline the devices are brought up to it in
// steps that land every device event on its exact cycle.
#pragma once

#include "core/device_deadlines.h"
#include "psx_cycles.h"

extern i32 g_psx_guest_time_frozen;
extern u32 psx_cycle_sample_period;
extern void (*psx_cycle_sample_hook)(u64 cycle, u32 periods);
extern i32 g_plp_cycle_diag;
extern u64 g_plp_svc_calls;

// What a caller keeps across a frozen or uncharged window.
struct PsxCycleWindowSave {
    u64 cycle_count;
    u64 next_service_cycle;
    u32 batch;
    u32 batch_limit;
    u32* local_acc;
    u32 local_acc_value;
    i32 in_device_service;
    i32 bb_defer;
    u32 gcs_frac;
    i32 gcs_gate_open;
    i32 gcs_ram_gate_open;
};

void psx_devices_service_to_now();
// What a charge that reached the deadline calls: the devices' service, or only what came due.
void psx_devices_deadline_reached();
// The cycle the devices were last brought up to.
u64 psx_devices_synced_cycle();
u32 psx_devices_recompute_deadline();
void psx_advance_cycles_slow(u32 cycles);
void psx_devices_mmio_sync();
// The sync before an I_STAT acknowledge, which needs the devices up to now only for the requests they
// raise before it: it leaves them where they are while that would land none.
void psx_devices_mmio_sync_acknowledge();
// The stretch of the clock over which psx_devices_between_events last found, looking at everything, that
// the watchdogs' next cycles and the nearest posted event lie ahead and the devices may stay behind: the
// cycles from `from` on, for `span` cycles (0 holds nothing). It stands while none of what it was worked
// out from moves: the slots (their post count, which a change of what a device asks of the steps counts
// too), the sampler, the cycle the devices stand at and were brought up to, and the watchdogs' next
// cycles. Whatever moves the last ones is in cycles.cpp, and drops it; so do a device step, a window over
// the clock and a reset. The serial port makes progress only by a register access, which posts, or by a
// device step. The sampler's next cycle is not in it: the deadline, which no stretch passes, is never
// after it.
struct PsxBetweenEventsKept {
    u64 from, span, synced;
    u32 posts, period;
    void (*hook)(u64, u32);
};
extern PsxBetweenEventsKept g_psx_between_kept;
bool psx_devices_between_events_looked_at(u64 now, u32* behind);

// The kept stretch holds at `now`, the deadline aside.
inline bool psx_between_kept_holds(u64 now)
{
    const PsxBetweenEventsKept& k = g_psx_between_kept;
    return now - k.from < k.span && k.posts == g_device_deadlines.posts &&
           !(g_ls_replay_active | psx_in_device_service | g_plp_cycle_diag) && k.period == psx_cycle_sample_period &&
           k.hook == psx_cycle_sample_hook;
}

// Before a read of a register that can answer for the devices a few cycles on: true when they may stay
// where they are, bringing them up would land no event and change nothing else (no device asks to be
// asked or counts on where the steps fall, the slots hold no event up to now, and neither the sampler, the
// watchdogs nor the serial port's progress have anything to note); `behind` is then the cycles they lag.
// False asks for psx_devices_mmio_sync. The devices are then brought on at their deadline with the cycles
// before this read, as after an access that reaches no device; a register read that sees what they would
// show `behind` cycles on sees what it would have seen. Within the kept stretch the answer is one range and
// a few words compared, in line at the read.
inline bool psx_devices_between_events(u32* behind)
{
    psx_cyc_batch_flush_owed();
    const u64 now = psx_cycle_count;
    if (now < psx_next_service_cycle && psx_between_kept_holds(now)) {
        *behind = static_cast<u32>(now - g_psx_between_kept.synced);
        return true;
    }
    return psx_devices_between_events_looked_at(now, behind);
}

// Frozen window (render passes): guest code still counts cycles, devices never advance. The overrun
// function runs once when the window has run `limit` cycles (0 = no limit).
int psx_cycle_freeze_begin(PsxCycleWindowSave* save, u64 limit, void (*overrun)(u64 limit));
void psx_cycle_freeze_end(PsxCycleWindowSave* save);

// Uncharged window (guest functions the host runs for mods): its cycles do not count, unless it
// overruns its limit, from when on time is real again.
int psx_cycle_uncharged_begin(PsxCycleWindowSave* save, u64 limit);
u64 psx_cycle_uncharged_counted();
int psx_cycle_uncharged_end(PsxCycleWindowSave* save);

// Lockstep shadow replay runs on a recorded cycle count and gives the live one back afterwards.
int psx_cycle_replay_begin(u64 recorded_cycle);
u64 psx_cycle_replay_end();
// 1 while a replay runs on a recorded cycle count: its steps are timed as they were live.
int psx_cycle_replay_active();

// Set by a state load that restored the CPU's timing fields, so the resync after it keeps them; the
// resync clears it.
extern i32 g_boot_state_cpu_timing_restored;
void psx_cycles_resync_after_restore(CPUState* cpu);
void psx_cycles_reset_for_boot();
void psx_event_step_conservative_env_init();

// The serial-starvation watchdog is not built; its entry points exist so callers link, and the ring
// stays empty: its total is 0 and no record can be read.
struct StarvationRecord {
    u64 seq;
    u64 cyc;
    u64 us;
    u32 func;
    u32 store_pc;
    u8 kind;
    u8 in_exc;
};
void psx_cycles_watchdog_fire();
void psx_cycles_pc_sample_fire();
void starvation_watchdog_check();
void starvation_ring_record(u8 tx, u8 rx);
void starvation_ring_pc_sample();
void starvation_ring_dump();
void starvation_ring_reset();
u64 starvation_ring_total();
int starvation_ring_get(u32 index, StarvationRecord* out);  // 1 while the ring holds record `index`
