// The freeze watchdog: a thread samples the emulation every 100 ms, keeps the last 64 samples, classifies
// the last 20 as a kind of wedge, writes a freeze dump the first time each class shows up and rewrites
// "psx_freeze_heartbeat.json" after every sample, so an outside observer always finds the latest state.
#pragma once

#include "psx_types.h"

// Wedge kinds: 1 hard_freeze (no frame over the window), 2 reentry_storm (over 20,000 blocked exception
// re-entries a frame), 3 slow_frames (under 10 frames), 4 fatal (the fatal dump), 5 spin_freeze (frames
// advance, the guest sits in one function without progress).
const char* freeze_wedge_kind_name(u32 kind);  // "unknown" outside 1..5

struct FreezeSample {
    u64 frame, cycles, reentry_blocks, dirty_insns;
    u32 cur_fn, store_pc, i_stat;
    u16 sio_stat, sio_ctrl;
    u8 in_exc, mc_max;
    s64 wall;
    u64 tcp_ms;
    u16 t1_count;
    u64 t1_irq_fired, gcp_total;
};
// A sample of the emulation from the state it published (execution/freeze_state.h), with the frame
// counter as it stands and the wall clock now.
struct FreezeState;
void freeze_sample_take(FreezeSample* out, const FreezeState& state);
// A sample as one ring entry of the heartbeat and the dumps.
struct ReportText;
void freeze_sample_json(ReportText* out, const FreezeSample& s);
// The counter members the heartbeat and the dumps share: the RAM-code dispatcher's, and the debug link's
// with the nested-call bail counters; and "state_age_ms", the milliseconds since the state was published
// (null when it never was).
void freeze_dirty_ram_fields(ReportText* out, const FreezeState& state);
void freeze_link_and_bail_fields(ReportText* out, const FreezeState& state);
void freeze_state_age_field(ReportText* out, const FreezeState& state);

struct FreezeWindowSample {
    u64 frame, reentry_blocks, dirty_insns;
    u32 cur_fn, store_pc;
};
// Classifies `n` samples, oldest first; `diversity` is the distinct functions the guest ran (-1 unknown);
// `activity`(frames) says whether the MDEC decoded within that many frames (null: never).
u32 freeze_wedge_classify(const FreezeWindowSample* w, int n, int diversity, bool (*activity)(u32 frames));
// Distinct functions in the guest cycle profile over [start, end) (not before `oldest`), samples inside
// exception handling skipped: 9 once a ninth shows, -1 when no sample qualified.
int freeze_window_fn_diversity(u64 start, u64 end, u64 oldest, int (*reader)(u64 seq, u32* fn, int* in_exc));
int gcp_sample_fn(u64 seq, u32* fn, int* in_exc);

// When to write automatic dumps: at most one per class (hard freeze; the other kinds) per process, a
// class closing after its dump or its third failure; an episode ends after 20 quiet samples.
struct FreezeDumpPolicy {
    u32 written, failed, suppressed, quiet, episode_kind, pending, other_failures, hard_failures, other_closed,
        hard_closed, episode_active;
};
int freeze_dump_policy_observe(FreezeDumpPolicy* p, u32 kind, int fatal);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int success);
// Adds a value to a set of up to 9 (its count in word 9); 1 once more than 8 distinct values are held.
int freeze_distinct_add(u32 set[10], u32 value);

// Once per process: names the run (null or empty keeps "psx-runtime"), takes the calling thread as the
// emulation thread and starts the watchdog thread.
void freeze_heartbeat_start(const char* name);
// Stops the thread after the step it may be in, so the process can end with no file half written.
void freeze_heartbeat_stop();
// Paused while the host itself holds the guest (menus, pause loops, netplay waits).
void freeze_heartbeat_set_paused(int paused);
// Once per process: a freeze dump of kind "fatal" with fresh values. Safe in a signal handler.
void freeze_heartbeat_fatal_dump(const char* reason);
// The starvation watchdog's heartbeat, fed by the pause loops; it has nothing to feed in this system.
void starvation_watchdog_heartbeat();

// One step of the watchdog loop for a sample: ring, classification, the dump the policy asks for and the
// heartbeat file, the last two from the newest published state. Returns the kind classified. The thread calls it every 100 ms; tests feed samples.
u32 freeze_watchdog_observe(const FreezeSample* sample);
// Empties the ring and the policy (tests).
void freeze_watchdog_reset();
const FreezeDumpPolicy* freeze_watchdog_policy();
// The run name and the samples counted since the last reset, oldest first (at most 64).
const char* freeze_watchdog_backend();
u32 freeze_watchdog_ring(FreezeSample* out, u32 max);
u32 freeze_watchdog_last_kind();
